/*
 * Carries out what the user or the cleanup rule asks of running apps and dev servers, and tells
 * the user how it went. Requests start on the main thread; waits for servers to end run on
 * detached threads, which post their outcome back and touch the model only if its alive flag still
 * holds. Sampled snapshots drive the idle watches and the automatic cleanup, both of which keep
 * start dates between samples. Most actions end by asking the sampler for a new sample, so that
 * the lists catch up. Insights are changed in memory first and then in the history store, on its
 * own queue.
 */
#include "app/AppModel.h"

#include "base/AtomicFile.h"
#include "base/MainThread.h"
#include "base/SerialQueue.h"
#include "model/Format.h"
#include "model/Preferences.h"
#include "platform/ProcessSignal.h"
#include "projects/ProjectsReader.h"
#include "projects/ServerControl.h"
#include "projects/ServerRestart.h"
#include "projects/ServerStopCheck.h"
#include "readers/AppQuit.h"
#include "sampling/AppHistoryCsv.h"
#include "sampling/HistoryStore.h"
#include "sampling/InsightNotifications.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <locale>
#include <thread>
#include <unordered_set>

namespace tarnel {
namespace {

// Measured in cores, so 0.03 is the 3% of one core that the idle message speaks of. The message
// also says a minute, so its text must change together with these two values.
constexpr double QuietCores = 0.03;
constexpr double QuietSeconds = 60;
// A project must stay a candidate for the first span before it is stopped automatically; the
// second is how long the same path is then left alone.
constexpr double CleanupWaitSeconds = 20;
constexpr double CleanupPauseSeconds = 180;
constexpr int PaletteSize = 8;

double secondsBetween(Date earlier, Date later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

std::string portList(const std::vector<int64_t>& ports)
{
    std::vector<std::string> texts;
    texts.reserve(ports.size());
    for (int64_t port : ports)
        texts.push_back(std::to_string(port));
    return naturalList(texts);
}

std::string sizeText(double bytes)
{
    auto [number, unit] = formatBytes(bytes, false);
    return number + " " + unit;
}

std::string homeShortened(const std::string& path)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return path;
    const std::string prefix(home);
    if (path == prefix)
        return "~";
    // The slash check keeps a sibling folder from matching: with a home of /home/ab, /home/ab/site
    // becomes ~/site, while /home/abc/site comes back whole.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/')
        return "~" + path.substr(prefix.size());
    return path;
}

// A project in which only the user's own work runs: editors, REPLs, agents, shells.
std::string nothingToStop(const std::string& name)
{
    return name + " runs no server to stop: what runs in its folder is left to you.";
}

bool isCandidate(const Project& project)
{
    // An orphan counts only when its cleanup flag is set as well, and protection overrides both
    // reasons. Without server processes there would be nothing to signal.
    return (project.isIdleServer || (project.orphan && project.orphanCleanup)) && !project.isProtected
        && !project.serverProcesses().empty();
}

std::string joined(const std::vector<std::string>& sentences)
{
    std::string text;
    for (const auto& sentence : sentences) {
        if (!text.empty())
            text += ' ';
        text += sentence;
    }
    return text;
}

} // namespace

// ---- Idle watches ----

void AppModel::watchForIdle(const std::string& appID)
{
    auto watches = idleWatches();
    // An empty date means the app has not been seen quiet yet. Watching an app again therefore
    // restarts its quiet minute.
    watches[appID] = std::nullopt;
    m_idleWatches.set(std::move(watches));
}

void AppModel::cancelIdleWatch(const std::string& appID)
{
    auto watches = idleWatches();
    watches.erase(appID);
    m_idleWatches.set(std::move(watches));
}

void AppModel::checkIdleWatches()
{
    // Quiet time is measured between sample dates, not by the clock at the moment of the check.
    const Date current = latest().date;
    // The loop runs over a copy, because notifyIdle and the branches below replace the stored map
    // while it is being walked.
    const auto watches = idleWatches();
    for (const auto& [id, since] : watches) {
        const AppUsage* app = nullptr;
        for (const AppUsage& candidate : latest().apps) {
            if (candidate.identity.id == id) {
                app = &candidate;
                break;
            }
        }
        if (!app) {
            notifyIdle(id, std::nullopt, true);
            continue;
        }
        // One busy sample wipes the quiet start, so the minute has to be unbroken. The map is
        // written only if there was a start to wipe.
        if (app->cpu >= QuietCores) {
            if (since) {
                auto next = idleWatches();
                next[id] = std::nullopt;
                m_idleWatches.set(std::move(next));
            }
            continue;
        }
        if (!since) {
            // Read afresh rather than taken from the loop's copy, which may still hold watches
            // that an earlier round has ended; writing that copy back would revive them.
            auto next = idleWatches();
            next[id] = current;
            m_idleWatches.set(std::move(next));
        } else if (secondsBetween(*since, current) >= QuietSeconds) {
            // With quiet samples at 0, 30 and 60 seconds the notice goes out at 60. Had the one at
            // 30 been busy, a quiet sample at 60 would only start a new minute.
            notifyIdle(id, app->identity.name, false);
        }
    }
}

void AppModel::notifyIdle(const std::string& appID, const std::optional<std::string>& name, bool quit)
{
    // The watch ends before anything is posted, so each request is answered once. The remembered
    // names are a separate map, so the lookup below still works.
    cancelIdleWatch(appID);
    std::string shown;
    if (name) {
        shown = *name;
    } else if (auto known = m_watchedAppNames.find(appID); known != m_watchedAppNames.end()) {
        shown = known->second;
    } else {
        shown = "The app";
    }
    Insight insight;
    insight.id = Uuid::random();
    insight.date = now();
    insight.kind = Insight::Kind::idle;
    insight.appID = appID;
    insight.appName = shown;
    insight.title = shown + (quit ? " has quit" : " has gone quiet");
    insight.detail = quit ? "It was running when you asked to be told."
                          : "Its CPU use has stayed under 3% for a minute, so whatever it was doing is probably done.";
    insight.notifies = false;
    auto list = insights();
    // The newest insight goes to the front of the list.
    list.insert(list.begin(), insight);
    setInsights(std::move(list));
    // The user asked for this one: it is posted whatever the alert setting says.
    postInsight(insight);
}

// ---- Quit, stop and restart ----

void AppModel::performQuit(bool force)
{
    if (!quitRequest())
        return;
    // Copied before the request is cleared, since each branch below reads its project, app or
    // process from it.
    const QuitRequest request = *quitRequest();
    setQuitRequest(std::nullopt);

    const int signal = force ? SIGKILL : SIGTERM;
    // The app and single-process branches fill these in and fall through to the shared ending. A
    // project stop that got its signals out, and the idle servers, return early because their
    // result comes later.
    std::optional<std::string> failure;
    std::string success;
    bool healthRerun = true;

    if (const auto* c = std::get_if<QuitRequest::App>(&request.what)) {
        const AppUsage& app = c->app;
        // Every signal is pinned to the start time the app's row was read with.
        const SampledStartTicks sampledStart = [app](int32_t pid) -> std::optional<uint64_t> {
            // Gives no start for a pid outside the row or one whose start was not read (0). The
            // app is captured by value because the delayed quit below uses this function after
            // performQuit has returned.
            for (const ProcessUsage& process : app.processes)
                if (process.pid == pid && process.startTicks != 0)
                    return process.startTicks;
            return std::nullopt;
        };
        std::set<int32_t> pids;
        for (const ProcessUsage& process : app.processes)
            pids.insert(process.pid);
        // A polite quit first asks the app's windows to close, as their close buttons would, so
        // that an editor can ask to save. An app that closed its windows and still runs (one
        // that lives on in the status area) gets the signal after a while; one that still shows
        // a window is asking its user something and is left to it.
        if (!force && app.identity.kind != AppIdentity::Kind::system && m_closeWindows(pids) > 0) {
            after(QuitWindowsSeconds, [this, app, pids, sampledStart] {
                if (m_countWindows(pids) == 0)
                    quitApp(app, false, sampledStart);
            });
        } else {
            failure = quitApp(app, force, sampledStart);
        }
        success = app.identity.name + " quit. " + sizeText(double(app.memory)) + " is free.";
    } else if (const auto* c = std::get_if<QuitRequest::Process>(&request.what)) {
        const ProcessUsage& process = c->process;
        // A process without a known start cannot be told from a successor on its pid.
        const int error = process.startTicks == 0 ? ESRCH : signalProcess(process.pid, process.startTicks, signal);
        if (error != 0)
            failure = quitFailureMessage(error, process.name);
        success = process.name + " quit.";
        // Ending a single process leaves the health issues as they are; they are not run through
        // the stabilizer again.
        healthRerun = false;
    } else if (const auto* c = std::get_if<QuitRequest::ProjectStop>(&request.what)) {
        const auto targets = ServerControl::serverTargets(c->project);
        auto keepers = ServerControl::serverKeepers(c->project);
        // A project without servers gets the explanation as its failure and no signal is sent. The
        // tarnel:: prefix is needed because the member functions of the same name hide the free
        // one.
        failure = c->project.serverProcesses().empty() ? std::optional(nothingToStop(c->project.name))
                                                       : tarnel::stopProject(c->project, force);
        if (!failure) {
            const auto ports = ServerControl::serverPorts(c->project);
            reportStop(c->project.name, targets, std::move(keepers), ports,
                ports.empty() ? c->project.name + " stopped."
                              : c->project.name + " stopped. " + (ports.size() == 1 ? "Port " : "Ports ")
                        + portList(ports) + (ports.size() == 1 ? " is free." : " are free."));
            // The last assessment goes through the stabilizer again right after the suppression,
            // so the issue list changes now instead of waiting for the next sample.
            m_stabilizer.suppressIdleServers(now());
            setHealthIssues(m_stabilizer.stabilize(m_lastAssessment, now()));
            return;
        }
    } else if (const auto* c = std::get_if<QuitRequest::ProjectProcessStop>(&request.what)) {
        // The single target pairs the pid with its start ticks, so the stop is tied to the process
        // that was sampled and not just to a number.
        failure = ServerControl::stop({ { c->process.pid, c->process.startTicks } }, c->process.name, force,
            ServerControl::graceSeconds(m_preferences->defaults()));
        success = c->process.ports.empty()
            ? c->process.name + " stopped."
            : c->process.name + " stopped. Port " + portList(c->process.ports) + " is free.";
    } else if (const auto* c = std::get_if<QuitRequest::IdleServers>(&request.what)) {
        // Counted once they are really gone, not when the signals went out;
        // failures are reported.
        showToast("Stopping " + countText(int64_t(c->projects.size()), "idle dev server", "idle dev servers") + "\u2026");
        stopServers(c->projects, [this](const std::vector<Project>&, const ServerControl::CleanupReport& report) {
            const int64_t stopped = report.stopped;
            // Zero is announced only if nothing failed either. With two stopped and one failure,
            // both the toast and the error appear; with none stopped and one failure, only the
            // error does.
            if (stopped > 0 || report.failures.empty())
                showToast(std::to_string(stopped)
                    + (stopped == 1 ? " idle dev server stopped." : " idle dev servers stopped."));
            if (!report.failures.empty())
                fail(QuitErrorTitle, joined(report.failures));
            if (stopped > 0) {
                m_stabilizer.suppressIdleServers(now());
                setHealthIssues(m_stabilizer.stabilize(m_lastAssessment, now()));
            }
            m_sampler->sampleNow();
        }, {}, force);
        return;
    }

    if (failure) {
        setErrorMessage(*failure);
    } else {
        showToast(success);
        if (healthRerun) {
            const Date current = now();
            // Only an app quit or the stop of one project process gets this far: the first is
            // suppressed by app id, the second through the idle servers.
            if (const auto* c = std::get_if<QuitRequest::App>(&request.what))
                m_stabilizer.suppressApp(current, c->app.identity.id);
            else
                m_stabilizer.suppressIdleServers(current);
            setHealthIssues(m_stabilizer.stabilize(m_lastAssessment, current));
        }
    }
    m_sampler->sampleNow();
}

// Stops a project directly, without a pending quit request and without force. Unlike the same
// choice in performQuit, it leaves the health issues alone.
void AppModel::stopProject(const Project& project)
{
    // Taken before the first signal: once a server is gone its children can't be found as its own.
    const auto targets = ServerControl::serverTargets(project);
    auto keepers = ServerControl::serverKeepers(project);
    if (project.serverProcesses().empty()) {
        fail(QuitErrorTitle, nothingToStop(project.name));
        return;
    }
    if (auto failure = tarnel::stopProject(project, false)) {
        fail(QuitErrorTitle, *failure);
        m_sampler->sampleNow();
        return;
    }
    // The ports come from the project as it was sampled, so they are still known after the signals
    // went out. One port 3000 gives "Port 3000 is free."; with no ports that sentence is left out.
    const auto ports = ServerControl::serverPorts(project);
    reportStop(project.name, targets, std::move(keepers), ports,
        ports.empty() ? project.name + " stopped."
                      : project.name + " stopped. " + (ports.size() == 1 ? "Port " : "Ports ") + portList(ports)
                + (ports.size() == 1 ? " is free." : " are free."));
}

void AppModel::reportStop(const std::string& name, ServerControl::TargetMap targets, ServerControl::TargetMap keepers,
    std::vector<int64_t> ports, std::string success)
{
    // The signals are out; whether the servers really went is known only once
    // their trees have ended and their ports closed, which is waited for off the
    // main thread.
    showToast("Stopping " + name + "\u2026");
    m_sampler->sampleNow();
    // The thread carries this weak flag and its own copy of the main-thread poster, so it does not
    // read the model while waiting. Only the posted function does, after checking the flag.
    std::weak_ptr<bool> alive = m_alive;
    // Worked out here, before the thread starts, because it reads the preferences through the
    // model.
    const auto wait = ServerControl::stopWait(ServerControl::graceSeconds(m_preferences->defaults()));
    std::thread([this, alive, name, targets = std::move(targets), keepers = std::move(keepers),
                    ports = std::move(ports), success = std::move(success), wait, toMain = m_toMain] {
        const auto check = ServerControl::awaitStopped(targets, ports, wait, keepers);
        toMain([this, alive, name, check, success] {
            // An expired flag and one set to false both mean the model is gone; the result is then
            // dropped.
            if (auto flag = alive.lock(); !flag || !*flag)
                return;
            if (auto left = ServerControl::stillRunningText(name, check))
                fail(QuitErrorTitle, *left);
            else
                showToast(success);
            m_sampler->sampleNow();
        });
    }).detach();
}

void AppModel::stopProject(const std::string& path)
{
    for (const Project& project : latest().projects) {
        if (project.path == path) {
            // The copy keeps the project valid through the stop, whatever happens to the snapshot
            // the reference points into. A path that is not listed does nothing.
            const Project copy = project;
            stopProject(copy);
            return;
        }
    }
}

void AppModel::restartProject(const Project& project)
{
    // How to start the servers again is worked out before restart is called. If that fails, the
    // method ends here with the reason, and no restart is counted.
    ServerControl::LaunchResult launch = ServerControl::launch(project);
    if (launch.error) {
        if (launch.error->kind == ServerControl::RestartError::Kind::unreadable)
            fail(RestartErrorTitle,
                "Tarnel couldn't read how " + launch.error->name
                    + " was started, so it can't start it again. Stop it here and start it from its Terminal tab.");
        else if (launch.error->kind == ServerControl::RestartError::Kind::notReproducible)
            fail(RestartErrorTitle, ServerControl::notReproducibleText(*launch.error));
        else
            fail(RestartErrorTitle, project.name + "'s folder is gone, so there is nothing to start again.");
        return;
    }
    showToast("Restarting " + project.name + "\u2026");
    std::weak_ptr<bool> alive = m_alive;
    // Counted up before the restart begins and down in its callback. The callback skips the
    // decrement when the model is gone, since the counter went with it.
    ++m_restartsRunning;
    ServerControl::restart(project, std::move(launch.launches), ServerControl::serverPorts(project),
        [this, alive, name = project.name](ServerControl::RestartOutcome outcome) {
            if (auto flag = alive.lock(); !flag || !*flag)
                return;
            --m_restartsRunning;
            if (outcome.failed()) {
                std::string message = name + " stopped but couldn't be started again.";
                // The first log path is read only when there are log lines, so an outcome with a
                // tail must also carry a path. Likewise, a success without log paths must name
                // what respawned the server.
                if (!outcome.logTail.empty()) {
                    message += " The last lines of " + homeShortened(outcome.logPaths.front()) + ":";
                    for (const auto& line : outcome.logTail)
                        message += "\n" + line;
                }
                fail(RestartErrorTitle, message);
            } else if (outcome.logPaths.empty()) {
                // Started again by what in its own job keeps it running: its output stays where it was.
                showToast(name + " restarted: " + outcome.respawnedBy.front() + " started it again.");
            } else {
                const std::string path = homeShortened(outcome.logPaths.front());
                showToast(name + " restarted. Its output is in " + path + ".");
            }
            m_sampler->sampleNow();
        });
}

// Gives a port a color slot and remembers it, so the color stays put while the port is in use. If
// 3000 and 5173 hold slots 0 and 1 and 3000 closes, a new 8080 takes 0 while 5173 keeps 1.
int AppModel::portColorIndex(int64_t port)
{
    if (auto found = m_portColorIndexes.find(port); found != m_portColorIndexes.end())
        return found->second;
    std::set<int64_t> running;
    for (const Project& project : latest().projects)
        for (int64_t listening : project.ports())
            running.insert(listening);
    // Slots of closed ports are released only when an unknown port asks for one; a lookup of a
    // known port changes nothing.
    std::erase_if(m_portColorIndexes, [&](const auto& entry) { return !running.contains(entry.first); });
    std::set<int> used;
    for (const auto& [known, index] : m_portColorIndexes)
        used.insert(index);
    int index = -1;
    for (int i = 0; i < PaletteSize; ++i) {
        if (!used.contains(i)) {
            index = i;
            break;
        }
    }
    // With all eight slots taken, the port number picks one to share: 5173 gives 5. Adding the
    // palette size before the second remainder keeps the index from going negative.
    if (index < 0)
        index = static_cast<int>(((port % PaletteSize) + PaletteSize) % PaletteSize);
    m_portColorIndexes[port] = index;
    return index;
}

std::vector<Project> AppModel::cleanupCandidates() const
{
    std::vector<Project> candidates;
    for (const Project& project : snapshot().projects)
        if (isCandidate(project))
            candidates.push_back(project);
    return candidates;
}

// ---- Automatic cleanup ----

void AppModel::autoCleanup(const Snapshot& snapshot)
{
    const Date current = snapshot.date;
    // Clearing the first-seen dates makes each project wait in full again once cleanup is back on
    // and the app data is fresh. The dates of past stops are kept.
    if (m_preferences->serverCleanup() != CleanupMode::automatic || !snapshot.appsFresh) {
        m_cleanupFirstSeen.clear();
        return;
    }
    std::vector<const Project*> candidates;
    // Projects with a leak are left out here, though cleanupCandidates still lists them.
    for (const Project& project : snapshot.projects)
        if (isCandidate(project) && !project.leak)
            candidates.push_back(&project);
    // A project that stops being a candidate loses its first-seen date, so the wait counts only an
    // unbroken stretch.
    std::erase_if(m_cleanupFirstSeen, [&](const auto& entry) {
        return std::none_of(candidates.begin(), candidates.end(),
            [&](const Project* project) { return project->path == entry.first; });
    });

    std::vector<const Project*> due;
    for (const Project* project : candidates) {
        // try_emplace keeps a date that is already there. A project first seen at 0 seconds is
        // passed over at 10 and is due at 20.
        const Date firstSeen = m_cleanupFirstSeen.try_emplace(project->path, current).first->second;
        if (secondsBetween(firstSeen, current) < CleanupWaitSeconds)
            continue;
        // The limit itself still counts as paused: after an attempt at 0 seconds the path is
        // skipped at 180 and can be due at 181.
        if (auto stopped = m_cleanupStopped.find(project->path);
            stopped != m_cleanupStopped.end() && secondsBetween(stopped->second, current) <= CleanupPauseSeconds)
            continue;
        due.push_back(project);
    }
    if (due.empty())
        return;

    // Only servers that are really gone are named and counted; the ones that
    // could not be stopped are reported in the alert.
    std::vector<Project> stopping;
    for (const Project* project : due) {
        // Noted before the outcome is known, so samples that arrive during the stop don't start
        // another one, and a failed attempt waits out the pause too.
        m_cleanupStopped[project->path] = current;
        // Copied because the due pointers lead into the caller's snapshot, which the background
        // stop may outlive.
        stopping.push_back(*project);
    }
    stopServers(std::move(stopping), [this](const std::vector<Project>& projects, const ServerControl::CleanupReport& report) {
        std::vector<std::string> names;
        uint64_t freed = 0;
        // The indexes refer to the list given to stopServers, which hands the same list back; its
        // order must not change on the way.
        for (std::size_t index : report.stoppedIndexes) {
            names.push_back(projects[index].name);
            freed += projects[index].serverMemory();
        }
        if (!names.empty()) {
            const std::string text = "Stopped " + naturalList(names) + " to free " + sizeText(double(freed)) + ".";
            showToast(text);
            // The toast appears either way; the system notification also needs the alert setting
            // and a poster.
            if (m_preferences->notifyAlerts() && m_poster) {
                const int64_t count = static_cast<int64_t>(names.size());
                const std::string title = "Cleaned up " + countText(count, "dev server", "dev servers");
                notifications::postNotification(*m_poster, title, text, Pane::projects);
            }
        }
        if (!report.failures.empty())
            fail(QuitErrorTitle, joined(report.failures));
        m_sampler->sampleNow();
    });
}

void AppModel::stopServers(std::vector<Project> projects,
    std::function<void(const std::vector<Project>&, const ServerControl::CleanupReport&)> done,
    ServerControl::StopFunction stop, bool force)
{
    // Read on the calling thread, so the worker needs nothing from the model.
    const double grace = ServerControl::graceSeconds(m_preferences->defaults());
    std::weak_ptr<bool> alive = m_alive;
    // The wait lasts up to the grace period and a second: never on the main thread.
    std::thread([alive, grace, force, projects = std::move(projects), done = std::move(done), stop = std::move(stop),
                    toMain = m_toMain]() mutable {
        auto report = ServerControl::stopCandidates(projects, grace, stop, force);
        // The list is moved on only after stopCandidates has finished with it. These moves out of
        // the captures are why the thread's function is mutable.
        toMain([alive, projects = std::move(projects), done = std::move(done), report = std::move(report)] {
            if (auto flag = alive.lock(); !flag || !*flag)
                return;
            done(projects, report);
        });
    }).detach();
}

// ---- Insight list upkeep ----

void AppModel::deleteStoredInsights(const std::vector<Uuid>& ids)
{
    if (!m_history->isConnected() || ids.empty())
        return;
    // On the history queue: the store's writer takes its lock around each statement
    // and waits for another program that holds the file, seconds at worst.
    m_historyQueue->async([store = m_history, ids] {
        for (const Uuid& id : ids)
            store->execute("DELETE FROM insights WHERE id = ?", { SqlValue(id.text()) });
    });
}

void AppModel::insightHousekeeping(const std::set<std::string>& liveKeys, bool projectsScanned)
{
    // Collects insights about ongoing trouble whose app, project or other key is no longer live.
    // Other kinds, such as idle, record something that happened and stay, as do those for the
    // system and for jobs.
    std::unordered_set<Uuid> stale;
    for (const Insight& insight : insights()) {
        const bool running = insight.kind == Insight::Kind::cpu || insight.kind == Insight::Kind::stuck
            || insight.kind == Insight::Kind::memory || insight.kind == Insight::Kind::leak;
        // The first samples after the start come before the first projects scan has ended:
        // a server's leak, loaded from the file, is not gone because they list no projects.
        if (!running || insight.appID == "system" || insight.appID.starts_with("job:")
            || liveKeys.contains(insight.appID) || (!projectsScanned && insight.appID.starts_with("project:")))
            continue;
        stale.insert(insight.id);
    }
    if (stale.empty())
        return;
    std::vector<Insight> kept;
    for (const Insight& insight : insights())
        if (!stale.contains(insight.id))
            kept.push_back(insight);
    setInsights(std::move(kept));
    deleteStoredInsights({ stale.begin(), stale.end() });
}

void AppModel::dismissInsight(const Insight& insight)
{
    std::vector<Insight> kept;
    std::vector<Uuid> removed;
    for (const Insight& listed : insights()) {
        // Matches by app and kind, not by id, so one dismissal also removes older entries about
        // the same trouble.
        if (listed.appID == insight.appID && listed.kind == insight.kind)
            removed.push_back(listed.id);
        else
            kept.push_back(listed);
    }
    if (removed.empty())
        return;
    setInsights(std::move(kept));
    deleteStoredInsights(removed);
}

void AppModel::saveAppHistory(const std::string& appID, HistoryRange range, std::filesystem::path target,
    std::function<void(const std::optional<std::string>&)> done)
{
    // Both ways of saving answer through this wrapper, which brings the result back to the main
    // thread. An empty failure means the file was written.
    auto answer = [done = std::move(done)](const std::optional<std::string>& failure) {
        postToMain([done, failure] { done(failure); });
    };
    if (range == HistoryRange::live) {
        // The live series are read and turned into text on the calling thread, while the capture
        // is built; the queue only writes the file.
        const AppHistorySeries series { recentSeries(appID, Metric::cpu), recentSeries(appID, Metric::memory),
            recentSeries(appID, Metric::battery), recentSeries(appID, Metric::disk), recentSeries(appID, Metric::network),
            recentSeries(appID, Metric::gpu) };
        historyQueue().async([target = std::move(target), text = appHistoryCsv(series), answer] {
            const std::error_code error = writeFileAtomically(target, text);
            answer(error ? std::optional<std::string>(error.message()) : std::nullopt);
        });
        return;
    }
    const Date end = currentDate();
    // The span is turned from fractional seconds into the clock's own ticks, so that the start is
    // a date of the same type as the end.
    const Date start = end - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(historyRangeSpan(range)));
    // The store is captured as a plain pointer, so it must outlive the queued export. Reading the
    // stored range happens on the queue, away from the caller.
    historyQueue().async([store = &history(), appID, start, end, target = std::move(target), answer] {
        answer(exportAppHistory(*store, appID, start, end, target));
    });
}

} // namespace tarnel
