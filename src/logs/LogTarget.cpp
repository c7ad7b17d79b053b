/*
 * Describes whose log is read: an app, a tool, a process, a project or the system. The factory
 * functions fill a target from a snapshot's usage data, from a log entry or from a unit name, and
 * id() gives it a name that outlasts changing pids for all kinds but a process. refreshed() uses
 * that lasting identity to find the same target in a newer snapshot, while toJson() and fromJson()
 * carry a target through text and back.
 */
#include "logs/LogTarget.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <set>

namespace tarnel {
namespace {

// Sorting makes the list independent of the order in which the processes were listed. Duplicates
// stay.
std::vector<int32_t> sortedPids(std::vector<int32_t> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<std::string> distinctSorted(const std::vector<std::string>& names)
{
    std::set<std::string> set(names.begin(), names.end());
    return { set.begin(), set.end() };
}

LogTarget::Kind kindOfApp(AppIdentity::Kind kind)
{
    switch (kind) {
    case AppIdentity::Kind::app: return LogTarget::Kind::App;
    case AppIdentity::Kind::tool: return LogTarget::Kind::Tool;
    case AppIdentity::Kind::system: return LogTarget::Kind::System;
    }
    return LogTarget::Kind::App;
}

// False means only that the key holds something other than a string. A missing or null key is a
// success and leaves `out` as it was, which matches toJson() leaving out unset fields.
template <typename T>
bool readOptional(const nlohmann::json& json, const char* key, std::optional<T>& out)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// Unlike the optional texts, the list must be there, though it may be empty. On false, `out` can
// already hold the pids before the bad one, so the caller has to discard it.
bool readPids(const nlohmann::json& json, const char* key, std::vector<int32_t>& out)
{
    auto it = json.find(key);
    if (it == json.end() || !it->is_array())
        return false;
    for (const auto& value : *it) {
        if (!value.is_number_integer())
            return false;
        // Read at 64 bits first, so that a number such as 3000000000 is refused here instead of
        // being cut down to some other pid.
        const auto pid = value.get<int64_t>();
        if (pid < INT32_MIN || pid > INT32_MAX)
            return false;
        out.push_back(static_cast<int32_t>(pid));
    }
    return true;
}

} // namespace

// These words are written to JSON and read back by logTargetKindFromText, so changing one makes
// targets stored with the old word unreadable.
std::string_view logTargetKindText(LogTarget::Kind kind)
{
    switch (kind) {
    case LogTarget::Kind::App: return "app";
    case LogTarget::Kind::Tool: return "tool";
    case LogTarget::Kind::Process: return "process";
    case LogTarget::Kind::Project: return "project";
    case LogTarget::Kind::System: return "system";
    }
    return "system";
}

std::optional<LogTarget::Kind> logTargetKindFromText(std::string_view text)
{
    // Searching through logTargetKindText keeps the two directions in step, but a new kind also
    // has to be added to this list or its text is not recognised.
    for (auto kind : { LogTarget::Kind::App, LogTarget::Kind::Tool, LogTarget::Kind::Process,
             LogTarget::Kind::Project, LogTarget::Kind::System }) {
        if (logTargetKindText(kind) == text)
            return kind;
    }
    return std::nullopt;
}

// The prefix keeps kinds apart when their names are equal. Paths come before names, as two apps
// may share a name. A tool without a path falls back to its unit, giving for example
// "tool:unit:cups.service", and then to its name. A process carries pid and name, so a pid reused
// by another program gives a different id.
std::string LogTarget::id() const
{
    switch (kind) {
    case Kind::App: return "app:" + bundlePath.value_or(name);
    case Kind::Tool: return "tool:" + executablePath.value_or(unit ? "unit:" + *unit : name);
    case Kind::Process: return "pid:" + std::to_string(pids.empty() ? 0 : pids.front()) + ":" + name;
    case Kind::Project: return "project:" + projectPath.value_or(name);
    case Kind::System: return "system";
    }
    return "system";
}

// Built on id() alone, so an app whose pids change keeps its hash.
size_t LogTargetHash::operator()(const LogTarget& target) const { return std::hash<std::string> {}(target.id()); }

LogTarget LogTarget::forApp(const AppUsage& app)
{
    LogTarget target;
    target.kind = kindOfApp(app.identity.kind);
    target.name = app.identity.name;
    target.bundlePath = app.identity.bundlePath;
    target.bundleID = app.identity.bundleID;
    std::vector<int32_t> pids;
    for (const auto& process : app.processes)
        pids.push_back(process.pid);
    target.pids = sortedPids(pids);
    // The first process with a known path stands for the whole tool; that path also becomes its
    // id, so it depends on the order of app.processes.
    if (target.kind == Kind::Tool) {
        for (const auto& process : app.processes) {
            if (!process.path.empty()) {
                target.executablePath = process.path;
                break;
            }
        }
    }
    if (app.identity.bundlePath) {
        // With the slash, "/opt/app" covers "/opt/app/bin/x" but not "/opt/app2/x". Processes
        // under the bundle give their names, and the others, including those with an empty path,
        // are listed by pid in outsidePIDs. target.pids holds both groups.
        const std::string inside = *app.identity.bundlePath + "/";
        std::vector<int32_t> outside;
        std::vector<std::string> names;
        for (const auto& process : app.processes) {
            if (process.path.starts_with(inside))
                names.push_back(process.name);
            else
                outside.push_back(process.pid);
        }
        target.outsidePIDs = sortedPids(outside);
        target.processNames = distinctSorted(names);
    } else if (target.kind == Kind::Tool) {
        std::vector<std::string> names;
        for (const auto& process : app.processes)
            names.push_back(process.name);
        target.processNames = distinctSorted(names);
    }
    return target;
}

// `owner` may be null; the target then has no bundle and no owner name.
LogTarget LogTarget::forProcess(const ProcessUsage& process, const AppUsage* owner)
{
    LogTarget target;
    target.kind = Kind::Process;
    target.name = process.name;
    if (!process.path.empty())
        target.executablePath = process.path;
    target.pids = { process.pid };
    target.processNames = { process.name };
    if (owner) {
        target.bundlePath = owner->identity.bundlePath;
        target.bundleID = owner->identity.bundleID;
        target.ownerName = owner->identity.name;
    }
    return target;
}

LogTarget LogTarget::forProject(const Project& project)
{
    LogTarget target;
    target.kind = Kind::Project;
    target.name = project.name;
    target.projectPath = project.path;
    // The servers are preferred; only a project without any is described by all its processes.
    auto processes = project.serverProcesses();
    if (processes.empty())
        processes = project.processes;
    std::vector<int32_t> pids;
    std::vector<std::string> names;
    for (const auto& process : processes) {
        pids.push_back(process.pid);
        names.push_back(process.name);
    }
    target.pids = sortedPids(pids);
    target.processNames = distinctSorted(names);
    return target;
}

// Narrows a log to the process that wrote one entry, keeping the link to the target it was found
// in.
LogTarget LogTarget::forEntryProcess(const LogEntry& entry, const LogTarget& owner)
{
    LogTarget target;
    target.kind = Kind::Process;
    target.name = entry.process;
    if (!entry.processPath.empty())
        target.executablePath = entry.processPath;
    target.pids = { entry.pid };
    target.processNames = { entry.process };
    switch (owner.kind) {
    case Kind::App:
        target.bundlePath = owner.bundlePath;
        target.bundleID = owner.bundleID;
        target.ownerName = owner.name;
        break;
    case Kind::Tool:
        target.ownerName = owner.name;
        break;
    case Kind::Process:
        target.bundlePath = owner.bundlePath;
        target.bundleID = owner.bundleID;
        // Passes on the owner's own owner, so going from one process to another still names the
        // app above them and not the process in between.
        target.ownerName = owner.ownerName;
        break;
    case Kind::Project:
        target.projectPath = owner.projectPath;
        target.ownerName = owner.name;
        break;
    case Kind::System:
        target.ownerName = "Linux";
        break;
    }
    return target;
}

LogTarget LogTarget::system()
{
    LogTarget target;
    target.kind = Kind::System;
    target.name = "System";
    return target;
}

// No pids, path or process names are known here, so id() rests on the unit.
LogTarget LogTarget::forUnit(const std::string& unit)
{
    LogTarget target;
    target.kind = Kind::Tool;
    target.name = unit;
    target.unit = unit;
    return target;
}

// Returns the target rebuilt from the snapshot, with its current pids. When nothing in the
// snapshot matches, it returns a copy of itself, so a target whose processes have ended keeps its
// last known pids.
LogTarget LogTarget::refreshed(const Snapshot& snapshot) const
{
    switch (kind) {
    case Kind::App:
    case Kind::Tool:
    case Kind::System:
        for (const auto& app : snapshot.apps) {
            // Each app is made into a target first, because the id depends on the fallbacks in
            // id() and not on one field of the app. The first match wins.
            LogTarget made = forApp(app);
            if (made.id() == id())
                return made;
        }
        return *this;
    case Kind::Project:
        if (projectPath) {
            for (const auto& project : snapshot.projects) {
                if (project.path == *projectPath)
                    return forProject(project);
            }
        }
        return *this;
    case Kind::Process:
        // A process is tied to its pid, so there is nothing newer to look up.
        return *this;
    }
    return *this;
}

nlohmann::ordered_json LogTarget::toJson() const
{
    nlohmann::ordered_json out;
    out["kind"] = std::string(logTargetKindText(kind));
    out["name"] = name;
    if (bundlePath)
        out["bundlePath"] = *bundlePath;
    if (bundleID)
        out["bundleID"] = *bundleID;
    if (executablePath)
        out["executablePath"] = *executablePath;
    // The three lists are written even when empty, because fromJson() refuses an object that lacks
    // one of them.
    out["pids"] = pids;
    out["outsidePIDs"] = outsidePIDs;
    if (projectPath)
        out["projectPath"] = *projectPath;
    if (ownerName)
        out["ownerName"] = *ownerName;
    out["processNames"] = processNames;
    if (unit)
        out["unit"] = *unit;
    return out;
}

// All or nothing: a missing kind, name or list, an unknown kind or a value of the wrong type gives
// no target, never a half-filled one. Keys it does not know are ignored.
std::optional<LogTarget> LogTarget::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    LogTarget target;
    auto kindIt = json.find("kind");
    if (kindIt == json.end() || !kindIt->is_string())
        return std::nullopt;
    auto kind = logTargetKindFromText(kindIt->get<std::string>());
    if (!kind)
        return std::nullopt;
    target.kind = *kind;
    auto nameIt = json.find("name");
    if (nameIt == json.end() || !nameIt->is_string())
        return std::nullopt;
    target.name = nameIt->get<std::string>();
    if (!readOptional(json, "bundlePath", target.bundlePath) || !readOptional(json, "bundleID", target.bundleID)
        || !readOptional(json, "executablePath", target.executablePath)
        || !readOptional(json, "projectPath", target.projectPath) || !readOptional(json, "ownerName", target.ownerName)
        || !readOptional(json, "unit", target.unit))
        return std::nullopt;
    if (!readPids(json, "pids", target.pids) || !readPids(json, "outsidePIDs", target.outsidePIDs))
        return std::nullopt;
    auto namesIt = json.find("processNames");
    if (namesIt == json.end() || !namesIt->is_array())
        return std::nullopt;
    for (const auto& value : *namesIt) {
        if (!value.is_string())
            return std::nullopt;
        target.processNames.push_back(value.get<std::string>());
    }
    return target;
}

} // namespace tarnel
