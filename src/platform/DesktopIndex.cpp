/*
 * Indexes the desktop entry files below a list of application folders, so that an app can be found
 * by its id, its file or an executable's path. The constructor sets up watches and then calls
 * index(), which parses each file, resolves its program to a real path and fills the lookup maps
 * with positions in m_entries. refreshIfChanged() drains the pending folder events and rebuilds
 * the whole index if there were some. The lookups only read the maps, and the pointers they return
 * last until the next rebuild.
 */
#include "platform/DesktopIndex.h"

#include "base/AtomicFile.h"
#include "base/Utf8.h"

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

namespace tarnel {
namespace {

std::string trim(std::string_view text)
{
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(start, end - start + 1));
}

std::string envOr(const char* name, const std::string& fallback)
{
    // A variable that is set but empty counts as unset.
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::vector<std::string> splitColons(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream stream(text);
    // Empty pieces are dropped, so "/a::/b" gives two folders.
    for (std::string piece; std::getline(stream, piece, ':');)
        if (!piece.empty())
            out.push_back(piece);
    return out;
}

// Folders shared by many programs: a program found there has no folder of its own.
bool isSharedFolder(const std::filesystem::path& folder)
{
    static const std::set<std::string> shared { "/", "/usr", "/usr/local", "/opt", "/usr/lib", "/usr/lib64",
        "/usr/libexec", "/usr/local/lib", "/usr/local/libexec", "/usr/share", "/usr/local/share", "/snap" };
    std::string name = folder.filename().string();
    // The last folder name alone is enough: /opt/tool/bin counts as shared too.
    return shared.count(folder.string()) || name == "bin" || name == "sbin" || name == "games";
}

// Launchers start the real program from elsewhere; the app's scope (its
// cgroup) finds those apps instead.
bool isLauncher(const std::string& program)
{
    std::string name = std::filesystem::path(program).filename().string();
    return name == "flatpak" || name == "snap" || name == "env" || name == "sh" || name == "bash";
}

// Every item below a folder. An unreadable subfolder is skipped, never thrown
// at the caller: the folders belong to the user and to packages.
void forEachItem(const std::filesystem::path& folder, const std::function<void(const std::filesystem::directory_entry&)>& visit)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder,
        std::filesystem::directory_options::skip_permission_denied, error);
    // A missing folder sets the error at once and nothing is visited. The guard ends the walk
    // after 100000 items, however large the tree is.
    for (int guard = 0; !error && it != std::filesystem::recursive_directory_iterator() && guard < 100000; ++guard) {
        visit(*it);
        it.increment(error);
    }
}

} // namespace

// Splits the command into words at blanks outside double quotes, then returns the first word that
// is not env or one of its settings. env LANG=C "/opt/My App/run" %U gives /opt/My App/run.
std::string execProgram(std::string_view exec)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    // Kept apart from the word's text so that "" counts as a word, while a run of several blanks
    // adds none.
    bool inWord = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            // A backslash takes the next character as it is, but only between quotes.
            if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    size_t i = 0;
    if (i < words.size() && std::filesystem::path(words[i]).filename() == "env") {
        ++i;
        while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].starts_with("-")))
            ++i;
    }
    return i < words.size() ? words[i] : std::string();
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& language)
{
    DesktopEntry entry;
    std::string type, localName, shortLocalName, exec, tryExec;
    // "de_AT" gives "de". Without an underscore the whole language is kept, and the first of the
    // two name tests below takes the value.
    std::string shortLanguage = language.substr(0, language.find('_'));
    bool inGroup = false;
    bool sawGroup = false;
    bool hidden = false;
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        std::string trimmed = trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        if (trimmed[0] == '[') {
            // Other groups, such as those of desktop actions, have names and commands of their
            // own, which must not replace the entry's.
            inGroup = trimmed == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        size_t equals = trimmed.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = trim(std::string_view(trimmed).substr(0, equals));
        std::string value = trim(std::string_view(trimmed).substr(equals + 1));
        if (key == "Type")
            type = value;
        else if (key == "Name")
            entry.name = value;
        else if (!language.empty() && key == "Name[" + language + "]")
            localName = value;
        else if (!shortLanguage.empty() && key == "Name[" + shortLanguage + "]")
            shortLocalName = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "Exec")
            exec = value;
        else if (key == "TryExec")
            tryExec = value;
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "Hidden")
            hidden = value == "true";
        else if (key == "Terminal")
            entry.terminal = value == "true";
        else if (key == "NoDisplay")
            entry.noDisplay = value == "true";
    }
    // The plain name is required even if a translated one was read. A hidden entry gives nothing,
    // while one with NoDisplay is returned with its flag set.
    if (!sawGroup || type != "Application" || hidden || entry.name.empty())
        return std::nullopt;
    // The full language goes before the short one, and the plain name stays when neither was
    // found.
    if (!localName.empty())
        entry.name = localName;
    else if (!shortLocalName.empty())
        entry.name = shortLocalName;
    // A name is only ever shown: a direction override in it must not reverse it.
    entry.name = withoutBidiControls(entry.name);
    // TryExec is used as written, and only when there is no Exec.
    entry.program = !exec.empty() ? execProgram(exec) : tryExec;
    return entry;
}

