#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Running one program with administrator rights: pkexec with an argument vector.
namespace tarnel::AdminCommand {

// Why an administrator command did not deliver; what() is fit to show.
class Failure : public std::runtime_error {
public:
    enum class Kind { failed, cancelled };
    Failure(Kind kind, std::string text, int exitStatus = -1);
    Kind kind() const { return m_kind; }
    int exitStatus() const { return m_exitStatus; }
    static Failure cancelled() { return Failure(Kind::cancelled, {}, 126); }

private:
    Kind m_kind;
    int m_exitStatus;
};

inline constexpr const char* NotInstalledText = "Install Tarnel system-wide to scan as administrator.";

// (program, arguments, prompt) → standard output; throws Failure.
using Runner = std::function<std::string(const std::string&, const std::vector<std::string>&, const std::string&)>;

// Runs executable through launcher (pkexec) and returns its standard output.
// The desktop's polkit agent asks for the password, so prompt is not passed on.
// Refuses an executable that a user could change (NotInstalledText). Status 126
// (the prompt was dismissed) is `cancelled`; any other failure is `failed` with
// standard error's trimmed text ("The administrator task failed." when empty).
// Blocks until the program has exited.
std::string run(const std::string& executable, const std::vector<std::string>& arguments, const std::string& prompt,
    const std::string& launcher = "/usr/bin/pkexec");

// The runner for the model: run() with the system's pkexec.
Runner defaultRunner();

} // namespace tarnel::AdminCommand
