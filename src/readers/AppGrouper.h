#pragma once

#include "model/AppIdentity.h"
#include "platform/DesktopIndex.h"
#include "platform/UserIdRange.h"
#include "readers/InterpretedScript.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnel {

// Says which app each process belongs to: an application (a desktop entry,
// found through the process's systemd app scope or its executable), a tool
// (a user's program outside any app; a script run by an interpreter is one of
// its own, named after its project or itself), a container (every process in a
// container's cgroup), or the system (processes of ids outside the range
// login.defs gives people, `nobody`, system.slice, and kernel threads; these
// stay the system's even when they run an app's program, unless a person's
// session started them: `sudo make` in a terminal is that person's work).
// Results are cached per process instance and per desktop entry.
class AppGrouper {
public:
    struct ProcessRef {
        int32_t pid = 0;
        uint64_t uniqueID = 0;
        std::string path;
        std::string name;
        int32_t ppid = 0;
        // The first process of the app scope the process runs in (the process
        // that the launch started), else the process itself.
        int32_t responsible = 0;
        uint32_t uid = 0;
        std::string cgroup;
        bool kernelThread = false;
        // The script the process runs through an interpreter, if any.
        std::optional<ScriptRun> script = std::nullopt;
    };
    // The ref of another live process, or nullptr.
    using Lookup = std::function<const ProcessRef*(int32_t pid)>;

    static AppIdentity systemIdentity();
    // The container a cgroup path names: container engines name each container's
    // cgroup by its 64-hex-digit id ("docker-<id>.scope", "/docker/<id>", "libpod-<id>.scope").
    static std::optional<std::string> containerOf(std::string_view cgroup);
    static AppIdentity containerIdentity(std::string_view id);
    static constexpr std::string_view ContainerPrefix = AppIdentity::ContainerPrefix;
    // "app-<launcher>-<id>-<n>.scope", "app-<id>@<x>.service", "snap.<name>.<app>-<uuid>.scope"
    // → the desktop file ids it may name, most specific first. Empty for other cgroups.
    static std::vector<std::string> scopeDesktopIds(std::string_view cgroup);
    static bool isAppScope(std::string_view cgroup);

    AppGrouper(std::vector<std::filesystem::path> applicationFolders, std::vector<std::filesystem::path> searchPath,
        DesktopIndexOptions indexOptions = {}, UserIdRange people = readUserIdRange());

    DesktopIndex& index() { return m_index; }

    AppIdentity resolve(const ProcessRef& ref, const Lookup& lookup, int depth);
    AppIdentity appIdentity(const DesktopEntry& entry);
    // The bundle path (desktop file) of the app whose program this is, if any.
    std::optional<std::string> appForExecutable(std::string_view executable) const;
    // Whether `path` is the app's own program (its main executable).
    bool isMainExecutable(const AppIdentity& identity, std::string_view path) const;
    // Looks up the cache by unique id, else resolves and caches.
    AppIdentity cached(const ProcessRef& ref, const Lookup& lookup, int depth);
    void prune(const std::set<uint64_t>& liveIDs);
    // Whether prune() would drop anything with this many processes alive: the
    // cache holds some hundreds beyond them before it is pruned.
    bool wantsPrune(std::size_t liveCount) const { return m_cache.size() > liveCount + PruneSlack; }
    // Re-reads the desktop entries when their folders changed; drops cached
    // identities then, since they may name entries that moved or went. True
    // when it did: the caller drops what it derived from them too.
    bool refresh();

    size_t cacheSize() const { return m_cache.size(); }

    // Whether the user id is a person's; the processes of any other are the
    // system whatever their cgroup.
    bool isPerson(uint32_t uid) const { return m_people.isPerson(uid); }

private:
    static constexpr std::size_t PruneSlack = 512;

    // Whether a person's session started the process: it lies in a person's user slice
    // (sudo keeps the session's cgroup), or its nearest ancestor of a person is one
    // outside the system's services (a terminal's shell, under sudo, su or pkexec).
    bool startedByPerson(const ProcessRef& ref, const Lookup& lookup) const;

    DesktopIndex m_index;
    UserIdRange m_people;
    std::unordered_map<uint64_t, AppIdentity> m_cache;
    std::unordered_map<std::string, AppIdentity> m_bundles;
};

} // namespace tarnel