std::vector<std::filesystem::path> DesktopIndex::systemApplicationFolders()
{
    std::string home = envOr("HOME", "/");
    std::vector<std::filesystem::path> folders;
    // The user's own folder comes first because index() lets earlier folders shadow later ones.
    folders.push_back(std::filesystem::path(envOr("XDG_DATA_HOME", home + "/.local/share")) / "applications");
    for (const auto& folder : splitColons(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
        folders.push_back(std::filesystem::path(folder) / "applications");
    return folders;
}

std::vector<std::filesystem::path> DesktopIndex::systemSearchPath()
{
    std::vector<std::filesystem::path> out;
    for (const auto& folder : splitColons(envOr("PATH", "/usr/local/bin:/usr/bin:/bin")))
        out.emplace_back(folder);
    return out;
}

std::string DesktopIndex::systemLanguage()
{
    // LC_ALL goes before LC_MESSAGES, and that before LANG. "de_DE.UTF-8" is cut to "de_DE";
    // "C.UTF-8" is cut to "C" and gives no language.
    std::string locale = envOr("LC_ALL", envOr("LC_MESSAGES", envOr("LANG", "")));
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX" ? std::string() : locale;
}

DesktopIndex::DesktopIndex(std::vector<std::filesystem::path> folders, std::vector<std::filesystem::path> searchPath,
    std::string language, DesktopIndexOptions options)
    : m_folders(std::move(folders))
    , m_searchPath(std::move(searchPath))
    , m_language(std::move(language))
{
    // Non-blocking, so that refreshIfChanged() can read until nothing is left without waiting for
    // the next change.
    if (options.watch)
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Watching starts before the scan, so a change made in a watched folder during the scan leaves
    // an event for the next refresh.
    watch();
    index();
}

DesktopIndex::~DesktopIndex()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void DesktopIndex::watch()
{
    if (m_inotify < 0)
        return;
    constexpr uint32_t Changes = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
    for (const auto& folder : m_folders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            continue;
        ::inotify_add_watch(m_inotify, folder.c_str(), Changes);
        // A watch covers one folder and not the folders below it, so each subfolder needs its own.
        forEachItem(folder, [&](const std::filesystem::directory_entry& item) {
            std::error_code typeError;
            if (item.is_directory(typeError))
                ::inotify_add_watch(m_inotify, item.path().c_str(), Changes);
        });
    }
}

bool DesktopIndex::refreshIfChanged()
{
    if (m_inotify < 0)
        return false;
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        // The events are not looked at, only that some came. Reading until the queue is empty
        // makes many changes cost a single rebuild.
        ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got <= 0)
            break;
        changed = true;
    }
    if (changed) {
        watch(); // new subfolders; an existing watch is only updated
        index();
    }
    return changed;
}

