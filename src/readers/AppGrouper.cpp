#include "readers/AppGrouper.h"

#include <charconv>

namespace tarnel {
namespace {

constexpr int MaxDepth = 5;
// How far up a root process's ancestry a person's process is looked for.
constexpr int SessionWalkSteps = 32;
constexpr size_t ContainerIdLength = 64;

std::string_view lastComponent(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// systemd escapes unit name characters as \xNN ('-' inside an app id is \x2d).
std::string unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
            if (ec == std::errc() && end == text.data() + i + 4) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<std::string_view> splitDashes(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('-', pos);
        if (end == std::string_view::npos)
            end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

bool inSystemSlice(std::string_view cgroup)
{
    return cgroup.starts_with("/system.slice/") || cgroup == "/system.slice" || cgroup.starts_with("/init.scope");
}

// A tool is known by its program; a process whose executable cannot be read (another
// person's), by its command's name.
AppIdentity toolIdentity(const AppGrouper::ProcessRef& ref)
{
    const std::string& key = ref.path.empty() ? ref.name : ref.path;
    return AppIdentity { "tool:" + key, ref.name, std::nullopt, std::nullopt, AppIdentity::Kind::tool };
}

// "/user.slice/user-1000.slice/…" → 1000.
std::optional<uint32_t> userSliceOwner(std::string_view cgroup)
{
    constexpr std::string_view Prefix = "/user.slice/user-";
    if (!cgroup.starts_with(Prefix))
        return std::nullopt;
    cgroup.remove_prefix(Prefix.size());
    uint32_t uid = 0;
    auto [end, ec] = std::from_chars(cgroup.data(), cgroup.data() + cgroup.size(), uid);
    if (ec != std::errc() || !std::string_view(end, size_t(cgroup.data() + cgroup.size() - end)).starts_with(".slice"))
        return std::nullopt;
    return uid;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

AppIdentity AppGrouper::systemIdentity()
{
    return AppIdentity { "system", "Linux", std::nullopt, std::nullopt, AppIdentity::Kind::system };
}

std::optional<std::string> AppGrouper::containerOf(std::string_view cgroup)
{
    size_t run = 0;
    for (size_t i = 0; i <= cgroup.size(); ++i) {
        if (i < cgroup.size() && isHex(cgroup[i])) {
            ++run;
            continue;
        }
        if (run == ContainerIdLength)
            return std::string(cgroup.substr(i - run, run));
        run = 0;
    }
    return std::nullopt;
}

AppIdentity AppGrouper::containerIdentity(std::string_view id)
{
    // Named by its short id until the container list gives its name.
    return AppIdentity { std::string(ContainerPrefix) + std::string(id), "Container " + std::string(id.substr(0, 12)),
        std::nullopt, std::nullopt, AppIdentity::Kind::tool };
}

bool AppGrouper::startedByPerson(const ProcessRef& ref, const Lookup& lookup) const
{
    if (auto owner = userSliceOwner(ref.cgroup); owner && m_people.isPerson(*owner))
        return true;
    int32_t pid = ref.ppid;
    for (int step = 0; step < SessionWalkSteps && pid >= 2; ++step) {
        const ProcessRef* parent = lookup(pid);
        if (!parent || parent->kernelThread)
            return false;
        if (m_people.isPerson(parent->uid))
            return !inSystemSlice(parent->cgroup);
        pid = parent->ppid;
    }
    return false;
}

bool AppGrouper::isAppScope(std::string_view cgroup)
{
    std::string_view unit = lastComponent(cgroup);
    return (unit.starts_with("app-") && (unit.ends_with(".scope") || unit.ends_with(".service")))
        || (unit.starts_with("snap.") && unit.ends_with(".scope"));
}

std::vector<std::string> AppGrouper::scopeDesktopIds(std::string_view cgroup)
{
    std::vector<std::string> ids;
    if (!isAppScope(cgroup))
        return ids;
    std::string_view unit = lastComponent(cgroup);
    if (unit.starts_with("snap.")) {
        // snap.<snap>.<app>-<uuid>.scope; snapd names its desktop files <snap>_<app>.
        std::string_view body = unit.substr(5, unit.size() - 5 - 6);
        body = body.substr(0, body.rfind('-'));
        size_t dot = body.find('.');
        if (dot != std::string_view::npos)
            ids.push_back(std::string(body.substr(0, dot)) + "_" + std::string(body.substr(dot + 1)));
        return ids;
    }
    bool scope = unit.ends_with(".scope");
    std::string_view body = unit.substr(4, unit.size() - 4 - (scope ? 6 : 8));
    if (!scope)
        body = body.substr(0, body.find('@'));
    auto parts = splitDashes(body);
    if (scope && parts.size() > 1)
        parts.pop_back(); // the launch's own number
    // app-<launcher>-<id>: the id is the last part; older launchers wrote
    // app-<id> alone, or an id with bare dashes.
    ids.push_back(unescape(parts.back()));
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
        joined += (i ? "-" : "") + std::string(parts[i]);
    if (parts.size() > 1) {
        std::string withoutLauncher;
        for (size_t i = 1; i < parts.size(); ++i)
            withoutLauncher += (i > 1 ? "-" : "") + std::string(parts[i]);
        if (unescape(withoutLauncher) != ids.front())
            ids.push_back(unescape(withoutLauncher));
        ids.push_back(unescape(joined));
    }
    return ids;
}

AppGrouper::AppGrouper(std::vector<std::filesystem::path> applicationFolders,
    std::vector<std::filesystem::path> searchPath, DesktopIndexOptions indexOptions, UserIdRange people)
    : m_index(std::move(applicationFolders), std::move(searchPath), DesktopIndex::systemLanguage(), indexOptions)
    , m_people(people)
{
}

AppIdentity AppGrouper::appIdentity(const DesktopEntry& entry)
{
    if (auto found = m_bundles.find(entry.path); found != m_bundles.end())
        return found->second;
    AppIdentity identity { entry.path, entry.name, entry.path, entry.id, AppIdentity::Kind::app };
    m_bundles.emplace(entry.path, identity);
    return identity;
}

std::optional<std::string> AppGrouper::appForExecutable(std::string_view executable) const
{
    if (const DesktopEntry* entry = m_index.byExecutable(executable))
        return entry->path;
    return std::nullopt;
}

bool AppGrouper::isMainExecutable(const AppIdentity& identity, std::string_view path) const
{
    if (!identity.bundlePath || path.empty())
        return false;
    const DesktopEntry* entry = m_index.byPath(*identity.bundlePath);
    return entry && !entry->program.empty() && entry->program == path;
}

AppIdentity AppGrouper::cached(const ProcessRef& ref, const Lookup& lookup, int depth)
{
    if (auto found = m_cache.find(ref.uniqueID); found != m_cache.end())
        return found->second;
    AppIdentity identity = resolve(ref, lookup, depth);
    m_cache.emplace(ref.uniqueID, identity);
    return identity;
}

AppIdentity AppGrouper::resolve(const ProcessRef& ref, const Lookup& lookup, int depth)
{
    // 1. The first process and the kernel's threads are the system.
    if (ref.pid <= 1 || ref.kernelThread || ref.pid == 2 || ref.ppid == 2)
        return systemIdentity();
    // A container's processes are the container, whoever runs them.
    if (auto container = containerOf(ref.cgroup))
        return containerIdentity(*container);
    // Services and the ids no person logs in with are the system too, before
    // any app rule: a root or service process running an app's program (a
    // daemon started from /usr/bin/python3) is not that app. What a person's
    // session runs as root (sudo, su, pkexec) is that person's work.
    if ((!m_people.isPerson(ref.uid) || inSystemSlice(ref.cgroup)) && !startedByPerson(ref, lookup))
        return systemIdentity();
    // 2. The launch's app scope names the app's desktop entry.
    for (const auto& id : scopeDesktopIds(ref.cgroup))
        if (const DesktopEntry* entry = m_index.byId(id))
            return appIdentity(*entry);
    // 3. The scope's first process, when it belongs to an app.
    if (depth <= MaxDepth && ref.responsible != ref.pid && ref.responsible >= 2) {
        if (const ProcessRef* responsible = lookup(ref.responsible)) {
            AppIdentity r = cached(*responsible, lookup, depth + 1);
            if (r.kind == AppIdentity::Kind::app)
                return r;
        }
    }
    // 4. The executable is an app's program, or lies in its program folder.
    if (const DesktopEntry* entry = m_index.byExecutable(ref.path))
        return appIdentity(*entry);
    // 5. A script run by an interpreter is an app's program when an entry names it,
    // else a tool of its own, named after its project or itself.
    if (ref.script) {
        if (const DesktopEntry* entry = m_index.byExecutable(ref.script->path))
            return appIdentity(*entry);
        return AppIdentity { "tool:" + ref.script->key, ref.script->name, std::nullopt, std::nullopt,
            AppIdentity::Kind::tool };
    }
    // 6. What started it, unless that is the system.
    if (depth <= MaxDepth && ref.ppid >= 2) {
        if (const ProcessRef* parent = lookup(ref.ppid)) {
            AppIdentity q = cached(*parent, lookup, depth + 1);
            if (q.kind != AppIdentity::Kind::system)
                return q;
        }
    }
    // 7. A user's own program is a tool, and so is another person's, whose executable
    // cannot be read.
    if (!ref.path.empty() || !ref.name.empty())
        return toolIdentity(ref);
    return systemIdentity();
}

void AppGrouper::prune(const std::set<uint64_t>& liveIDs)
{
    if (!wantsPrune(liveIDs.size()))
        return;
    std::erase_if(m_cache, [&](const auto& item) { return !liveIDs.count(item.first); });
}

bool AppGrouper::refresh()
{
    if (!m_index.refreshIfChanged())
        return false;
    m_bundles.clear();
    m_cache.clear();
    return true;
}

} // namespace tarnel
