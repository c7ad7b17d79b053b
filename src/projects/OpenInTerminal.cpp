/*
 * Starts the user's terminal program, either on a command or just in a folder. For a command, the
 * quoted words become a short login-shell script in the private runtime folder, and the terminal
 * gets that script's path after -e. The terminal is resolved before the script is created, so a
 * missing one leaves no file behind. Both openers return nothing on success and a message to show
 * on failure.
 */
#include "projects/OpenInTerminal.h"

#include "base/Uuid.h"
#include "base/XdgDirs.h"
#include "platform/ToolRunner.h"
#include "projects/CommandLine.h"
#include "projects/ServerRestart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarnel::ServerControl {

namespace {

// A bare program name is looked up on PATH; runTool and launchDetached take paths.
std::optional<std::string> resolveProgram(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    // A name with a slash is taken as a path and isn't searched for on PATH.
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? std::optional<std::string>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const auto end = rest.find(':');
        const std::string dir(rest.substr(0, end));
        // Each turn cuts one entry off the front: "/a::/b" gives "/a", then an empty entry that
        // stands for the current folder, then "/b".
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

TerminalSetup systemTerminalSetup()
{
    TerminalSetup setup;
    setup.scriptFolder = xdg::runtimeDir();
    const char* terminal = std::getenv("TERMINAL");
    setup.terminal = terminal && *terminal ? terminal : "x-terminal-emulator";
    setup.shell = loginShell();
    return setup;
}

std::string terminalScript(const std::vector<std::string>& words, const std::string& folder, const std::string& shell)
{
    std::string command;
    for (const auto& word : words) {
        if (!command.empty())
            command += ' ';
        command += shellWord(word);
    }
    // The script deletes itself before cd and the command, so it is gone even when either of them
    // fails or the command runs for hours.
    return "#!" + shell + " -l\nrm -f -- \"$0\"\ncd " + singleQuoted(folder) + " || exit 1\n" + command + "\n";
}

std::optional<std::string> openInTerminal(const std::vector<std::string>& words, const std::string& folder,
    const TerminalSetup& setup)
{
    if (setup.scriptFolder.empty())
        return std::string("There is no private runtime folder ($XDG_RUNTIME_DIR) for the terminal script.");
    auto terminal = resolveProgram(setup.terminal);
    if (!terminal)
        return "No terminal was found (" + setup.terminal + ").";
    // Should these eight characters clash with an existing script, O_EXCL makes the open fail
    // instead of overwriting it.
    std::string name = Uuid::random().text().substr(0, 8);
    const std::filesystem::path script = setup.scriptFolder / ("tarnel-" + name + ".sh");
    // Created afresh, readable only by the user: the command may hold tokens.
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return "The terminal script couldn't be written (" + std::string(std::strerror(errno)) + ").";
    const std::string text = terminalScript(words, folder, setup.shell);
    std::size_t written = 0;
    // One write may take only part of the text: if 120 of 300 bytes go out, the next call starts
    // at offset 120. An error other than an interruption leaves written short of the size, which
    // marks the script incomplete.
    while (written < text.size()) {
        const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        written += static_cast<std::size_t>(got);
    }
    const bool complete = written == text.size() && ::close(fd) == 0;
    // A script that never runs can't delete itself, so it is removed here.
    if (!complete || !launchDetached(*terminal, { "-e", script.string() })) {
        ::unlink(script.c_str());
        return complete ? "The terminal couldn't be started." : "The terminal script couldn't be written.";
    }
    return std::nullopt;
}

std::optional<std::string> openTerminalIn(const std::string& folder, const TerminalSetup& setup)
{
    auto terminal = resolveProgram(setup.terminal);
    if (!terminal)
        return "No terminal was found (" + setup.terminal + ").";
    if (!launchDetached(*terminal, {}, folder))
        return std::string("The terminal couldn't be started in the folder.");
    return std::nullopt;
}

} // namespace tarnel::ServerControl
