#pragma once

#include "app/AudioApp.h"
#include "app/AudioMixer.h"
#include "app/HistoryFigures.h"
#include "app/LiveSeries.h"
#include "app/MenuBarValues.h"
#include "base/Observed.h"
#include "app/QuitRequest.h"
#include "app/SampleSource.h"
#include "base/Signal.h"
#include "logs/LogTarget.h"
#include "model/Date.h"
#include "model/HistoryRange.h"
#include "model/Insight.h"
#include "model/Metric.h"
#include "model/Pane.h"
#include "model/Snapshot.h"
#include "projects/ServerControl.h"
#include "projects/ServerStopCheck.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HealthStabilizer.h"
#include "sampling/HealthStatus.h"
#include "sampling/MenuBarAuto.h"
#include "storage/StorageModel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class CloudDrives;

class ActivityTracker;
class PulseAudio;
class HistoryStore;
class NotificationPoster;
class Preferences;
class SerialQueue;

// The one model through which the program sees the machine: the sampler's
// samples arrive here, every screen reads its fields, and user commands come
// back through it. Main thread only: work done elsewhere (the sampler's queue,
// the history queue) hands its result back to the main thread before it
// touches the model.
//
// Observed fields have a getter, a setter and a changed() signal. A setter
// notifies only when the value differs, except for the fields whose type has
// no equality (snapshot, historyFigures, quitRequest, microphoneApps,
// steadyApps), which notify on every assignment.
class AppModel {
public:
    // One app's figures in one entry of the recent-apps ring.
    using Figures = AppFigures;

    // What the model takes from the running program; tests hand their own.
    struct Environment {
        std::unique_ptr<SampleSource> sampler; // the real sampler when empty
        HistoryStore* history = nullptr;        // the shared store when null
        Preferences* preferences = nullptr;     // the shared settings when null
        ActivityTracker* activity = nullptr;    // the shared tracker when null
        std::shared_ptr<NotificationPoster> poster; // none: nothing is posted until setPoster()
        // The sound server connection and the per-app volume mixer over it; made over the
        // default server and the settings' defaults when the model starts, if none is given.
        std::shared_ptr<PulseAudio> sound;
        std::unique_ptr<AudioMixer> mixer;
        std::function<Date()> now;              // the wall clock when empty
        // Runs work on the main thread `seconds` from now; a timer thread that
        // posts to the main thread when empty.
        std::function<void(double seconds, std::function<void()>)> afterOnMain;
        // Hands work to the main thread; postToMain when empty.
        std::function<void(std::function<void()>)> toMain;
        // The docker executable, looked up on every call; the standard places when empty.
        std::function<std::optional<std::string>()> findDocker;
        // The desktop entry of the application in front; none when empty.
        std::function<std::optional<std::string>()> frontmostBundlePath;
        // Whether a settings window is on screen; never when empty.
        std::function<bool()> settingsWindowVisible;
        // The windows of some processes: asked to close before a polite quit signals anything,
        // and counted again after the wait. The X display's when empty.
        std::function<int(const std::set<int32_t>& pids)> closeWindows;
        std::function<int(const std::set<int32_t>& pids)> countWindows;
        // This program's own desktop entry, never blamed by the health verdict.
        std::optional<std::string> ownBundlePath;
        // The storage explorer's model; one over the running system when empty.
        std::unique_ptr<StorageModel> storage;
    };

    // The one model of the process, created on first use over the running
    // system and never released.
    static AppModel& shared();

    AppModel();
    explicit AppModel(Environment environment);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The storage explorer's model, made at start-up and kept for the life of the model.
    StorageModel& storage() { return *m_storage; }
    // The storage explorer's cloud accounts, over the keyring and the services' hosts.
    CloudDrives& cloud() { return *m_cloud; }
    // Files and folders the user opened with the app: the disk pane's space lens
    // shows the first folder. The shell calls this after raising the main window.
    void openFolders(const std::vector<std::string>& paths);

