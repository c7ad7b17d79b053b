/*
 * Keeps the program's login entry on disk: desktopEntry() builds the text, registerItem() writes
 * it, unregisterItem() deletes it and isEnabled() reads it back. The object holds just the two
 * paths, so whether the item is on is judged from the file each time.
 */
#include "platform/LoginItem.h"

#include "base/AtomicFile.h"
#include "base/XdgDirs.h"

namespace tarnel {
namespace {

// An Exec argument per the desktop entry specification: inside double quotes
// the characters " ` $ \ take a backslash; then the value itself escapes every
// backslash again, and % is doubled so no field code is expanded.
std::string quotedExecArgument(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // A second pass over the finished quoted text: a dollar sign in the path is \$ after the first
    // pass and \\$ after this one, and a backslash ends up as four. The enclosing quotes pass
    // through unchanged.
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

} // namespace

LoginItem::LoginItem(std::filesystem::path autostartDir, std::filesystem::path executable)
    : m_autostartDir(std::move(autostartDir))
    , m_executable(std::move(executable))
{
}

LoginItem LoginItem::standard()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link leaves the executable empty, which registerItem() then refuses with
    // invalid_argument; the other operations need only the folder.
    return LoginItem(xdg::configHome() / "autostart", error ? std::filesystem::path() : executable);
}

std::string LoginItem::desktopEntry(const std::filesystem::path& executable, std::error_code& error)
{
    const std::string path = executable.string();
    error.clear();
    if (path.empty() || !executable.is_absolute()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get refused. A line
    // break in the path would end the Exec line and start another key.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) {
            error = std::make_error_code(std::errc::invalid_argument);
            return {};
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarnel\n"
           "Comment=System monitor for developers\n"
           "Exec=env TARNEL_BACKGROUND=1 "
        + quotedExecArgument(path)
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

std::error_code LoginItem::registerItem()
{
    std::error_code error;
    const std::string entry = desktopEntry(m_executable, error);
    if (error)
        return error;
    return writeFileAtomically(file(), entry);
}

std::error_code LoginItem::unregisterItem()
{
    std::error_code error;
    std::filesystem::remove(file(), error); // a missing entry is no error
    return error;
}

bool LoginItem::isEnabled() const
{
    std::error_code error;
    const std::string text = readFile(file(), error);
    if (error)
        return false;
    // The leading line break ties each match to the start of a line, so the same words inside
    // another value don't count.
    return text.find("\nHidden=true") == std::string::npos
        && text.find("\nX-GNOME-Autostart-enabled=false") == std::string::npos;
}

} // namespace tarnel
