/*
 * Turns a path into an application record, decides whether that application may be removed here,
 * and lists the places that may hold its files. openApplicationBundle first tests for an AppImage
 * by content and otherwise reads a desktop entry, setting the origin that
 * applicationProtectedReason later judges. desktopEntryValue is the shared reader for single keys,
 * used when opening a bundle and when deciding whether an entry is listed. relatedApplicationItems
 * takes an id and product names, starts from the folders that follow from the id, then searches
 * the user's data folders for looser matches and marks those with a note.
 */
#include "storage/ApplicationRules.h"

#include "base/XdgDirs.h"
#include "platform/DesktopIndex.h"
#include "storage/StoragePaths.h"
#include "storage/StorageSafety.h"
#include "storage/StorageText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

// A path without a slash is returned whole, and one that ends in a slash gives an empty name.
std::string fileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "Obsidian-1.5.3.AppImage" → "Obsidian": the file name without its extension,
// cut where a "-" or "_" is followed by a digit (the version) or an architecture.
std::string appImageName(const std::string& file)
{
    std::string stem = file;
    const size_t dot = stem.rfind('.');
    // The extension is compared without regard to case, and any other extension stays part of the
    // name. A leading dot is not taken as the start of an extension.
    if (dot != std::string::npos && dot > 0 && lowercased(stem.substr(dot + 1)) == "appimage")
        stem = stem.substr(0, dot);
    // Starting at 1 keeps the result from becoming empty, and the first match wins:
    // "My-App-x86_64" has no cut at the first "-" because "A" follows, so it gives "My-App". The
    // upper bound guarantees a character after the separator, which the lookups at i + 1 need.
    for (size_t i = 1; i + 1 < stem.size(); ++i) {
        if ((stem[i] == '-' || stem[i] == '_')
            && (std::isdigit(static_cast<unsigned char>(stem[i + 1])) || stem.compare(i + 1, 6, "x86_64") == 0
                || stem.compare(i + 1, 7, "aarch64") == 0))
            return stem.substr(0, i);
    }
    return stem;
}

std::string stripDesktop(std::string name)
{
    // The strict size test leaves a file called just ".desktop" unchanged instead of giving it an
    // empty id.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
        name.resize(name.size() - 8);
    return name;
}

// Guards ids that are about to be joined to a folder path. A slash or ".." could lead out of that
// folder, and requiring a dot keeps plain words such as "firefox" from being taken for application
// ids.
bool idIsSafe(const std::string& id)
{
    return id.find('.') != std::string::npos && id.find('/') == std::string::npos
        && id.find('\\') == std::string::npos && id.find("..") == std::string::npos;
}

} // namespace

bool isAppImage(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO that has no writer. The checks below use this descriptor, so the
    // type, the mode bits and the header all belong to the same file even if the path is replaced
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    unsigned char header[11] {};
    // A file shorter than the header gives a short read and is rejected, so the header bytes are
    // compared only after all of them were read.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0
        && ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    ::close(fd);
    // ELF, then "AI" and the AppImage type (1 or 2) in the identification padding.
    return ok && header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' && header[8] == 'A'
        && header[9] == 'I' && (header[10] == 1 || header[10] == 2);
}

std::optional<std::string> desktopEntryValue(std::string_view text, std::string_view key)
{
    // The first matching line of the group wins. Keys must match exactly, so a request for "Name"
    // does not return a "Name[de]" line. A key that is present but empty gives an empty string,
    // which callers can tell from a missing key.
    std::istringstream lines { std::string(text) };
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Another group header switches reading off again, so keys of groups such as "[Desktop
            // Action new-window]" cannot stand in for the main ones.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string k = line.substr(0, equals);
        while (!k.empty() && k.back() == ' ')
            k.pop_back();
        if (k != key)
            continue;
        std::string v = line.substr(equals + 1);
        // For a value of nothing but spaces the search returns npos, and the erase then clears the
        // whole string.
        v.erase(0, v.find_first_not_of(' '));
        return v;
    }
    return std::nullopt;
}

