#include "app/AppModel.h"

#include "app/AudioAppRows.h"
#include "app/AudioMixer.h"
#include "base/MainThread.h"
#include "base/SerialQueue.h"
#include "base/XdgDirs.h"
#include "cli/LauncherScript.h"
#include "model/Preferences.h"
#include "platform/PulseAudio.h"
#include "platform/desktop/X11WindowClose.h"
#include "readers/ContainersReader.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HistoryStore.h"
#include "sampling/InsightNotifications.h"
#include "sampling/TimerThread.h"
#include "app/DesktopOpeners.h"
#include "app/TerminalOpeners.h"
#include "cloud/CloudDrives.h"
#include "storage/StorageModel.h"

#include <QCollator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <chrono>

namespace tarnel {
namespace {

constexpr double ToastSeconds = 3.5;

// The volume an app's row shows: the one Tarnel holds for it, else what its streams carry now
// (another mixer's change, or a volume the server restored), the loudest of them.
float shownVolume(const AudioMixer& mixer, const PulseAudio* sound, const std::string& appID,
    const std::vector<uint32_t>& objects)
{
    if (mixer.hasVolume(appID) || !sound || objects.empty())
        return mixer.volumeFor(appID);
    double loudest = 0;
    for (const PulseStream& stream : sound->state().playback)
        if (std::find(objects.begin(), objects.end(), stream.index) != objects.end())
            loudest = std::max(loudest, stream.volume);
    return std::isfinite(loudest) ? static_cast<float>(std::clamp(loudest, 0.0, 1.5)) : 1.0f;
}
constexpr std::size_t StoredInsightsAtStart = 20;
constexpr double SteadyWindowSeconds = 10;

double secondsBetween(Date earlier, Date later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

HealthStatus firstReading()
{
    HealthStatus status;
    status.level = HealthLevel::good;
    status.title = "Getting a first reading\u2026";
    status.key = std::string(HealthStatus::GoodKey);
    return status;
}

void afterOnMainByTimer(double seconds, std::function<void()> work)
{
    // One timer for the process, never torn down: a pending toast may outlive any model.
    static auto* timer = new TimerThread();
    timer->after(std::chrono::nanoseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1e9)),
        [work = std::move(work)]() mutable { postToMain(std::move(work)); });
}

} // namespace

AppModel& AppModel::shared()
{
    static AppModel* model = new AppModel();
    return *model;
}

AppModel::AppModel()
    : AppModel(Environment {})
{
}

AppModel::AppModel(Environment environment)
    : m_now(environment.now ? std::move(environment.now) : std::function<Date()>(currentDate))
    , m_afterOnMain(environment.afterOnMain ? std::move(environment.afterOnMain)
                                            : std::function<void(double, std::function<void()>)>(afterOnMainByTimer))
    , m_toMain(environment.toMain ? std::move(environment.toMain)
                                  : std::function<void(std::function<void()>)>(postToMain))
    , m_findDocker(environment.findDocker
              ? std::move(environment.findDocker)
              : std::function<std::optional<std::string>()>([] { return ContainersReader::findDocker(); }))
    , m_settingsWindowVisible(std::move(environment.settingsWindowVisible))
    , m_closeWindows(environment.closeWindows ? std::move(environment.closeWindows)
                                              : std::function<int(const std::set<int32_t>&)>(X11WindowClose::closeWindows))
    , m_countWindows(environment.countWindows ? std::move(environment.countWindows)
                                              : std::function<int(const std::set<int32_t>&)>(X11WindowClose::countWindows))
    , m_ownBundlePath(std::move(environment.ownBundlePath))
    , m_history(environment.history ? environment.history : &HistoryStore::shared())
    , m_preferences(environment.preferences ? environment.preferences : &Preferences::shared())
    , m_activity(environment.activity ? environment.activity : &ActivityTracker::shared())
    , m_poster(std::move(environment.poster))
    , m_snapshot(Snapshot::placeholder())
    , m_latest(m_snapshot.get())
    , m_sampler(environment.sampler ? std::move(environment.sampler) : SampleSource::standard())
    , m_sound(std::move(environment.sound))
    , m_mixer(std::move(environment.mixer))
    , m_historyQueue(std::make_unique<SerialQueue>("com.brimwell.Tarnel.history"))
    , m_healthIssues(std::vector<HealthStatus> { firstReading() })
{
    m_frontmostBundlePath = environment.frontmostBundlePath
        ? std::move(environment.frontmostBundlePath)
        : std::function<std::optional<std::string>()>([tracker = m_activity] { return tracker->front(); });
    m_dockerInstalled.set(m_findDocker().has_value());
    // Injected storage (a test's) gets cloud accounts that persist nothing.
    UserDefaults* cloudDefaults = environment.storage ? nullptr : &m_preferences->defaults();
    if (environment.storage) {
        m_storage = std::move(environment.storage);
    } else {
        StorageModel::Options options;
        options.defaults = &m_preferences->defaults();
        options.adminScanExecutable = currentExecutablePath();
        // The Trash is where its removals go: the moved items themselves are shown gone.
        options.ownFolders = { xdg::tarnelConfigDir().string(), xdg::tarnelDataDir().string(),
            (xdg::stateHome() / "tarnel").string(), xdg::tarnelCacheDir().string(), (xdg::dataHome() / "Trash").string() };
        StorageModel::Services services;
        services.toMain = m_toMain;
        services.afterOnMain = m_afterOnMain;
        services.revealInFiles = [](const std::vector<std::string>& paths) { DesktopOpeners::revealInFiles(paths); };
        m_storage = std::make_unique<StorageModel>(std::move(options), std::move(services));
    }
    CloudDrives::Services cloud;
    cloud.toMain = m_toMain;
    // The sign-in's worker asks for the browser; the desktop is reached from the main thread.
    // A page that no browser opened ends that sign-in, which says so in its row rather than
    // in a toast over the row's Cancel button.
    cloud.openInBrowser = [toMain = m_toMain](const std::string& url, std::function<void()> notOpened) {
        toMain([url, notOpened = std::move(notOpened)] {
            if (DesktopOpeners::openWithDefaultApp(url, {}, [notOpened](const std::string&) { notOpened(); }))
                notOpened();
        });
    };
    m_cloud = std::make_unique<CloudDrives>(*m_storage, cloudDefaults, std::move(cloud));
}