    // ---- Observed fields ----
    const Snapshot& snapshot() const { return m_snapshot.get(); }
    void setSnapshot(Snapshot value)
    {
        keepLatest();
        m_snapshot.set(std::move(value));
    }
    Signal<>& snapshotChanged() { return m_snapshot.changed(); }

    bool hasData() const { return m_hasData.get(); }
    void setHasData(bool value) { m_hasData.set(value); }
    Signal<>& hasDataChanged() { return m_hasData.changed(); }

    const MenuBarValues& menuBarValues() const { return m_menuBarValues.get(); }
    void setMenuBarValues(MenuBarValues value) { m_menuBarValues.set(std::move(value)); }
    Signal<>& menuBarValuesChanged() { return m_menuBarValues.changed(); }

    int64_t revision() const { return m_revision.get(); }
    void setRevision(int64_t value) { m_revision.set(value); }
    Signal<>& revisionChanged() { return m_revision.changed(); }

    const HistoryFigures& historyFigures() const { return m_historyFigures.get(); }
    void setHistoryFigures(HistoryFigures value) { m_historyFigures.set(std::move(value)); }
    Signal<>& historyFiguresChanged() { return m_historyFigures.changed(); }

    const std::vector<Insight>& insights() const { return m_insights.get(); }
    void setInsights(std::vector<Insight> value) { m_insights.set(std::move(value)); }
    Signal<>& insightsChanged() { return m_insights.changed(); }

    const std::vector<AudioApp>& audioApps() const { return m_audioApps.get(); }
    void setAudioApps(std::vector<AudioApp> value) { m_audioApps.set(std::move(value)); }
    Signal<>& audioAppsChanged() { return m_audioApps.changed(); }

    const std::vector<AppUsage>& microphoneApps() const { return m_microphoneApps.get(); }
    void setMicrophoneApps(std::vector<AppUsage> value) { m_microphoneApps.set(std::move(value)); }
    Signal<>& microphoneAppsChanged() { return m_microphoneApps.changed(); }

    const std::set<std::string>& editingAudioApps() const { return m_editingAudioApps.get(); }
    void setEditingAudioApps(std::set<std::string> value) { m_editingAudioApps.set(std::move(value)); }
    Signal<>& editingAudioAppsChanged() { return m_editingAudioApps.changed(); }

    const std::optional<std::string>& mixerMessage() const { return m_mixerMessage.get(); }
    void setMixerMessage(std::optional<std::string> value) { m_mixerMessage.set(std::move(value)); }
    Signal<>& mixerMessageChanged() { return m_mixerMessage.changed(); }

    bool dockerInstalled() const { return m_dockerInstalled.get(); }
    void setDockerInstalled(bool value) { m_dockerInstalled.set(value); }
    Signal<>& dockerInstalledChanged() { return m_dockerInstalled.changed(); }

    // The visibility handling runs after a change of either tab.
    Pane selectedTab() const { return m_selectedTab.get(); }
    void setSelectedTab(Pane value);
    Signal<>& selectedTabChanged() { return m_selectedTab.changed(); }

    Pane panelTab() const { return m_panelTab.get(); }
    void setPanelTab(Pane value);
    Signal<>& panelTabChanged() { return m_panelTab.changed(); }

    const std::optional<std::string>& inspectedAppID() const { return m_inspectedAppID.get(); }
    // The sampler is told: an inspector lists the app's processes.
    void setInspectedAppID(std::optional<std::string> value)
    {
        if (m_inspectedAppID.set(std::move(value)) && m_sampler)
            settingsChanged();
    }
    Signal<>& inspectedAppIDChanged() { return m_inspectedAppID.changed(); }

    bool showWelcome() const { return m_showWelcome.get(); }
    void setShowWelcome(bool value) { m_showWelcome.set(value); }
    Signal<>& showWelcomeChanged() { return m_showWelcome.changed(); }

    // App id → the date since which it is quiet (none: busy, or not yet seen).
    const std::map<std::string, std::optional<Date>>& idleWatches() const { return m_idleWatches.get(); }
    void setIdleWatches(std::map<std::string, std::optional<Date>> value) { m_idleWatches.set(std::move(value)); }
    Signal<>& idleWatchesChanged() { return m_idleWatches.changed(); }