namespace {

std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Empty pieces are dropped, so "GNOME;;KDE;" gives "GNOME" and "KDE". When no separator is
    // left, j becomes the text size and i moves one past it, which ends the loop.
    while (i <= text.size()) {
        size_t j = text.find(';', i);
        if (j == std::string_view::npos)
            j = text.size();
        if (j > i)
            out.emplace_back(trimmedText(std::string(text.substr(i, j - i))));
        i = j + 1;
    }
    return out;
}

} // namespace

std::vector<std::string> currentDesktopNames()
{
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    std::vector<std::string> out;
    if (!value)
        return out;
    std::string_view rest(value);
    // "ubuntu:GNOME" gives "ubuntu" and then "GNOME", in that order. Empty parts are skipped, and
    // an unset variable gives an empty list.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        if (colon != 0)
            out.emplace_back(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return out;
}

bool isListedApplicationEntry(std::string_view text, const std::vector<std::string>& desktops)
{
    // A missing key is an empty optional, which never equals "true", so entries without these keys
    // go on to the next checks.
    if (desktopEntryValue(text, "NoDisplay") == "true" || desktopEntryValue(text, "Hidden") == "true")
        return false;
    // Names are compared exactly, including case. With an empty desktop list this is false for any
    // names, so an entry with OnlyShowIn is left out while NotShowIn has no effect.
    const auto ours = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return std::find(desktops.begin(), desktops.end(), name) != desktops.end();
        });
    };
    if (auto only = desktopEntryValue(text, "OnlyShowIn"); only && !ours(splitList(*only)))
        return false;
    if (auto notShown = desktopEntryValue(text, "NotShowIn"); notShown && ours(splitList(*notShown)))
        return false;
    // A settings module opens inside the desktop's settings program: KDE's carry
    // their place there, GNOME's and others a category of their own.
    if (desktopEntryValue(text, "X-KDE-System-Settings-Parent-Category")
        || desktopEntryValue(text, "X-KDE-ServiceTypes").value_or("").find("SystemSettings") != std::string::npos)
        return false;
    for (const auto& category : splitList(desktopEntryValue(text, "Categories").value_or(""))) {
        if (category == "X-GNOME-Settings-Panel" || category == "X-XFCE-SettingsDialog"
            || category.rfind("X-KDE-settings", 0) == 0 || category == "X-LXQt-Settings"
            || category == "X-Cinnamon-Settings-Panel")
            return false;
    }
    // Only the last path component of the program counts, so "/usr/bin/systemsettings" is
    // recognised like the bare command.
    const std::string program = fileName(execProgram(desktopEntryValue(text, "Exec").value_or("")));
    return program != "systemsettings" && program != "kcmshell5" && program != "kcmshell6";
}