void AppModel::openFolders(const std::vector<std::string>& paths)
{
    setSelectedTab(Pane::disk);
    m_storage->openFolders(paths);
}

AppModel::~AppModel()
{
    *m_alive = false;
    m_settingsTracking.disconnect();
    // Queued history work finishes first; its results find the model gone.
    m_historyQueue->shutdown();
    m_sampler.reset();
}

Date AppModel::now() const
{
    return m_now();
}

void AppModel::after(double seconds, std::function<void()> work)
{
    std::weak_ptr<bool> alive = m_alive;
    m_afterOnMain(seconds, [alive, work = std::move(work)] {
        if (auto flag = alive.lock(); flag && *flag)
            work();
    });
}

// ---- Surfaces ----

void AppModel::setSelectedTab(Pane value)
{
    if (m_selectedTab.set(value))
        visibilityChanged();
}

void AppModel::setPanelTab(Pane value)
{
    if (m_panelTab.set(value))
        visibilityChanged();
}

void AppModel::setWindowVisible(bool value)
{
    m_windowVisible.set(value);
    visibilityChanged();
}

void AppModel::setWindowOccluded(bool value)
{
    if (m_windowOccluded.set(value))
        visibilityChanged();
}

void AppModel::setPanelVisible(bool value)
{
    m_panelVisible.set(value);
    visibilityChanged();
}

void AppModel::visibilityChanged()
{
    if (m_visibilityHandler)
        m_visibilityHandler();
}

bool AppModel::isOnScreen() const
{
    if (windowVisible() && !windowOccluded())
        return true;
    if (panelVisible())
        return true;
    return m_settingsWindowVisible && m_settingsWindowVisible();
}

void AppModel::dismissError()
{
    setErrorMessage(std::nullopt);
    setErrorTitle(QuitErrorTitle);
}

void AppModel::fail(const std::string& title, const std::string& message)
{
    setErrorTitle(title);
    setErrorMessage(message);
}

// ---- Toast ----

void AppModel::showToast(const std::string& text) { presentToast(text, false); }

void AppModel::showProblemToast(const std::string& text) { presentToast(text, true); }

void AppModel::presentToast(const std::string& text, bool problem)
{
    // The kind is set before the text, which tells the views; the same words of the other kind
    // still tell them, so the mark beside the words follows.
    const bool kindOnly = toast() == text && m_toastIsProblem != problem;
    m_toastIsProblem = problem;
    if (!setToast(text) && kindOnly)
        m_toast.changed().send();
    after(ToastSeconds, [this, text] {
        if (toast() && *toast() == text)
            setToast(std::nullopt);
    });
}