// A program with a slash is taken as a path; a bare name is looked up in the search path, where
// the first executable match wins. An empty result means there is no absolute path to offer.
std::string DesktopIndex::resolveProgram(const std::string& program) const
{
    if (program.empty())
        return {};
    std::error_code error;
    std::filesystem::path found;
    if (program.find('/') != std::string::npos) {
        found = program;
    } else {
        for (const auto& folder : m_searchPath) {
            if (::access((folder / program).c_str(), X_OK) == 0) {
                found = folder / program;
                break;
            }
        }
    }
    if (found.empty() || !found.is_absolute())
        return {};
    // Following links gives the real file, by which byExecutable() is asked. If /usr/bin/tool
    // links to /opt/tool/tool, the latter is the key. On failure the path found is kept as it is.
    auto canonical = std::filesystem::canonical(found, error);
    return error ? found.string() : canonical.string();
}

void DesktopIndex::index()
{
    // Clearing ends the life of every entry handed out before, so callers must not keep pointers
    // across a rebuild.
    m_entries.clear();
    m_byId.clear();
    m_byPath.clear();
    m_byProgram.clear();
    m_byFolder.clear();
    std::set<std::string> seen;
    for (const auto& folder : m_folders) {
        forEachItem(folder, [&](const std::filesystem::directory_entry& item) {
            std::error_code error;
            if (item.path().extension() != ".desktop" || !item.is_regular_file(error))
                return;
            // The id is the path below the folder without its extension, with dashes for slashes:
            // "kde/editor.desktop" becomes "kde-editor".
            std::string id = item.path().lexically_relative(folder).replace_extension().string();
            for (char& c : id)
                if (c == '/')
                    c = '-';
            // An earlier folder's entry, even a hidden one, shadows later ones.
            if (!seen.insert(id).second)
                return;
            std::error_code readError;
            std::string text = readFile(item.path(), readError);
            if (readError)
                return;
            auto entry = parseDesktopEntry(text, m_language);
            if (!entry)
                return;
            entry->id = id;
            entry->path = item.path().string();
            // An entry started through a launcher keeps no program, so it can be found by id or
            // file but not by executable.
            entry->program = isLauncher(entry->program) ? std::string() : resolveProgram(entry->program);
            if (!entry->program.empty()) {
                // A shared parent is left out, or each program in /usr/bin would seem to belong to
                // this entry.
                auto parent = std::filesystem::path(entry->program).parent_path();
                if (!isSharedFolder(parent))
                    entry->programFolder = parent.string();
            }
            // The place the entry takes at the push_back below. The maps hold positions and not
            // addresses, so entries may move while m_entries grows.
            size_t index = m_entries.size();
            m_byId.emplace(entry->id, index);
            m_byPath.emplace(entry->path, index);
            // Terminal and undisplayed entries stay out of the two executable maps. There emplace
            // keeps the first entry for a key, so an earlier folder's entry wins a shared program.
            const bool namesItsProcesses = !entry->terminal && !entry->noDisplay;
            if (namesItsProcesses && !entry->program.empty())
                m_byProgram.emplace(entry->program, index);
            if (namesItsProcesses && !entry->programFolder.empty())
                m_byFolder.emplace(entry->programFolder, index);
            m_entries.push_back(std::move(*entry));
        });
    }
}

const DesktopEntry* DesktopIndex::byId(std::string_view id) const
{
    auto found = m_byId.find(std::string(id));
    return found == m_byId.end() ? nullptr : &m_entries[found->second];
}

const DesktopEntry* DesktopIndex::byPath(std::string_view path) const
{
    auto found = m_byPath.find(std::string(path));
    return found == m_byPath.end() ? nullptr : &m_entries[found->second];
}

const DesktopEntry* DesktopIndex::byExecutable(std::string_view executable) const
{
    if (executable.empty())
        return nullptr;
    // An exact program match goes before a folder match.
    if (auto found = m_byProgram.find(std::string(executable)); found != m_byProgram.end())
        return &m_entries[found->second];
    if (m_byFolder.empty())
        return nullptr;
    std::filesystem::path folder = std::filesystem::path(executable).parent_path();
    // Tries the nearest folder first and climbs at most four levels: for /opt/app/lib/helper these
    // are /opt/app/lib, /opt/app and /opt. The root has no relative path and ends the climb.
    for (int depth = 0; depth < 4 && folder.has_relative_path(); ++depth) {
        if (auto found = m_byFolder.find(folder.string()); found != m_byFolder.end())
            return &m_entries[found->second];
        folder = folder.parent_path();
    }
    return nullptr;
}

} // namespace tarnel