    const std::optional<QuitRequest>& quitRequest() const { return m_quitRequest.get(); }
    void setQuitRequest(std::optional<QuitRequest> value) { m_quitRequest.set(std::move(value)); }
    Signal<>& quitRequestChanged() { return m_quitRequest.changed(); }

    const std::optional<Project>& restartRequest() const { return m_restartRequest.get(); }
    void setRestartRequest(std::optional<Project> value) { m_restartRequest.set(std::move(value)); }
    Signal<>& restartRequestChanged() { return m_restartRequest.changed(); }

    bool showCleanup() const { return m_showCleanup.get(); }
    void setShowCleanup(bool value) { m_showCleanup.set(value); }
    Signal<>& showCleanupChanged() { return m_showCleanup.changed(); }

    // The error alert shows while a message is present; dismissing it clears
    // the message and puts the title back to "Couldn't Quit".
    const std::optional<std::string>& errorMessage() const { return m_errorMessage.get(); }
    void setErrorMessage(std::optional<std::string> value) { m_errorMessage.set(std::move(value)); }
    Signal<>& errorMessageChanged() { return m_errorMessage.changed(); }

    const std::string& errorTitle() const { return m_errorTitle.get(); }
    void setErrorTitle(std::string value) { m_errorTitle.set(std::move(value)); }
    Signal<>& errorTitleChanged() { return m_errorTitle.changed(); }
    void dismissError();

    const std::optional<std::string>& toast() const { return m_toast.get(); }
    bool setToast(std::optional<std::string> value) { return m_toast.set(std::move(value)); }
    // Whether the toast shown tells of something that failed rather than confirms.
    bool toastIsProblem() const { return m_toastIsProblem; }
    Signal<>& toastChanged() { return m_toast.changed(); }

    // windowVisible and panelVisible run the visibility handling after every
    // assignment; windowOccluded only after a change.
    bool windowVisible() const { return m_windowVisible.get(); }
    void setWindowVisible(bool value);
    Signal<>& windowVisibleChanged() { return m_windowVisible.changed(); }

    bool windowOccluded() const { return m_windowOccluded.get(); }
    void setWindowOccluded(bool value);
    Signal<>& windowOccludedChanged() { return m_windowOccluded.changed(); }

    bool panelVisible() const { return m_panelVisible.get(); }
    void setPanelVisible(bool value);
    Signal<>& panelVisibleChanged() { return m_panelVisible.changed(); }

    const std::vector<HealthStatus>& healthIssues() const { return m_healthIssues.get(); }
    void setHealthIssues(std::vector<HealthStatus> value) { m_healthIssues.set(std::move(value)); }
    Signal<>& healthIssuesChanged() { return m_healthIssues.changed(); }

    const std::vector<AppUsage>& steadyApps() const { return m_steadyApps.get(); }
    void setSteadyApps(std::vector<AppUsage> value) { m_steadyApps.set(std::move(value)); }
    Signal<>& steadyAppsChanged() { return m_steadyApps.changed(); }