// ---- Start and settings ----

void AppModel::start()
{
    if (m_started)
        return;
    m_started = true;

    std::weak_ptr<bool> alive = m_alive;
    m_sampler->setOnSnapshot([this, alive](Snapshot snapshot, std::vector<Insight> insights) {
        if (auto flag = alive.lock(); flag && *flag)
            ingest(std::move(snapshot), std::move(insights));
    });
    m_sampler->updateSettings(samplerSettings());
    m_sampler->start();
    startSound();

    setInsights(m_history->recentInsights(StoredInsightsAtStart));
    trackSettings();
    m_activity->setFront(m_frontmostBundlePath(), now());
}

Sampler::Settings AppModel::samplerSettings() const
{
    Sampler::Settings settings = m_preferences->samplerSettings();
    settings.containersVisible = (windowVisible() && !windowOccluded() && selectedTab() == Pane::containers)
        || (panelVisible() && panelTab() == Pane::containers);
    // The overview shows apps, never a process's own row, unless an app's
    // inspector is open beside it; every other pane may list processes.
    settings.processRowsVisible
        = (windowVisible() && !windowOccluded() && (selectedTab() != Pane::overview || inspectedAppID()))
        || (panelVisible() && panelTab() != Pane::overview);
    return settings;
}

void AppModel::trackSettings()
{
    // A burst of changes (a settings screen writing several keys) hands the
    // sampler one new value: the first change schedules it, the rest find it pending.
    auto pending = std::make_shared<bool>(false);
    std::weak_ptr<bool> alive = m_alive;
    m_settingsTracking = m_preferences->changed().connect([this, alive, pending](const PreferenceKey& key) {
        if (!Preferences::samplerSettingsKeys().contains(key) || *pending)
            return;
        *pending = true;
        m_toMain([this, alive, pending] {
            *pending = false;
            if (auto flag = alive.lock(); flag && *flag)
                settingsChanged();
        });
    });
}

void AppModel::settingsChanged()
{
    m_sampler->updateSettings(samplerSettings());
}

void AppModel::frontAppChanged(const std::optional<std::string>& bundlePath)
{
    m_activity->setFront(bundlePath, now());
}

// ---- Ingestion ----

void AppModel::ingest(Snapshot snapshot, std::vector<Insight> newInsights)
{
    // 1-3: keep the sample; the first one is always published.
    // Over the snapshot shown before the last one, which was only kept for its storage. That one
    // is freed on the history's thread: on a busy machine it holds thousands of records, whose
    // freeing costs this thread a good part of what taking the sample does.
    auto old = std::make_shared<Snapshot>(std::move(m_latest));
    m_historyQueue->async([old = std::move(old)]() mutable { old.reset(); });
    m_latest = std::move(snapshot);
    m_latestShown = false;
    const Snapshot& sample = m_latest;
    if (sample.appsFresh) // before anyone hears of the sample
        m_appsByPid.update(sample.apps);
    const bool onScreen = isOnScreen();
    const bool publishing = onScreen || !hasData();
    if (!hasData())
        setHasData(true);

    // 4-5
    liveStep(sample);
    autoCleanup(sample);

    // 6: new insights in front, at most 30; post only the new ones.
    if (!newInsights.empty()) {
        std::vector<Insight> merged = newInsights;
        merged.insert(merged.end(), insights().begin(), insights().end());
        if (merged.size() > MaxInsights)
            merged.resize(MaxInsights);
        setInsights(std::move(merged));
        if (m_preferences->notifyAlerts()) {
            for (const Insight& insight : newInsights)
                if (insight.notifies)
                    postInsight(insight);
        }
    }

    // 7
    if (sample.appsFresh) {
        std::set<std::string> liveKeys;
        for (const AppUsage& app : sample.apps)
            liveKeys.insert(app.identity.id);
        for (const Project& project : sample.projects)
            liveKeys.insert("project:" + project.path);
        insightHousekeeping(liveKeys, sample.projectsScanned);
        ringStep(sample);
        if (publishing)
            publish(m_latest);
        updateHealth(latest());
    } else if (publishing) {
        publish(m_latest);
        updateHealth(latest());
    }

    // 8
    const Snapshot& shown = latest(); // the sample, wherever publishing left it
    if (!idleWatches().empty() && shown.appsFresh) {
        for (const AppUsage& app : shown.apps)
            if (idleWatches().contains(app.identity.id))
                m_watchedAppNames[app.identity.id] = app.identity.name;
        checkIdleWatches();
    }

    // 9
    updateMenuBarValues(shown);

    // 10
    if (onScreen) {
        refreshHistoryFigures(false);
        refreshAudioApps(false);
    } else if (m_mixer && !m_mixer->volumes().empty() && shown.appsFresh) {
        refreshAudioApps(false);
    }
}

