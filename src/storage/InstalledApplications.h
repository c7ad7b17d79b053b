#pragma once

#include "platform/DesktopIndex.h"
#include "storage/ApplicationRules.h"
#include "storage/StorageScanResult.h"
#include "storage/SyncServices.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {


// The version shown for an application: its package's, Flatpak's, snap's or
// AppImage's; "—" when there is none.
class ApplicationVersions {
public:
    virtual ~ApplicationVersions() = default;
    // Called once with every application of a scan before the first versionOf,
    // so a lookup can be made in one go.
    virtual void prepare(const std::vector<ApplicationBundle>& bundles) { (void)bundles; }
    virtual std::string versionOf(const ApplicationBundle& bundle) = 0;
    // The Debian package that installed a packaged app's desktop entry, when known.
    virtual std::optional<std::string> packageOf(const ApplicationBundle& bundle) { (void)bundle; return std::nullopt; }
};

// Asks dpkg-query (which package owns the desktop file, and its version),
// flatpak info and snap list, through the tool runner with argument vectors.
class ToolApplicationVersions : public ApplicationVersions {
public:
    void prepare(const std::vector<ApplicationBundle>& bundles) override;
    std::string versionOf(const ApplicationBundle& bundle) override;
    std::optional<std::string> packageOf(const ApplicationBundle& bundle) override;

private:
    std::map<std::string, std::string> m_packageOfPath;
    std::map<std::string, std::string> m_packageVersions;
    std::optional<std::map<std::string, std::string>> m_snaps;
};

// The tools' outputs.
// dpkg-query -S: "pkg1, pkg2: /path" lines → path to the first package.
std::map<std::string, std::string> parseDpkgSearch(std::string_view text);
// dpkg-query -W -f='${binary:Package}\t${Version}\n': package (also without its
// ":arch") to version.
std::map<std::string, std::string> parseDpkgVersions(std::string_view text);
std::optional<std::string> parseFlatpakInfoVersion(std::string_view text);
std::map<std::string, std::string> parseSnapList(std::string_view text);

// The bytes of the regular files a Debian package installed, from dpkg's list
// of its paths (`info`/<package>.list, or the list of the package without its
// ":arch"): each file counted once, links and folders not at all. None when
// there is no list.
std::optional<uint64_t> dpkgPackageBytes(const std::string& package, const std::string& info = "/var/lib/dpkg/info");
// The bytes of the regular files below a folder, each counted once; links are
// not followed.
uint64_t folderFileBytes(const std::string& folder, const StorageCancelCheck& cancelled = {});

struct ApplicationReadContext {
    std::string home;
    std::optional<std::string> ownId = std::string(OwnApplicationId);
    StorageCancelCheck cancelled;
    ApplicationVersions* versions = nullptr;
    const DesktopIndex* index = nullptr;
    const std::vector<SyncRoot>* syncRoots = nullptr;
    std::string dpkgInfo = "/var/lib/dpkg/info";
    std::string snapRoot = "/snap";
};

// One application with its related files. Throws StorageError (unsafe: not a
// link-free AppImage or desktop entry; the measurement's errors) or StorageCancelled.
InstalledApplication readInstalledApplication(
    const std::string& path, const std::string& allowedRoot, const ApplicationReadContext& context);

struct ApplicationScanInput {
    std::vector<std::string> desktopFolders = ApplicationScanInput::applicationDesktopFolders();
    std::string appImageFolder; // the home's Applications folder when empty
    std::string home;
    std::set<std::string> ignored;
    std::vector<KnownStorageApp> known;
    std::optional<std::string> ownId = std::string(OwnApplicationId);
    StorageProgress progress;
    StorageCancelCheck cancelled;
    ApplicationVersions* versions = nullptr; // the system's tools when none
    std::vector<std::string> desktops = currentDesktopNames(); // entries only for others are not listed
    std::string dpkgInfo = "/var/lib/dpkg/info";
    std::string snapRoot = "/snap";

    // The XDG data folders' applications, then Flatpak's and Snap's exports.
    static std::vector<std::string> applicationDesktopFolders();
};

// Every installed application (desktop entries and AppImages), the leftovers of
// known applications that are gone, files shared by two copies marked.
StorageScanResult scanInstalledApplications(const ApplicationScanInput& input);

// The known apps after a scan: every app it saw that has an id, however it was
// installed, with the folders of the user's tied to it (its companions aside);
// apps no longer installed keep their entries. By path, a later entry winning.
std::vector<KnownStorageApp> rememberedApps(
    const std::vector<KnownStorageApp>& known, const std::vector<InstalledApplication>& apps);

// The applications' paths with the folder each was found in, as the cleanup
// scan's ownership rule needs them; complete is false when a folder could not
// be read whole.
struct ApplicationPaths {
    std::vector<std::pair<std::string, std::string>> desktopEntries; // path, folder
    std::vector<std::string> appImages;
    std::vector<std::string> issues;
    bool complete = true;
};
ApplicationPaths collectApplicationPaths(const DesktopIndex& index, const std::vector<std::string>& desktopFolders,
    const std::string& appImageFolder, const StorageCancelCheck& cancelled);

// The index of the folders' desktop entries, read once without watching.
std::unique_ptr<DesktopIndex> makeApplicationIndex(const std::vector<std::string>& desktopFolders);

} // namespace tarnel