    // ---- Plain state ----
    // The newest sample; once published it is the shown snapshot itself, not a copy of it.
    const Snapshot& latest() const { return m_latestShown ? m_snapshot.get() : m_latest; }
    const std::map<LiveKey, std::vector<SeriesPoint>>& live() const { return m_live; }
    const std::vector<RecentApps>& recentApps() const { return m_recentApps; }
    SampleSource& sampler() { return *m_sampler; }
    // When each app was last in front, and the app of each process of the latest full
    // sample, which tells the focused window's app.
    ActivityTracker& activityTracker() { return *m_activity; }
    const AppsByPid& appsByPid() const { return m_appsByPid; }
    // None until the model has started (or a mixer was given).
    AudioMixer* mixer() { return m_mixer.get(); }
    PulseAudio* sound() { return m_sound.get(); }
    bool started() const { return m_started; }
    Date lastHistoryRefresh() const { return m_lastHistoryRefresh; }
    Date lastAudioRefresh() const { return m_lastAudioRefresh; }
    SerialQueue& historyQueue() { return *m_historyQueue; }
    MenuBarAuto& menuBarAuto() { return m_menuBarAuto; }
    HealthStabilizer& stabilizer() { return m_stabilizer; }
    const std::vector<HealthStatus>& lastAssessment() const { return m_lastAssessment; }
    const std::map<int64_t, int>& portColorIndexes() const { return m_portColorIndexes; }
    const std::map<std::string, Date>& cleanupFirstSeen() const { return m_cleanupFirstSeen; }
    const std::map<std::string, Date>& cleanupStopped() const { return m_cleanupStopped; }
    // App id → its last seen name, for the watched apps.
    const std::map<std::string, std::string>& watchedAppNames() const { return m_watchedAppNames; }
    Preferences& preferences() { return *m_preferences; }
    HistoryStore& history() { return *m_history; }

    // Set by the program's shell: opens (or raises) the main window, opens
    // the settings window.
    std::function<void()> openMainWindow;
    std::function<void()> openSettingsWindow;
    // Opens (or raises) the log window of a target: every "Show Logs" calls it.
    std::function<void(const LogTarget&)> openLogs;
    // Whether the main window opens at launch; decided at launch, consumed once.
    bool openWindowAtLaunch = true;
    // The process activity held while live figures show; nothing to hold on
    // this system, so it only records whether one would be held.
    bool activity = false;

    // Whether a settings window is on screen; the shell installs it with the window.
    void setSettingsWindowVisible(std::function<bool()> visible) { m_settingsWindowVisible = std::move(visible); }

    // Where notifications go; the shell installs the desktop's poster.
    void setPoster(std::shared_ptr<NotificationPoster> poster) { m_poster = std::move(poster); }
    NotificationPoster* poster() const { return m_poster.get(); }

    // The visibility handling, run by the surface setters above and when the
    // application becomes or stops being active. The shell installs it.
    void setVisibilityHandler(std::function<void()> handler) { m_visibilityHandler = std::move(handler); }
    void visibilityChanged();
    // A sample counts as on screen: the main window shown and not covered, the
    // panel open, or a settings window shown.
    bool isOnScreen() const;

    // ---- Toast ----
    // Shows the text; it goes 3.5 s later unless another text replaced it.
    void showToast(const std::string& text);
    // The same for what could not be done (nothing could open a file, no terminal started).
    void showProblemToast(const std::string& text);

    // ---- Ingestion and publishing ----
    // Connects to the sampler and starts it; later calls do nothing.
    void start();
    void ingest(Snapshot snapshot, std::vector<Insight> newInsights);
    void publish(const Snapshot& snapshot);
    // The newest sample in m_latest again, before the shown snapshot is replaced by another.
    void keepLatest();
    void updateSteadyApps(const Snapshot& snapshot);
    // One app with its figures averaged over the given ring entries.
    static AppUsage steadyApp(const AppUsage& app, const std::vector<const RecentApps*>& recent);
    // Puts the window's averages in place of an app's sampled figures.
    static void steadyFigures(AppUsage& app, const std::vector<const RecentApps*>& recent);
    // The settings handed to the sampler: containers read only while their pane shows.
    Sampler::Settings samplerSettings() const;
    // Hands fresh settings to the sampler.
    void settingsChanged();
    // The application with this desktop entry (none: no app) came to the front.
    void frontAppChanged(const std::optional<std::string>& bundlePath);

    // ---- Live series ----
    void appendLive(double value, LiveKey key, const Snapshot& snapshot);
    // A key's live series; views redraw on revisionChanged().
    const std::vector<SeriesPoint>& series(LiveKey key) const;
    // One figure of one app over the recent-apps ring (battery: the app's power).
    std::vector<SeriesPoint> recentSeries(const std::string& appID, Metric metric) const;
    // Writes the app's figures over `range` as its history file to `target` on the history
    // queue, never on the main thread (the write waits for the disk): the live range from the
    // recent samples, read here, a stored range from the history file. `done` gets the
    // failure's text, or none, on the main thread.
    void saveAppHistory(const std::string& appID, HistoryRange range, std::filesystem::path target,
        std::function<void(const std::optional<std::string>&)> done);