void AppModel::publish(const Snapshot& snapshot)
{
    if (&snapshot == &m_latest && !m_latestShown) {
        // The newest sample changes places with the one shown: a sample of a busy machine is
        // large, and a copy of it every second is most of what taking it costs.
        std::swap(m_snapshot.unobserved(), m_latest);
        m_latestShown = true;
    } else if (&snapshot != &m_snapshot.get()) {
        keepLatest();
        m_snapshot.unobserved() = snapshot;
    }
    m_snapshot.changed().send();
    setRevision(revision() + 1);
    updateSteadyApps(m_snapshot.get());
}

void AppModel::keepLatest()
{
    if (!m_latestShown)
        return;
    m_latest = m_snapshot.get();
    m_latestShown = false;
}

void AppModel::updateSteadyApps(const Snapshot& snapshot)
{
    const Date cutoff = snapshot.date - std::chrono::duration_cast<Date::duration>(
                                            std::chrono::duration<double>(SteadyWindowSeconds));
    std::vector<const RecentApps*> recent;
    for (const RecentApps& entry : m_recentApps)
        if (entry.date >= cutoff)
            recent.push_back(&entry);
    // Copied over the last list, whose apps keep their processes' and names'
    // storage: the system's thousands of processes are not allocated afresh
    // every second.
    std::vector<AppUsage>& apps = m_steadyApps.unobserved();
    apps = snapshot.apps;
    if (recent.size() >= 2)
        for (AppUsage& app : apps)
            steadyFigures(app, recent);
    m_steadyApps.changed().send();
}

AppUsage AppModel::steadyApp(const AppUsage& app, const std::vector<const RecentApps*>& recent)
{
    AppUsage steady = app;
    steadyFigures(steady, recent);
    return steady;
}

void AppModel::steadyFigures(AppUsage& app, const std::vector<const RecentApps*>& recent)
{
    std::array<double, 6> sums {};
    int count = 0;
    for (const RecentApps* entry : recent) {
        auto found = entry->figures.find(app.identity.id);
        if (found == entry->figures.end())
            continue;
        for (std::size_t i = 0; i < sums.size(); ++i)
            sums[i] += found->second.values[i];
        ++count;
    }
    if (count == 0)
        return;
    const double n = count;
    app.cpu = sums[0] / n;
    app.gpu = sums[4] / n;
    app.power = sums[5] / n;

    // The averaged rates are split as the sample splits them.
    const double disk = sums[2] / n;
    const double diskSum = app.diskRead + app.diskWrite;
    const double diskShare = diskSum > 0 ? app.diskRead / diskSum : 0.5;
    app.diskRead = disk * diskShare;
    app.diskWrite = disk * (1 - diskShare);

    const double net = sums[3] / n;
    const double netSum = app.netIn + app.netOut;
    const double netShare = netSum > 0 ? app.netIn / netSum : 0.5;
    app.netIn = net * netShare;
    app.netOut = net * (1 - netShare);
}

// ---- Live series ----

void AppModel::appendLive(double value, LiveKey key, const Snapshot& snapshot)
{
    auto& points = m_live[key];
    // A clock set back dates the sample before the newest point: the series starts
    // again, or the chart would join the two times across its whole width.
    if (!points.empty() && snapshot.date < points.back().date)
        points.clear();
    points.push_back({ snapshot.date, value });
    if (points.size() > MaxLivePoints)
        points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(points.size() - MaxLivePoints));
}

