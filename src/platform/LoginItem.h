#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tarnel {

// Starting the program at login: an XDG autostart entry,
// <autostart folder>/tarnel.desktop, that runs the executable in the
// background (TARNEL_BACKGROUND=1, so no main window opens at login).
class LoginItem {
public:
    LoginItem(std::filesystem::path autostartDir, std::filesystem::path executable);
    // $XDG_CONFIG_HOME/autostart and the running executable.
    static LoginItem standard();

    std::error_code registerItem();
    std::error_code unregisterItem();
    // The entry is in place and not switched off.
    bool isEnabled() const;

    std::filesystem::path file() const { return m_autostartDir / "tarnel.desktop"; }

    // The entry's text; an executable path that an entry cannot carry (a line
    // break, a control character) gives invalid_argument.
    static std::string desktopEntry(const std::filesystem::path& executable, std::error_code& error);

private:
    std::filesystem::path m_autostartDir;
    std::filesystem::path m_executable;
};

} // namespace tarnel
