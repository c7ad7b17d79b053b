#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test {

// A home folder of the test's own for the login shells that the code under
// test starts (a server's relaunch, a terminal's script): it holds an empty
// .profile, so no test depends on the machine's login profile, its speed or
// what it prints. While the object lives HOME names that folder and the
// variables that point a shell at other start-up files are unset; the old
// values come back when it goes away.
class LoginShellHome {
public:
    explicit LoginShellHome(const std::filesystem::path& home);
    ~LoginShellHome();
    LoginShellHome(const LoginShellHome&) = delete;
    LoginShellHome& operator=(const LoginShellHome&) = delete;

    // Writes the empty profile into `home` (made when missing), for a test
    // that hands its children an environment of its own with HOME=`home`.
    static void prepare(const std::filesystem::path& home);
    // The variables a login shell's start-up reads besides HOME.
    static const std::vector<std::string>& startupVariables();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace tarnel::test