std::optional<ApplicationBundle> openApplicationBundle(
    const std::string& path, const std::string& home, const DesktopIndex* index)
{
    ApplicationBundle bundle;
    bundle.path = path;
    // The file's content is tested before its name, so an AppImage is recognised whatever its
    // extension.
    if (isAppImage(path)) {
        bundle.origin = ApplicationOrigin::appImage;
        bundle.name = appImageName(fileName(path));
        // This id stands only when no menu entry is found. It comes from the file name, so
        // "Obsidian-1.5.3.AppImage" gets "obsidian", and bundleIdentifierLocations returns nothing
        // for such an id without a dot.
        bundle.id = lowercased(bundle.name);
        const DesktopEntry* entry = nullptr;
        if (index) {
            // Only an entry that starts this very file names it (the index also
            // answers for files in an entry's program folder).
            const DesktopEntry* found = index->byExecutable(path);
            if (found && normalizedPath(found->program) == normalizedPath(path))
                entry = found;
            // The fallback for when the index gave no entry, or one for a different program. The
            // test of `entry` keeps an earlier answer and makes the first match in the list win.
            for (const auto& e : index->entries()) {
                if (!entry && normalizedPath(e.program) == normalizedPath(path))
                    entry = &e;
            }
        }
        if (entry) {
            // The entry file is read again here because the version and the NoDisplay flag are
            // taken from its text, while the other fields come from the index.
            const std::string text = readSmallTextFile(entry->path);
            bundle.name = entry->name;
            bundle.id = entry->id;
            bundle.desktopEntry = entry->path;
            bundle.icon = entry->icon;
            bundle.appImageVersion = desktopEntryValue(text, "X-AppImage-Version");
            bundle.noDisplay = desktopEntryValue(text, "NoDisplay") == "true";
        }
        return bundle;
    }
    if (path.size() <= 8 || path.compare(path.size() - 8, 8, ".desktop") != 0)
        return std::nullopt;
    const std::string text = readSmallTextFile(path);
    auto entry = parseDesktopEntry(text, DesktopIndex::systemLanguage());
    if (!entry)
        return std::nullopt;
    const std::string id = stripDesktop(fileName(path));
    bundle.name = entry->name;
    bundle.id = id;
    bundle.noDisplay = desktopEntryValue(text, "NoDisplay") == "true";
    const auto flatpak = desktopEntryValue(text, "X-Flatpak");
    const auto snap = desktopEntryValue(text, "X-SnapInstanceName");
    // The order matters: a Flatpak installed per user exports its entry below the user's data
    // folder and would count as local if that test came first. An entry with an empty X-Flatpak
    // value still counts as Flatpak and falls back to the file's id.
    if (flatpak || path.find("/flatpak/exports/share/applications/") != std::string::npos) {
        bundle.origin = ApplicationOrigin::flatpak;
        bundle.packageName = flatpak && !flatpak->empty() ? *flatpak : id;
    } else if (snap || path.rfind("/var/lib/snapd/desktop/applications/", 0) == 0) {
        bundle.origin = ApplicationOrigin::snap;
        // Without an instance name the part before the first "_" is used, so "firefox_firefox"
        // gives "firefox". An id with no "_" is taken whole, since substr accepts npos as a
        // length.
        bundle.packageName = snap && !snap->empty() ? *snap : id.substr(0, id.find('_'));
    } else if (isSameOrInside(path, home) || isSameOrInside(path, userDataFolders(home).data)) {
        // The user's own data folder may lie outside the home when XDG_DATA_HOME points
        // elsewhere; what a tool put there is still the user's, not a package's.
        bundle.origin = ApplicationOrigin::local;
    } else {
        bundle.origin = ApplicationOrigin::package;
    }
    return bundle;
}

std::optional<std::string> applicationProtectedReason(
    const ApplicationBundle& bundle, const std::optional<std::string>& ownId)
{
    // Every origin but appImage ends here with the tool to use instead, so the checks below
    // concern AppImages only.
    switch (bundle.origin) {
    case ApplicationOrigin::package: return "System application \u2014 manage it with the package manager";
    case ApplicationOrigin::flatpak: return "System application \u2014 manage it with Flatpak";
    case ApplicationOrigin::snap: return "System application \u2014 manage it with snap";
    case ApplicationOrigin::local: return "Added by another tool \u2014 remove it with that tool";
    case ApplicationOrigin::appImage: break;
    }
    // An AppImage placed in a system location is refused too, although its own origin would allow
    // removal.
    if (isSystemLocation(bundle.path))
        return "System application \u2014 manage it with the package manager";
    if (bundle.id == ownId || bundle.name == "Tarnel")
        return "Tarnel is managing this scan";
    if (bundle.noDisplay)
        return "Helper app \u2014 manage through its parent application";
    return std::nullopt;
}

UserDataFolders userDataFolders(const std::string& home)
{
    // The XDG variables describe the current user's session, so they are applied only when `home`
    // is that user's home. For any other home the standard default folders below it are used.
    if (normalizedPath(xdg::homeDir().string()) == normalizedPath(home))
        return { xdg::cacheHome().string(), xdg::configHome().string(), xdg::dataHome().string(),
            xdg::stateHome().string() };
    return { home + "/.cache", home + "/.config", home + "/.local/share", home + "/.local/state" };
}

std::vector<RelatedLocation> bundleIdentifierLocations(const std::string& id, const std::string& home)
{
    if (!idIsSafe(id))
        return {};
    const UserDataFolders f = userDataFolders(home);
    // The paths are only composed, not looked up on disk, so callers must expect locations that do
    // not exist.
    return {
        { f.cache + "/" + id, StorageKind::cache, std::nullopt },
        { f.config + "/" + id, StorageKind::preferences, std::nullopt },
        { f.data + "/" + id, StorageKind::support, std::nullopt },
        { f.state + "/" + id, StorageKind::logs, std::nullopt },
        { home + "/.var/app/" + id, StorageKind::container, std::nullopt },
    };
}