    // ---- Health and menu-bar figures ----
    void updateHealth(const Snapshot& snapshot);
    void updateMenuBarValues(const Snapshot& snapshot);
    // The mean of a live series over the last `window` seconds before `now`:
    // absent unless two points lie in it and the oldest is 0.6 × window old.
    std::optional<double> liveAverage(MenuBarAuto::Series series, double window, Date now) const;

    // ---- Idle watches ----
    void watchForIdle(const std::string& appID);
    void cancelIdleWatch(const std::string& appID);
    void checkIdleWatches();
    void notifyIdle(const std::string& appID, const std::optional<std::string>& name, bool quit);

    // ---- History figures ----
    // Starts a recomputation on the history queue, unless not forced and the
    // last one began 30 s ago or less.
    void refreshHistoryFigures(bool force);
    // Waits until the history queue has run what was queued (tests, quit).
    void waitForHistoryQueue();
    // The figures as the history store holds them now (run on the history queue).
    static HistoryFigures computeHistoryFigures(HistoryStore& store, const std::function<Date()>& now);

    // ---- Audio ----
    // Rebuilds the audio apps and microphone apps from the sound server's streams and the latest
    // sample, unless not forced and the last refresh was 2.8 s ago or less.
    void refreshAudioApps(bool force);
    // Sets one app's volume (0 to 1.5) through the mixer and updates its row.
    void setVolume(const std::string& appID, float volume);

    // ---- Quit, stop and restart ----
    void performQuit(bool force);
    void stopProject(const Project& project);
    // The project of the newest sample at this folder; nothing when none.
    void stopProject(const std::string& path);
    void restartProject(const Project& project);
    // A restart is under way (its server stopped, not yet started again).
    bool restartsRunning() const { return m_restartsRunning > 0; }
    int portColorIndex(int64_t port);
    std::vector<Project> cleanupCandidates() const;
    // Stops the projects' servers and, off the main thread, waits until each is
    // gone (its tree ended, its ports closed) or the wait is over; then hands what
    // really stopped to `done` on the main thread (never once the model is gone).
    // `stop` replaces the signalling (tests).
    void stopServers(std::vector<Project> projects,
        std::function<void(const std::vector<Project>&, const ServerControl::CleanupReport&)> done,
        ServerControl::StopFunction stop = {}, bool force = false);

    // ---- Automatic server cleanup ----
    void autoCleanup(const Snapshot& snapshot);

    // ---- Insight list upkeep ----
    // Without `projectsScanned` the projects are not known yet and their insights stay.
    void insightHousekeeping(const std::set<std::string>& liveKeys, bool projectsScanned = true);
    void dismissInsight(const Insight& insight);