void AppModel::liveStep(const Snapshot& s)
{
    appendLive(std::min(s.cpu.user + s.cpu.system, 1.0), LiveKey::cpu, s);
    int64_t servers = 0;
    for (const Project& project : s.projects)
        if (!project.ports().empty())
            ++servers;
    appendLive(double(servers), LiveKey::servers, s);
    appendLive(double(s.memory.app + s.memory.wired + s.memory.compressed), LiveKey::memory, s);
    appendLive(s.memory.pressurePercent, LiveKey::memoryPressure, s);
    appendLive(s.disk.readRate, LiveKey::diskRead, s);
    appendLive(s.disk.writeRate, LiveKey::diskWrite, s);
    appendLive(s.network.inRate, LiveKey::netIn, s);
    appendLive(s.network.outRate, LiveKey::netOut, s);
    if (s.gpu.utilization)
        appendLive(*s.gpu.utilization, LiveKey::gpu, s);
    if (s.battery.present)
        appendLive(s.battery.percent, LiveKey::battery, s);
    if (s.sensors.systemPower)
        appendLive(*s.sensors.systemPower, LiveKey::power, s);
    else if (s.battery.powerDraw)
        appendLive(*s.battery.powerDraw, LiveKey::power, s);
    if (s.sensors.cpuTemperature)
        appendLive(*s.sensors.cpuTemperature, LiveKey::temperature, s);
    if (s.sensors.gpuTemperature)
        appendLive(*s.sensors.gpuTemperature, LiveKey::gpuTemperature, s);
    if (!s.sensors.fans.empty()) {
        double sum = 0;
        for (const auto& fan : s.sensors.fans)
            sum += fan.rpm;
        appendLive(sum / double(s.sensors.fans.size()), LiveKey::fan, s);
    }
}

void AppModel::ringStep(const Snapshot& snapshot)
{
    if (!m_recentApps.empty() && snapshot.date < m_recentApps.back().date)
        m_recentApps.clear(); // the clock was set back, as in appendLive
    RecentApps entry;
    entry.date = snapshot.date;
    entry.figures.reserve(snapshot.apps.size());
    for (const AppUsage& app : snapshot.apps)
        entry.figures.emplace(app.identity.id, AppFigures::of(app));
    m_recentApps.push_back(std::move(entry));
    if (m_recentApps.size() > MaxRecentApps)
        m_recentApps.erase(m_recentApps.begin(),
            m_recentApps.begin() + static_cast<std::ptrdiff_t>(m_recentApps.size() - MaxRecentApps));
}

const std::vector<SeriesPoint>& AppModel::series(LiveKey key) const
{
    static const std::vector<SeriesPoint> none;
    auto found = m_live.find(key);
    return found == m_live.end() ? none : found->second;
}

std::vector<SeriesPoint> AppModel::recentSeries(const std::string& appID, Metric metric) const
{
    std::size_t index = 0;
    switch (metric) {
    case Metric::cpu: index = 0; break;
    case Metric::memory: index = 1; break;
    case Metric::disk: index = 2; break;
    case Metric::network: index = 3; break;
    case Metric::gpu: index = 4; break;
    case Metric::battery: index = 5; break;
    }
    std::vector<SeriesPoint> points;
    for (const RecentApps& entry : m_recentApps) {
        auto found = entry.figures.find(appID);
        if (found != entry.figures.end())
            points.push_back({ entry.date, found->second.values[index] });
    }
    return points;
}

// ---- Audio ----

void AppModel::startSound()
{
    if (!m_mixer) {
        if (!m_sound)
            m_sound = std::make_shared<PulseAudio>("Tarnel");
        m_mixer = std::make_unique<AudioMixer>(m_preferences->defaults(), *m_sound);
    }
    auto failures = std::make_shared<Connection>(m_mixer->failed.connect([this] { takeMixerMessage(); }));
    // A stream that starts between samples gets its app's volume at once, not at the next tick.
    auto changes = std::make_shared<Connection>();
    if (m_sound)
        *changes = m_sound->changed.connect([this] {
            if (!latest().apps.empty())
                refreshAudioApps(true);
        });
    m_mixerFailures = Connection([failures, changes] {
        failures->disconnect();
        changes->disconnect();
    });
}

void AppModel::takeMixerMessage()
{
    if (m_mixer)
        setMixerMessage(m_mixer->lastError());
}

