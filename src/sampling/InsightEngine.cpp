/*
 * Turns a stream of system samples into insights about busy, stuck, growing or traffic-heavy apps,
 * overloaded system jobs, leaking dev servers and a nearly full disk. A call to evaluate adds its
 * sample to a running minute per app or job; when the clock enters another minute, those minutes
 * are closed and the rules run over the closed ones. The rules weigh thresholds, recent use and,
 * for CPU, the app's usual load from the history. What they find must then get past a pause kept
 * in m_lastFired, which is seeded from stored insights at construction. Tracks, machine-wide
 * minutes, pauses and reported servers carry over from call to call, so one engine has to see the
 * whole sequence of samples.
 */
#include "sampling/InsightEngine.h"

#include "model/Format.h"
#include "model/Snapshot.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HistoryStore.h"
#include "sampling/InsightWording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnel {
namespace {

constexpr double InUseWindow = 120;         // seconds an app counts as in use after it was frontmost
// 61 readings have 60 steps between them, which is the full hour the memory rule compares. No rule
// can look back further than this.
constexpr size_t MaxTrackMinutes = 61;
// Must stay at 10 or more, because jobInsight averages the last 10 of these.
constexpr size_t MaxMacMinutes = 15;
// The pause applies per app and kind of insight, through cooldownKey.
constexpr double CooldownSeconds = 3600;
// Twelve hours: a full disk tends to stay full, so it repeats far less often than the other
// insights.
constexpr double DiskFullRepeatSeconds = 43200;
// Below this total for the whole app, a sample does not credit a busiest process, so a nearly idle
// minute can end without one.
constexpr double BusiestProcessFloor = 0.3; // cores
constexpr const char* DiskFullKey = "disk-full";

// Negative when `later` is in fact the earlier date, which happens after the clock is set back;
// callers must allow for that.
double secondsBetween(Date earlier, Date later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

// App and kind together, so a memory insight does not hold back a disk insight for the same app,
// and a stuck insight can still follow a CPU one within the hour.
std::string cooldownKey(const Insight& insight)
{
    return insight.appID + std::string(rawValue(insight.kind));
}

std::string sizeText(double bytes, bool decimal)
{
    auto [number, unit] = formatBytes(bytes, decimal);
    return number + " " + unit;
}

// Rounds before printing because "%.0f" alone sends exact halves to the even neighbour: 2.5 would
// print as 2, while std::round makes it 3.
std::string wholeText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", std::round(value));
    return text;
}

// Changes ASCII a to z and nothing else, so text that opens with a digit or a multi-byte character
// comes back as it was.
std::string upperFirst(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// Gives the insight a fresh random id, so the same finding raised again later is a separate
// insight; repeats are recognised by cooldownKey, not by id.
Insight makeInsight(Insight::Kind kind, std::string appID, std::string appName, std::optional<std::string> bundle,
    std::string title, std::string detail, bool notifies, Date date)
{
    Insight insight;
    insight.id = Uuid::random();
    insight.date = date;
    insight.kind = kind;
    insight.appID = std::move(appID);
    insight.appName = std::move(appName);
    insight.bundlePath = std::move(bundle);
    insight.title = std::move(title);
    insight.detail = std::move(detail);
    insight.notifies = notifies;
    return insight;
}

// A window of at least one minute: a setting of 0 or less would average nothing.
int64_t windowMinutes(const AlertSettings& settings)
{
    return std::max<int64_t>(settings.cpuMinutes, 1);
}

// An app without a recorded use counts as unused. A last use ahead of `now`, left by a clock that
// was set back, gives a negative age and counts as recent, which keeps the rules quiet rather than
// raising a false alert.
bool usedWithin(const InsightEngine::Track& track, Date now, double seconds)
{
    return track.lastUsed && secondsBetween(*track.lastUsed, now) < seconds;
}

// `self` and every process whose parents lead to it in this snapshot.
std::unordered_set<int32_t> ownTree(const Snapshot& snapshot, int32_t self)
{
    std::unordered_set<int32_t> own;
    if (self <= 1) // the first process's tree is everything
        return own;
    // (parent, pid) of every process, sorted: the tree is walked down from
    // `self`, which costs its few members rather than a table of all.
    std::vector<std::pair<int32_t, int32_t>> children;
    for (const AppUsage& app : snapshot.apps) {
        for (const ProcessUsage& process : app.processes)
            children.emplace_back(process.ppid, process.pid);
    }
    std::sort(children.begin(), children.end());
    own.insert(self);
    std::vector<int32_t> level { self };
    std::vector<int32_t> next;
    // A tree deeper than any real one, or a loop, ends the walk.
    for (int depth = 0; depth < 64 && !level.empty(); ++depth) {
        next.clear();
        for (int32_t parent : level) {
            // INT32_MIN sorts before every pid, so the search lands on the first child of
            // `parent`. With self 100 and the pairs (100,101) and (101,102), the first level finds
            // 101 and the second finds 102.
            auto at = std::lower_bound(children.begin(), children.end(), std::pair(parent, INT32_MIN));
            for (; at != children.end() && at->first == parent; ++at) {
                // A pid that is already in the set is not walked again, so a loop of parents runs
                // out of new members.
                if (own.insert(at->second).second)
                    next.push_back(at->second);
            }
        }
        std::swap(level, next);
    }
    return own;
}

} // namespace

// Both functions hold the store by reference, so it must outlive the returned History and an
// engine built from it.
InsightEngine::History InsightEngine::History::of(const HistoryStore& store)
{
    return {
        [&store](int64_t limit) { return store.recentInsights(limit); },
        [&store](const std::string& app, double days, Date before) { return store.appCPUValues(app, days, before); },
    };
}

InsightEngine::InsightEngine(History history, ActivityTracker& activity, std::optional<std::string> ownBundle)
    : m_history(std::move(history))
    , m_activity(activity)
    , m_ownBundle(std::move(ownBundle))
{
    // The history is optional: without this function the engine starts with no pauses in force.
    if (!m_history.recentInsights)
        return;
    // A restart must not repeat, within the hour, what already went out.
    for (const Insight& insight : m_history.recentInsights(50)) {
        // Several stored insights can share a key. The latest date wins, whatever order the store
        // returns them in.
        auto [entry, inserted] = m_lastFired.emplace(cooldownKey(insight), insight.date);
        if (!inserted)
            entry->second = std::max(entry->second, insight.date);
    }
}

// Call once per sample, with `dt` as the seconds the sample stands for. Most calls just accumulate
// and return nothing; the rules run on the call whose sample falls in a different minute from the
// one before. While alerts are disabled the call returns before touching any state, so the tracks
// stay as they were.
std::vector<Insight> InsightEngine::evaluate(const Snapshot& snapshot, const AlertSettings& settings, double dt)
{
    if (!settings.enabled)
        return {};
    const Date now = snapshot.date;
    const auto epoch = int64_t(std::trunc(secondsSince1970(now)));
    std::set<std::string> seen;
    const std::set<std::string> inUse = m_activity.recentlyFront(InUseWindow, now);

    // Capped at 1 so that a sample whose shares add up to slightly more cannot lift the machine's
    // average.
    const double busy = std::min(snapshot.cpu.user + snapshot.cpu.system, 1.0);
    // Weighted by time, so uneven sampling does not skew the minute: 2 s at 0.9 and 8 s at 0.4
    // average to 5.0 / 10 = 0.5.
    m_macCurrent.seconds += dt;
    m_macCurrent.sum += dt * busy;

    const std::unordered_set<int32_t> own = ownTree(snapshot, m_ownPid);
    // Our own processes leave the app's figures, wherever they were grouped:
    // such an app is judged on the others, summed again as the app summed
    // them all, and looked at through `members` rather than copied.
    std::vector<const ProcessUsage*> members;
    for (const AppUsage& app : snapshot.apps) {
        // The app's own bundle is left out whole, before its processes are looked at; the process
        // tree below catches the ones grouped under other apps.
        if (app.identity.bundlePath && m_ownBundle && *app.identity.bundlePath == *m_ownBundle)
            continue;
        members.clear();
        members.reserve(app.processes.size());
        bool mixed = false;
        for (const ProcessUsage& process : app.processes) {
            if (!own.empty() && own.contains(process.pid))
                mixed = true;
            else
                members.push_back(&process);
        }
        // Nothing but our own processes here, so the app gets no track.
        if (mixed && members.empty())
            continue;
        // The app's own totals hold as long as none of our processes is among its members;
        // otherwise they are rebuilt from `members` below.
        double cpu = app.cpu, netIn = app.netIn, netOut = app.netOut, diskWrite = app.diskWrite;
        uint64_t memory = app.memory;
        bool hosted = !app.hosts.empty();
        // Use counts for the app itself and also through its hosts: a tool run inside an app that
        // was recently in front is treated as in use too.
        bool used = app.identity.bundlePath && inUse.contains(*app.identity.bundlePath);
        if (mixed) {
            cpu = netIn = netOut = diskWrite = 0;
            memory = 0;
            hosted = false;
            for (const ProcessUsage* process : members) {
                cpu += process->cpu;
                memory += process->memory;
                netIn += process->netIn;
                netOut += process->netOut;
                diskWrite += process->diskWrite;
                if (process->host) {
                    hosted = true;
                    used = used || inUse.contains(*process->host);
                }
            }
        } else {
            for (const std::string& host : app.hosts)
                used = used || inUse.contains(host);
        }
        // Skipped before it enters `seen`, so the track of a muted app is dropped at the end of
        // the pass and unmuting starts it again with no minutes.
        if (settings.muted.contains(app.id()))
            continue;
        // The system entry gets no track of its own. Its processes are split into the known jobs,
        // each tracked under a "job:" key that can be muted separately.
        if (app.identity.kind == AppIdentity::Kind::system) {
            std::map<std::string, double> jobCores;
            // Most of the system's processes sleep: only those at work add to a job.
            for (const ProcessUsage* process : members)
                if (process->cpu > 0)
                    if (const SystemJob* job = SystemJob::matching(process->name))
                        jobCores[job->id] += process->cpu;
            for (const SystemJob& job : SystemJob::known()) {
                const std::string key = "job:" + job.id;
                if (settings.muted.contains(key))
                    continue;
                seen.insert(key);
                auto [entry, created] = m_tracks.try_emplace(key);
                Track& track = entry->second;
                if (created) {
                    track.name = job.name;
                    track.job = job;
                }
                // Idle jobs gain time as well, with zero CPU, so a quiet minute shows as a low one
                // in jobInsight instead of being absent.
                track.current.seconds += dt;
                auto cores = jobCores.find(job.id);
                track.current.cpuSeconds += dt * (cores == jobCores.end() ? 0 : cores->second);
            }
            continue;
        }
        seen.insert(app.id());
        auto [entry, created] = m_tracks.try_emplace(app.id());
        Track& track = entry->second;
        if (created) {
            track.name = app.identity.name;
            track.bundle = app.identity.bundlePath;
        }
        // Refreshed with each sample, unlike the name and bundle, because the hosts of an app can
        // change while its track lives on.
        track.hosted = hosted;
        Minute& minute = track.current;
        minute.seconds += dt;
        minute.cpuSeconds += dt * cpu;
        // The latest reading replaces the one before, so a closed minute holds the memory at its
        // end, while CPU and traffic are sums over time.
        minute.memory = memory;
        minute.netBytes += dt * (netIn + netOut);
        minute.diskBytes += dt * diskWrite;
        // Credits the sample's CPU time to its busiest process alone. The minute then tells which
        // process led and for how much: one that leads with 1.0 core for 30 of 60 seconds ends
        // with a share of 0.5.
        if (cpu >= BusiestProcessFloor && !members.empty()) {
            const ProcessUsage* busiest = members.front();
            for (const ProcessUsage* process : members)
                if (process->cpu > busiest->cpu)
                    busiest = process;
            auto [slot, fresh] = minute.processSeconds.try_emplace(busiest->pid);
            if (fresh)
                slot->second.name = busiest->name;
            slot->second.seconds += dt * busiest->cpu;
        }
        if (used)
            track.lastUsed = now;
    }

    // An app missing from a single sample loses its track, so the minutes of a track belong to one
    // unbroken presence. An app that quits and returns has to fill its windows anew.
    std::erase_if(m_tracks, [&seen](const auto& entry) { return !seen.contains(entry.first); });

    const int64_t minute = epoch / 60;
    // Compares for a change rather than an increase, so a clock set back closes the minute too.
    // The sample that crosses the boundary has already been added: one at second 121 counts toward
    // the minute that is closing. A long gap closes one minute, not several.
    if (minute == m_currentMinute)
        return {};
    const int64_t previous = m_currentMinute;
    m_currentMinute = minute;
    if (m_macCurrent.seconds > 0) {
        m_macMinutes.push_back(m_macCurrent.sum / m_macCurrent.seconds);
        if (m_macMinutes.size() > MaxMacMinutes)
            m_macMinutes.erase(m_macMinutes.begin(), m_macMinutes.end() - MaxMacMinutes);
    }
    m_macCurrent = {};
    // With a previous minute of 0 there is no full minute to judge yet. The tracks are left open,
    // and what they hold carries over into the minute now starting.
    if (previous == 0)
        return {};

    std::vector<Insight> out = leakInsights(snapshot, settings);
    if (auto full = diskFullInsight(snapshot, settings))
        out.push_back(std::move(*full));
    for (auto& [key, track] : m_tracks) {
        // Closed before the rules run, so that they see the minute that has just ended as the last
        // entry.
        track.minutes.push_back(track.current);
        if (track.minutes.size() > MaxTrackMinutes)
            track.minutes.erase(track.minutes.begin(), track.minutes.end() - MaxTrackMinutes);
        track.current = {};
        for (Insight& insight : trackInsights(key, track, settings, now, snapshot.memory.total))
            out.push_back(std::move(insight));
    }
    return out;
}

// Raised when under 10 GB or under 5 % is free, whichever comes first. 40 GB free of 1 TB is 4 %
// and counts; 8 GB free of 100 GB is 8 % but still counts for being under 10 GB.
std::optional<Insight> InsightEngine::diskFullInsight(const Snapshot& snapshot, const AlertSettings& settings)
{
    if (!settings.diskFullEnabled)
        return std::nullopt;
    const auto root = snapshot.disk.rootVolume();
    // Also keeps the division below from running on a volume of size zero.
    if (!root || root->total < 1)
        return std::nullopt;
    const double available = double(root->available);
    if (!(available < 10000000000.0 || available / double(root->total) < 0.05))
        return std::nullopt;
    const Date now = snapshot.date;
    if (const auto since = sinceFired(DiskFullKey, now); since && *since <= DiskFullRepeatSeconds)
        return std::nullopt;
    m_lastFired[DiskFullKey] = now;
    return makeInsight(Insight::Kind::diskFull, "system", root->name, std::nullopt, root->name + " is almost full",
        bytesText(available, true) + " free. Linux slows down and can't update when the startup disk is full.", true,
        now);
}

// Reports a server once per leak: its key stays in m_leakingServers while the snapshots show the
// leak and goes when they stop, after which a new leak can be reported, subject to the hourly
// pause.
std::vector<Insight> InsightEngine::leakInsights(const Snapshot& snapshot, const AlertSettings& settings)
{
    if (!settings.serverLeakEnabled) {
        // Forgetting the servers lets those still leaking be reported when the rule is switched on
        // again.
        m_leakingServers.clear();
        return {};
    }
    const Date now = snapshot.date;
    std::vector<Insight> out;
    std::set<std::string> current;
    for (const Project& project : snapshot.projects) {
        if (!project.leak)
            continue;
        const std::string key = "project:" + project.path;
        current.insert(key);
        // Muted and snoozed servers are passed over without being marked as reported, so a leak
        // that outlasts the mute or the snooze is raised then.
        if (m_leakingServers.contains(key) || settings.muted.contains(key))
            continue;
        if (auto snooze = settings.snoozedServers.find(project.path);
            snooze != settings.snoozedServers.end() && snooze->second > now)
            continue;
        const std::string size = sizeText(double(project.memory()), false);
        const std::string subject = project.framework ? *project.framework : project.kind ? *project.kind : "It";
        const auto ports = project.ports();
        const std::string prefix = ports.empty() ? "" : ":" + std::to_string(ports.front()) + " ";
        std::string title;
        std::string detail;
        if (project.leak->kind == ServerLeak::Kind::growing) {
            title = prefix + project.name + " is leaking memory";
            detail = subject + " grew by " + sizeText(double(project.leak->growth), false) + " in "
                + durationText(project.leak->window) + " and is now using " + size + ".";
        } else {
            title = prefix + project.name + " is using " + size;
            detail = subject + " is over the limit you set for a dev server. Restarting it usually gets the memory back.";
        }
        auto passed = applyCooldown(
            { makeInsight(Insight::Kind::leak, key, project.name, std::nullopt, title, detail, true, now) }, now);
        for (Insight& insight : passed)
            out.push_back(std::move(insight));
        // Marked even when the pause held the insight back, so the server stays quiet for the rest
        // of this leak.
        m_leakingServers.insert(key);
    }
    std::erase_if(m_leakingServers, [&current](const std::string& key) { return !current.contains(key); });
    return out;
}

// Seconds since the key last fired, or nothing when it has not, which callers take as free to
// fire. Not a pure lookup: it may move a stored date back to `now`.
std::optional<double> InsightEngine::sinceFired(const std::string& key, Date now)
{
    const auto last = m_lastFired.find(key);
    if (last == m_lastFired.end())
        return std::nullopt;
    // A date ahead of the sample's was stamped by a clock that ran ahead and was
    // set back since (in this run or before it, in the stored insights): the
    // pause counts from now, instead of lasting until the clock reaches that date.
    if (last->second > now)
        last->second = now;
    return secondsBetween(last->second, now);
}

// Stamps the insights it lets through and leaves the date of a held one alone, so a condition that
// persists comes up again after an hour instead of extending its own pause. A second insight with
// the same key in one batch is dropped, since its age is then 0.
std::vector<Insight> InsightEngine::applyCooldown(std::vector<Insight> insights, Date now)
{
    std::vector<Insight> passed;
    for (Insight& insight : insights) {
        const std::string key = cooldownKey(insight);
        if (const auto since = sinceFired(key, now); since && *since < CooldownSeconds)
            continue;
        m_lastFired[key] = now;
        passed.push_back(std::move(insight));
    }
    return passed;
}

std::vector<Insight> InsightEngine::trackInsights(const std::string& key, const Track& track,
    const AlertSettings& settings, Date now, uint64_t physicalMemory)
{
    std::vector<Insight> found;
    // A job is judged by its own rule alone; the app rules below do not apply to it.
    if (track.job) {
        if (auto insight = jobInsight(key, track, settings, now))
            found.push_back(std::move(*insight));
        return applyCooldown(std::move(found), now);
    }
    // Without a source of activations every app would look unused, the one the
    // user works in included: the rules that depend on it stay silent for
    // desktop apps and the tools they run. Tools, servers and services outside
    // any app are nothing the user can be looking at, and keep their rules.
    if (!m_activity.isAvailable() && (track.bundle || track.hosted))
        return {};
    // The counts checked here are preconditions of the rules: trafficInsight steps back 10 minutes
    // from the end without checking, and memoryInsight words its result as the last hour, which
    // takes the full 61 readings.
    const size_t count = track.minutes.size();
    if (settings.cpuEnabled && int64_t(count) >= windowMinutes(settings))
        if (auto insight = cpuInsight(key, track, settings, now))
            found.push_back(std::move(*insight));
    if (settings.memoryEnabled && count >= MaxTrackMinutes)
        if (auto insight = memoryInsight(key, track, settings, now, physicalMemory))
            found.push_back(std::move(*insight));
    if (settings.diskEnabled && count >= 10)
        if (auto insight = trafficInsight(key, track, settings, now, true))
            found.push_back(std::move(*insight));
    if (settings.networkEnabled && count >= 10)
        if (auto insight = trafficInsight(key, track, settings, now, false))
            found.push_back(std::move(*insight));
    return applyCooldown(std::move(found), now);
}

// Needs ten minutes of at least 0.5 cores each with a mean of at least 1.0, and a machine at least
// half busy on average over its last ten. Five minutes at 0.5 and five at 1.5 just pass with a
// mean of 1.0; a single minute at 0.4 fails whatever the others show.
std::optional<Insight> InsightEngine::jobInsight(const std::string& key, const Track& track,
    const AlertSettings& settings, Date now)
{
    if (!settings.cpuEnabled || track.minutes.size() < 10 || m_macMinutes.size() < 10)
        return std::nullopt;
    double total = 0;
    for (auto minute = track.minutes.end() - 10; minute != track.minutes.end(); ++minute) {
        if (!(minute->seconds > 0) || minute->cores() < 0.5)
            return std::nullopt;
        total += minute->cores();
    }
    const double mean = total / 10;
    if (mean < 1.0)
        return std::nullopt;
    double macTotal = 0;
    for (auto value = m_macMinutes.end() - 10; value != m_macMinutes.end(); ++value)
        macTotal += *value;
    if (macTotal / 10 < 0.5)
        return std::nullopt;
    return makeInsight(Insight::Kind::cpu, key, track.name, track.bundle, track.job->title,
        track.job->detail + " (" + cpuShareText(mean, settings) + " for 10 minutes.)", false, now);
}

// Looks for a background app whose load is high across the window, then picks between two
// findings: stuck, when one process holds about one core steadily, or merely busy, when the load
// is well above the app's usual.
std::optional<Insight> InsightEngine::cpuInsight(const std::string& key, const Track& track,
    const AlertSettings& settings, Date now)
{
    const int64_t n = windowMinutes(settings);
    if (int64_t(track.minutes.size()) < n)
        return std::nullopt;
    const auto window = track.minutes.end() - n;
    double total = 0;
    for (auto minute = window; minute != track.minutes.end(); ++minute)
        total += minute->cores();
    const double avg = total / double(n);
    if (avg < settings.cpuThreshold)
        return std::nullopt;
    // The average alone could come from one short burst. With a threshold of 0.8 each minute must
    // reach 0.4, and a minute without sampled time fails unless the threshold is 0.
    for (auto minute = window; minute != track.minutes.end(); ++minute) {
        if (!(minute->seconds > 0) && settings.cpuThreshold > 0)
            return std::nullopt;
        if (minute->cores() < settings.cpuThreshold / 2)
            return std::nullopt;
    }
    // The app must have been out of use for the window and five minutes more: with a 10-minute
    // window, 900 seconds. Work started just before the user switched away is thereby spared.
    if (usedWithin(track, now, double(n) * 60 + 300))
        return std::nullopt;

    struct Record {
        int32_t pid;
        std::string name;
        double share;
    };
    // The leading process of each minute with its share in cores. Minutes without one add no
    // record, so there can be fewer than n.
    std::vector<Record> records;
    for (auto minute = window; minute != track.minutes.end(); ++minute) {
        if (!(minute->seconds > 0) || minute->processSeconds.empty())
            continue;
        auto best = minute->processSeconds.begin();
        for (auto entry = minute->processSeconds.begin(); entry != minute->processSeconds.end(); ++entry)
            if (entry->second.seconds > best->second.seconds)
                best = entry;
        records.push_back({ best->first, best->second.name, best->second.seconds / minute->seconds });
    }

    // Ends an hour before now, so the load being judged does not raise the baseline it is compared
    // with.
    const std::optional<double> usual = m_history.appCPUValues
        ? m_history.appCPUValues(key, 7, now - std::chrono::seconds(3600))
        : std::nullopt;
    const std::string& app = track.name;

    // Stuck needs a leader in each minute, the same pid throughout, shares between 0.85 and 1.2
    // and a spread under 0.15. Shares of 0.95, 1.0 and 1.05 pass with a spread of 0.10; 0.9, 1.0
    // and 1.1 fail with 0.2. An app that usually takes half a core or more is not called stuck.
    bool stuck = int64_t(records.size()) == n && !records.empty();
    if (stuck) {
        double low = records.front().share;
        double high = low;
        for (const Record& record : records) {
            stuck = stuck && record.pid == records.front().pid && record.share > 0.85 && record.share < 1.2;
            low = std::min(low, record.share);
            high = std::max(high, record.share);
        }
        stuck = stuck && high - low < 0.15 && (!usual || *usual < 0.5);
    }
    if (stuck) {
        const std::string& proc = records.front().name;
        const std::string subject = proc == app ? app : proc + " in " + app;
        std::string usualPart;
        if (usual)
            usualPart = *usual < 0.05 ? " Normally it uses almost nothing."
                                      : " Normally it uses " + cpuShareText(*usual, settings) + ".";
        return makeInsight(Insight::Kind::stuck, key, app, track.bundle, subject + " may be stuck",
            "It has kept one core fully busy for " + std::to_string(n) + " min while " + app
                + " sat in the background, the pattern of a task caught in a loop." + usualPart + " Quitting " + app
                + " usually sorts it out.",
            true, now);
    }

    // A hair of tolerance: 2.7 cores against a usual 0.9 must pass although 3 × 0.9 comes out a bit above 2.7.
    if (usual && avg + 1e-9 < std::max(3 * *usual, *usual + 0.5))
        return std::nullopt;
    std::string comparison;
    // The factor is rounded to a whole number: 1.3 cores against a usual 0.3 is 4.33 and reads as
    // 4. A usual load under 0.05 would give a huge factor, so it is put in words instead.
    if (usual) {
        if (*usual < 0.05)
            comparison = ", when it usually uses almost nothing";
        else
            comparison = ", about " + wholeText(std::max(2.0, std::round(avg / std::max(*usual, 0.01)))) + "\u00d7 its usual";
    }
    std::string top;
    // Names the leader of the latest recorded minute, and leaves it out when it would repeat the
    // app's name.
    if (!records.empty() && records.back().name != app)
        top = " Most of it is " + records.back().name + ".";
    return makeInsight(Insight::Kind::cpu, key, app, track.bundle, app + " is busy in the background",
        upperFirst(cpuShareText(avg, settings)) + " for " + std::to_string(n) + " min"
            + std::string(insightwording::CPUBackgroundClause) + comparison + "." + top,
        false, now);
}

// Compares the first and last readings of the track, so it can tell a lasting climb from a peak
// that has passed: growth must reach the setting, the last reading must be within 3 % of the peak,
// and most steps must not fall.
std::optional<Insight> InsightEngine::memoryInsight(const std::string& key, const Track& track,
    const AlertSettings& settings, Date now, uint64_t physicalMemory)
{
    if (track.minutes.empty() || usedWithin(track, now, 3600))
        return std::nullopt;
    const double first = double(track.minutes.front().memory);
    const double last = double(track.minutes.back().memory);
    double peak = 0;
    for (const Minute& minute : track.minutes)
        peak = std::max(peak, double(minute.memory));
    if (!(last > first))
        return std::nullopt;
    const double growth = last - first;
    if (growth < settings.memoryGrowthGB * BytesPerGB || last < 0.97 * peak)
        return std::nullopt;
    size_t rises = 0;
    for (size_t i = 1; i < track.minutes.size(); ++i)
        if (track.minutes[i].memory >= track.minutes[i - 1].memory)
            ++rises;
    // Equal readings count as rises, since memory often stands still between steps. With 61
    // readings the integer result is 45, so 45 of the 60 steps must hold or rise.
    if (rises < track.minutes.size() * 3 / 4)
        return std::nullopt;
    if (physicalMemory == 0)
        return std::nullopt;
    // Growth in a small app is not worth an alert. On a machine with 16 GB the app must reach 1.28
    // GB to be reported and 1.92 GB to notify.
    const double fraction = last / double(physicalMemory);
    if (fraction < 0.08)
        return std::nullopt;
    return makeInsight(Insight::Kind::memory, key, track.name, track.bundle,
        track.name + std::string(insightwording::MemoryTitleSuffix),
        "Up " + sizeText(growth, false) + " in the last hour to " + sizeText(last, false) + ", "
            + wholeText(fraction * 100)
            + "% of this computer's memory, in a steady climb that usually means a leak. Quitting and reopening it "
              "gives that back.",
        fraction >= 0.12, now);
}

// One rule for both kinds of traffic, picked by `disk`. The track must hold at least 10 minutes,
// and the app must have been out of use for 15.
std::optional<Insight> InsightEngine::trafficInsight(const std::string& key, const Track& track,
    const AlertSettings& settings, Date now, bool disk)
{
    if (usedWithin(track, now, 900))
        return std::nullopt;
    double sum = 0;
    for (auto minute = track.minutes.end() - 10; minute != track.minutes.end(); ++minute)
        sum += disk ? minute->diskBytes : minute->netBytes;
    const double limit = disk ? settings.diskGB : settings.networkGB;
    if (sum < limit * BytesPerGB)
        return std::nullopt;
    const std::string amount = sizeText(sum, true);
    if (disk)
        return makeInsight(Insight::Kind::disk, key, track.name, track.bundle,
            track.name + " wrote " + amount + " in 10 min", std::string(insightwording::DiskDetail),
            sum >= limit * 5 * BytesPerGB, now);
    return makeInsight(Insight::Kind::network, key, track.name, track.bundle,
        track.name + " moved " + amount + " in 10 min", std::string(insightwording::NetworkDetail),
        sum >= limit * 5 * BytesPerGB, now);
}

// With 1.5 cores of 8, this gives "150% CPU" per core, or 19% of the whole (18.75 rounded) with
// "1.5 cores" after it. The whole-machine figure is at least 1%, and a core count below 1 is taken
// as 1 to avoid dividing by zero.
std::string InsightEngine::cpuShareText(double cores, const AlertSettings& settings)
{
    if (settings.cpuPerCore)
        return wholeText(cores * 100) + "% CPU";
    const double percent = std::max(1.0, std::round(cores / double(std::max<int64_t>(settings.coreCount, 1)) * 100));
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f", cores);
    return wholeText(percent) + "% of this computer's processing power (" + figure + " cores)";
}

} // namespace tarnel