    static constexpr std::size_t MaxInsights = 30;
    static constexpr std::size_t MaxLivePoints = 300;
    static constexpr std::size_t MaxRecentApps = 150;
    static constexpr const char* QuitErrorTitle = "Couldn't Quit";
    static constexpr const char* RestartErrorTitle = "Couldn't Restart";

private:
    void presentToast(const std::string& text, bool problem);
    Date now() const;
    void after(double seconds, std::function<void()> work);
    static constexpr double QuitWindowsSeconds = 10;
    void deleteStoredInsights(const std::vector<Uuid>& ids);
    void postInsight(const Insight& insight);
    void trackSettings();
    void liveStep(const Snapshot& snapshot);
    void ringStep(const Snapshot& snapshot);
    void fail(const std::string& title, const std::string& message);
    // Waits in the background for a stop to end its servers' trees and close
    // their ports (and, while a keeper lives, for a moment more in case it starts
    // the server again), then says either the success text or what is still
    // running or came back.
    void reportStop(const std::string& name, ServerControl::TargetMap targets, ServerControl::TargetMap keepers,
        std::vector<int64_t> ports, std::string success);
    void startSound();
    void takeMixerMessage();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_restartsRunning = 0;
    std::function<Date()> m_now;
    std::function<void(double, std::function<void()>)> m_afterOnMain;
    std::function<void(std::function<void()>)> m_toMain;
    std::function<std::optional<std::string>()> m_findDocker;
    std::function<std::optional<std::string>()> m_frontmostBundlePath;
    std::function<bool()> m_settingsWindowVisible;
    std::function<int(const std::set<int32_t>&)> m_closeWindows;
    std::function<int(const std::set<int32_t>&)> m_countWindows;
    std::optional<std::string> m_ownBundlePath;
    HistoryStore* m_history;
    Preferences* m_preferences;
    ActivityTracker* m_activity;
    AppsByPid m_appsByPid;
    std::shared_ptr<NotificationPoster> m_poster;
    std::function<void()> m_visibilityHandler;
    Connection m_settingsTracking;

    // Fields, in the order the model declares them.
    Observed<Snapshot, true> m_snapshot;
    Snapshot m_latest;
    // The newest sample is m_snapshot's (it was published); m_latest then holds the one shown before it.
    bool m_latestShown = false;
    Observed<bool> m_hasData { false };
    Observed<MenuBarValues> m_menuBarValues;
    Observed<int64_t> m_revision { 0 };
    std::map<LiveKey, std::vector<SeriesPoint>> m_live;
    Observed<HistoryFigures, true> m_historyFigures;
    Observed<std::vector<Insight>> m_insights;
    Observed<std::vector<AudioApp>> m_audioApps;
    Observed<std::vector<AppUsage>, true> m_microphoneApps;
    Observed<std::set<std::string>> m_editingAudioApps;
    Observed<std::optional<std::string>> m_mixerMessage;
    Observed<bool> m_dockerInstalled { false };
    Observed<Pane> m_selectedTab { Pane::overview };
    Observed<Pane> m_panelTab { Pane::overview };
    Observed<std::optional<std::string>> m_inspectedAppID;
    Observed<bool> m_showWelcome { false };
    Observed<std::map<std::string, std::optional<Date>>> m_idleWatches;
    Observed<std::optional<QuitRequest>, true> m_quitRequest;
    Observed<std::optional<Project>> m_restartRequest;
    Observed<bool> m_showCleanup { false };
    Observed<std::optional<std::string>> m_errorMessage;
    Observed<std::string> m_errorTitle { QuitErrorTitle };
    Observed<std::optional<std::string>> m_toast;
    bool m_toastIsProblem = false;
    Observed<bool> m_windowVisible { false };
    Observed<bool> m_windowOccluded { false };
    Observed<bool> m_panelVisible { false };
    std::unique_ptr<SampleSource> m_sampler;
    std::shared_ptr<PulseAudio> m_sound;
    std::unique_ptr<AudioMixer> m_mixer;
    Connection m_mixerFailures;
    bool m_started = false;
    Date m_lastHistoryRefresh {}; // the distant past
    Date m_lastAudioRefresh {};
    std::unique_ptr<SerialQueue> m_historyQueue;
    MenuBarAuto m_menuBarAuto;
    std::vector<RecentApps> m_recentApps; // oldest first
    Observed<std::vector<HealthStatus>> m_healthIssues;
    HealthStabilizer m_stabilizer;
    std::vector<HealthStatus> m_lastAssessment;
    Observed<std::vector<AppUsage>, true> m_steadyApps;
    std::map<int64_t, int> m_portColorIndexes;
    std::map<std::string, Date> m_cleanupFirstSeen;
    std::map<std::string, Date> m_cleanupStopped;
    std::map<std::string, std::string> m_watchedAppNames;
    std::unique_ptr<StorageModel> m_storage;
    std::unique_ptr<CloudDrives> m_cloud; // after the storage model: it goes first
};

} // namespace tarnel