void AppModel::refreshAudioApps(bool force)
{
    const Date current = now();
    if (!force && secondsBetween(m_lastAudioRefresh, current) <= 2.8)
        return;
    m_lastAudioRefresh = current;
    if (!m_mixer)
        return;

    const std::vector<AudioMixer::AudioProcess> processes = m_mixer->processes();
    // The machine's processes are looked through only for the streams there are: with no sound
    // playing or recording, on a machine of thousands of processes, that walk was the whole cost.
    std::unordered_map<int32_t, std::pair<const AppUsage*, const ProcessUsage*>> appOfPid;
    if (!processes.empty())
        for (const AppUsage& app : latest().apps)
            for (const ProcessUsage& process : app.processes)
                appOfPid[process.pid] = { &app, &process };
    auto isOwn = [&](const AppUsage& app) {
        return app.identity.bundlePath && m_ownBundlePath && *app.identity.bundlePath == *m_ownBundlePath;
    };

    // Output streams by app; recording streams only count for the microphone list (input and
    // output streams have index spaces of their own, and only outputs take a volume).
    std::map<std::string, std::vector<uint32_t>> objectsByApp;
    std::map<std::string, bool> playing;
    std::vector<AudioApp> remembered;
    std::set<int32_t> recordingPids;
    for (const AudioMixer::AudioProcess& process : processes) {
        if (process.isRecording)
            recordingPids.insert(process.pid);
        if (process.input)
            continue;
        // Every stream the server has is listed, also one of a process the last sample has not
        // seen (it started since) or of another user: under its app when an app's own program
        // plays it, else under the name the stream gives itself.
        auto found = process.pid > 0 ? appOfPid.find(process.pid) : appOfPid.end();
        std::optional<AudioApp> owned;
        std::string programName;
        if (found != appOfPid.end()) {
            const AppUsage& app = *found->second.first;
            if (isOwn(app))
                continue;
            programName = found->second.second->name;
            if (app.identity.kind != AppIdentity::Kind::system)
                owned = audioAppOf(app, *found->second.second);
            if (owned && owned->id.starts_with(ToolAudioPrefix))
                owned.reset();
        }
        AudioApp row = owned ? *owned : streamAudioApp(process.name, programName, process.pid);
        auto [slot, added] = objectsByApp.try_emplace(row.id);
        slot->second.push_back(process.object);
        playing[row.id] = playing[row.id] || process.isPlaying;
        if (added)
            remembered.push_back(std::move(row));
    }

    std::vector<AppUsage> microphone;
    for (const AppUsage& app : latest().apps) {
        if (recordingPids.empty())
            break;
        if (isOwn(app))
            continue;
        bool records = std::any_of(app.processes.begin(), app.processes.end(),
            [&](const ProcessUsage& process) { return recordingPids.contains(process.pid); });
        if (records)
            microphone.push_back(app);
    }
    std::stable_sort(microphone.begin(), microphone.end(),
        [](const AppUsage& a, const AppUsage& b) { return a.identity.name < b.identity.name; });
    setMicrophoneApps(std::move(microphone));

    m_mixer->refresh(objectsByApp);

    std::vector<AudioApp> rows;
    for (AudioApp& row : remembered) {
        row.volume = shownVolume(*m_mixer, m_sound.get(), row.id, objectsByApp[row.id]);
        row.isPlaying = playing[row.id];
        if (!row.isPlaying && std::fabs(row.volume - 1.0f) < 0.001f && !editingAudioApps().contains(row.id))
            continue;
        rows.push_back(std::move(row));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(), [&](const AudioApp& a, const AudioApp& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });

    // While a slider is dragged the list holds its order and its dragged rows.
    if (!editingAudioApps().empty()) {
        const std::vector<AudioApp>& current = audioApps();
        for (const AudioApp& row : current) {
            bool kept = std::any_of(rows.begin(), rows.end(), [&](const AudioApp& r) { return r.id == row.id; });
            if (editingAudioApps().contains(row.id) && !kept)
                rows.push_back(row);
        }
        std::map<std::string, size_t> position;
        for (size_t i = 0; i < current.size(); ++i)
            position.try_emplace(current[i].id, i);
        auto rank = [&](const AudioApp& row) {
            auto found = position.find(row.id);
            return found == position.end() ? std::numeric_limits<size_t>::max() : found->second;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const AudioApp& a, const AudioApp& b) { return rank(a) < rank(b); });
    }
    setAudioApps(std::move(rows));
    takeMixerMessage();
}

void AppModel::setVolume(const std::string& appID, float volume)
{
    if (!m_mixer)
        startSound();
    m_mixer->setVolume(appID, volume);
    std::vector<AudioApp> rows = audioApps();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const AudioApp& r) { return r.id == appID; });
    if (row != rows.end()) {
        row->volume = m_mixer->volumeFor(appID);
        setAudioApps(std::move(rows));
    }
    takeMixerMessage();
}

// ---- Notifications ----

void AppModel::postInsight(const Insight& insight)
{
    if (m_poster)
        notifications::postInsightNotification(*m_poster, insight);
}

} // namespace tarnel