std::vector<RelatedLocation> relatedApplicationItems(
    const std::optional<std::string>& id, const std::vector<std::string>& names, const std::string& home)
{
    std::vector<RelatedLocation> candidates;
    // The id's folders go in first because the final pass keeps the first candidate for a path. A
    // folder found again by name below therefore keeps its entry without the filename note.
    if (id) {
        for (auto location : bundleIdentifierLocations(*id, home)) {
            if (location.kind == StorageKind::container)
                location.note = ContainerNote;
            candidates.push_back(std::move(location));
        }
    }
    std::set<std::string> products;
    for (const auto& name : names) {
        // Short names would match unrelated folders too easily, and a name with a slash or
        // backslash cannot be a plain folder name. Lowercasing here and below makes the comparison
        // ignore case.
        if (name.size() > 3 && name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
            products.insert(lowercased(name));
    }
    const std::string b = id ? lowercased(*id) : std::string();
    const UserDataFolders f = userDataFolders(home);
    const std::pair<std::string, StorageKind> searched[] = { { f.cache, StorageKind::cache },
        { f.config, StorageKind::preferences }, { f.data, StorageKind::support }, { f.state, StorageKind::logs } };
    for (const auto& [folder, kind] : searched) {
        // A folder that is reached through a link, or cannot be listed, is passed over without a
        // message, and the other folders are still searched.
        if (!isLinkFreePath(folder))
            continue;
        bool failed = false;
        const auto entries = listFolderNames(folder, &failed);
        if (failed)
            continue;
        for (const auto& entry : entries) {
            const std::string n = lowercased(entry);
            // For the id "org.example.app" this accepts "org.example.app.helper" and
            // "team+org.example.app", but not "org.example.apple". The size test demands something
            // before the "+" and keeps the compare position from wrapping below zero.
            const bool byId = !b.empty()
                && (n.rfind(b + ".", 0) == 0 || (n.size() > b.size() + 1 && n.compare(n.size() - b.size() - 1, std::string::npos, "+" + b) == 0));
            bool byName = products.count(n) > 0;
            // Settings files often carry the product as one part of a dotted name, so each part is
            // tested here: "com.obsidian.conf" matches the product "obsidian". In the other
            // folders the whole name must match.
            if (!byName && kind == StorageKind::preferences) {
                size_t i = 0;
                while (i <= n.size() && !byName) {
                    size_t j = n.find('.', i);
                    if (j == std::string::npos)
                        j = n.size();
                    if (j > i && products.count(n.substr(i, j - i)))
                        byName = true;
                    i = j + 1;
                }
            }
            const std::string path = folder + "/" + entry;
            if (byId || byName) {
                candidates.push_back({ path, kind, std::string(FilenameNote) });
                continue;
            }
            // Only the data folder is searched one level deeper, for the layout VENDOR/PRODUCT.
            // The vendor folder itself is never offered on this path, since it may hold other
            // products.
            if (kind != StorageKind::support || isProtectedContainerName(entry))
                continue;
            auto stamp = readStorageStamp(path);
            if (!stamp || !stamp->isDirectory() || !isLinkFreePath(path))
                continue;
            for (const auto& inner : listFolderNames(path)) {
                if (products.count(lowercased(inner)))
                    candidates.push_back({ path + "/" + inner, StorageKind::support, std::string(ProductNote) });
            }
        }
    }
    std::vector<RelatedLocation> out;
    std::set<std::string> seen;
    // The user's own Trash belongs to no app, whatever an app is called.
    const std::string trash = f.data + "/Trash";
    for (auto& c : candidates) {
        // The Trash test runs first, so an app called "Trash" gets neither that folder nor
        // anything inside it. The url is copied into `seen` before the candidate is moved out.
        if (!isSameOrInside(c.url, trash) && seen.insert(c.url).second)
            out.push_back(std::move(c));
    }
    return out;
}

} // namespace tarnel
