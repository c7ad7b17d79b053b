#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel {

// One application's XDG desktop entry. Its file id plays the bundle
// identifier of an app, its path the bundle path.
struct DesktopEntry {
    std::string id;   // the desktop file id without ".desktop", e.g. "org.gnome.Terminal"
    std::string path; // the .desktop file
    std::string name; // Name in the user's language, else Name
    std::string icon;
    std::string startupWMClass;
    // The program that Exec starts, with symbolic links resolved; empty when
    // it cannot be found or is a launcher (flatpak, snap, env without program).
    std::string program;
    // The program's own folder (/opt/vendor/app, /usr/lib/app), where its
    // helper programs live too; empty for shared folders such as /usr/bin.
    std::string programFolder;
    // Terminal=true (an interpreter, an editor, htop) or NoDisplay=true (a handler or helper the
    // menus never show): such an entry names none of the processes that run its program, which
    // are the user's tools (every python script is not "Python").
    bool terminal = false;
    bool noDisplay = false;
};

// Parses one desktop file's text; nullopt when it is not a visible
// application entry (no [Desktop Entry] group, Type other than Application,
// Hidden=true or no Name).
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& language);

// The program of an Exec line: the first word, quotes removed, "env" and its
// VAR=value words skipped.
std::string execProgram(std::string_view exec);

struct DesktopIndexOptions {
    // Off, the folders are indexed once. A short-lived process turns it off:
    // closing a watch holds the process's exit for a kernel grace period
    // (10 to 30 ms), longer than a whole pass of the processes.
    bool watch = true;
};

// Every application desktop entry of the given folders, indexed once; the
// first folder that holds a file id wins (XDG precedence). The folders are
// watched with inotify (unless `watch` is off), and refreshIfChanged()
// re-indexes after a change.
class DesktopIndex {
public:
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
    static std::vector<std::filesystem::path> systemApplicationFolders();
    // The folders that hold programs: $PATH, else the usual ones.
    static std::vector<std::filesystem::path> systemSearchPath();
    // The language of names: LC_ALL, LC_MESSAGES or LANG, without codeset.
    static std::string systemLanguage();

    DesktopIndex(std::vector<std::filesystem::path> folders, std::vector<std::filesystem::path> searchPath,
        std::string language = systemLanguage(), DesktopIndexOptions options = {});
    ~DesktopIndex();
    DesktopIndex(const DesktopIndex&) = delete;
    DesktopIndex& operator=(const DesktopIndex&) = delete;

    // Re-indexes when a watched folder changed since the last call; true then.
    bool refreshIfChanged();

    const DesktopEntry* byId(std::string_view id) const;
    const DesktopEntry* byPath(std::string_view path) const;
    // The entry whose program is this executable, or whose program folder holds it; terminal and
    // hidden entries are left out.
    const DesktopEntry* byExecutable(std::string_view executable) const;
    size_t size() const { return m_entries.size(); }
    const std::vector<DesktopEntry>& entries() const { return m_entries; }

private:
    void index();
    void watch();
    std::string resolveProgram(const std::string& program) const;

    std::vector<std::filesystem::path> m_folders;
    std::vector<std::filesystem::path> m_searchPath;
    std::string m_language;
    std::vector<DesktopEntry> m_entries;
    std::unordered_map<std::string, size_t> m_byId;
    std::unordered_map<std::string, size_t> m_byPath;
    std::unordered_map<std::string, size_t> m_byProgram;
    std::unordered_map<std::string, size_t> m_byFolder;
    int m_inotify = -1;
};

} // namespace tarnel
