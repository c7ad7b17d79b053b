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
};

// Asks dpkg-query (which package owns the desktop file, and its version),
// flatpak info and snap list, through the tool runner with argument vectors.
class ToolApplicationVersions : public ApplicationVersions {
public:
    void prepare(const std::vector<ApplicationBundle>& bundles) override;
    std::string versionOf(const ApplicationBundle& bundle) override;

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

struct ApplicationReadContext {
    std::string home;
    std::optional<std::string> ownId = std::string(OwnApplicationId);
    StorageCancelCheck cancelled;
    ApplicationVersions* versions = nullptr;
    const DesktopIndex* index = nullptr;
    const std::vector<SyncRoot>* syncRoots = nullptr;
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

    // The XDG data folders' applications, then Flatpak's and Snap's exports.
    static std::vector<std::string> applicationDesktopFolders();
};

// Every installed application (desktop entries and AppImages), the leftovers of
// known applications that are gone, files shared by two copies marked.
StorageScanResult scanInstalledApplications(const ApplicationScanInput& input);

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
