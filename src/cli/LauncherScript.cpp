/*
 * Installs, recognises and removes the shell script that lets a user type "tarnel" in a terminal.
 * Install, uninstall and the state query go through existingItem, which tells Tarnel's own script
 * from other content by its second line, so a foreign item is reported and not replaced or
 * removed. The script starts the executable with "--cli" and passes the user's arguments on.
 */
#include "cli/LauncherScript.h"

#include "base/AtomicFile.h"
#include "base/PrivateFiles.h"
#include "platform/ProcFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnel {

// Compared byte for byte with the second line of an installed script: changing this text makes
// scripts installed with the old one count as foreign.
const std::string_view launcherMarker = "# Installed by Tarnel. Runs Tarnel's own executable in command-line mode.";

namespace {

// Both line feeds that enclose the marker line must fall within this many bytes, or the file
// counts as foreign.
constexpr std::size_t MarkerSearchBytes = 512;

// Inside single quotes everything is literal except the quote itself, which
// becomes close-quote, escaped quote, reopen.
std::string singleQuoted(const std::string& text)
{
    // The text it's becomes 'it'\''s', which the shell joins back into one word.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

enum class Existing { nothing, ours, foreign, unreadable };

// Sets why only when it returns unreadable.
Existing existingItem(const std::filesystem::path& path, std::string& why)
{
    // lstat does not follow links, so a symbolic link at the path is foreign even if it leads to a
    // script of ours.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return Existing::nothing;
        why = std::strerror(errno);
        return Existing::unreadable;
    }
    if (!S_ISREG(info.st_mode))
        return Existing::foreign;
    const auto read = readFilePrefix(path, MarkerSearchBytes);
    if (!read) {
        if (errno == EINVAL)
            return Existing::foreign; // swapped for something else since the look
        why = std::strerror(errno);
        return Existing::unreadable;
    }
    const std::string& head = *read;
    const auto firstEnd = head.find('\n');
    if (firstEnd == std::string::npos)
        return Existing::foreign;
    const auto secondEnd = head.find('\n', firstEnd + 1);
    if (secondEnd == std::string::npos)
        return Existing::foreign;
    return std::string_view(head).substr(firstEnd + 1, secondEnd - firstEnd - 1) == launcherMarker ? Existing::ours
                                                                                                 : Existing::foreign;
}

std::string leftAlone(const std::filesystem::path& path)
{
    return path.string() + " wasn't installed by Tarnel, so it was left alone. Move it away and try again.";
}

} // namespace

std::filesystem::path launcherScriptPath(const std::filesystem::path& home)
{
    return home / ".local" / "bin" / "tarnel";
}

// Tries the path recorded at install time first, then three usual places. When none of them
// matches, the loop leaves BIN at its last candidate, so the script tests it again before it runs
// anything.
std::string launcherScriptText(const std::string& executable)
{
    std::string text;
    text += "#!/bin/sh\n";
    text += std::string(launcherMarker) + "\n";
    text += "BIN=" + singleQuoted(executable) + "\n";
    text += "if [ ! -x \"$BIN\" ]; then\n";
    text += "    for BIN in /usr/local/bin/tarnel /usr/bin/tarnel /opt/tarnel/bin/tarnel; do\n";
    text += "        [ -x \"$BIN\" ] && break\n";
    text += "    done\n";
    text += "fi\n";
    text += "if [ ! -x \"$BIN\" ]; then\n";
    text += "    echo \"tarnel: Tarnel wasn't found. Open Tarnel and install the command again from Settings.\" >&2\n";
    text += "    exit 127\n";
    text += "fi\n";
    // exec replaces the shell, so the caller gets Tarnel's own exit status; the quoted "$@" keeps
    // arguments with spaces whole.
    text += "exec \"$BIN\" --cli \"$@\"\n";
    return text;
}

// True for whatever stands at the path, even a foreign file or a dangling link; launcherState
// tells whose it is.
bool commandLineToolInstalled(const std::filesystem::path& home)
{
    struct stat info {};
    return ::lstat(launcherScriptPath(home).c_str(), &info) == 0;
}

// An item that cannot be examined counts as foreign here, whereas installing reports the reason.
LauncherState launcherState(const std::filesystem::path& home)
{
    std::string why;
    switch (existingItem(launcherScriptPath(home), why)) {
    case Existing::nothing:
        return LauncherState::absent;
    case Existing::ours:
        return LauncherState::ours;
    case Existing::foreign:
    case Existing::unreadable:
        break;
    }
    return LauncherState::foreign;
}

std::string foreignLauncherSentence(const std::filesystem::path& home)
{
    return leftAlone(launcherScriptPath(home));
}

// Returns nothing on success, else a sentence for the user. A script of ours is written anew,
// which updates the executable path in it.
std::optional<std::string> installCommandLineTool(const std::filesystem::path& home, const std::string& executable)
{
    const auto path = launcherScriptPath(home);
    std::string why;
    switch (existingItem(path, why)) {
    case Existing::nothing:
    case Existing::ours:
        break;
    case Existing::foreign:
        return leftAlone(path);
    case Existing::unreadable:
        return "Couldn't check " + path.string() + " (" + why + ").";
    }
    if (const auto error = createPrivateFolders(path.parent_path()))
        return "Couldn't create " + path.parent_path().string() + " (" + error.message() + ").";
    if (auto failure = writeFileAtomically(path, launcherScriptText(executable), std::filesystem::perms(0755)))
        return "Couldn't write " + path.string() + " (" + failure.message() + ").";
    // chmod is not subject to the umask, so the script ends up with exactly these permissions.
    if (::fchmodat(AT_FDCWD, path.c_str(), 0755, AT_SYMLINK_NOFOLLOW) != 0)
        return "Couldn't make " + path.string() + " executable (" + std::strerror(errno) + ").";
    return std::nullopt;
}

std::optional<std::string> uninstallCommandLineTool(const std::filesystem::path& home)
{
    const auto path = launcherScriptPath(home);
    std::string why;
    switch (existingItem(path, why)) {
    case Existing::nothing:
    case Existing::unreadable:
        return std::nullopt;
    case Existing::foreign:
        return leftAlone(path);
    case Existing::ours:
        break;
    }
    // A script that vanished after the check is already the wanted result, so ENOENT is no
    // failure.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return "Couldn't remove " + path.string() + " (" + std::strerror(errno) + ").";
    return std::nullopt;
}

// Gives an empty string when the path of the running executable cannot be had.
std::string currentExecutablePath()
{
    return ProcFs().exe(::getpid()).value_or(std::string());
}

} // namespace tarnel
