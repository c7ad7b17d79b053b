#pragma once

#include "base/Signal.h"
#include "model/Date.h"
#include "model/LegacyMigration.h"
#include "model/Metric.h"
#include "model/Pane.h"
#include "model/PreferenceKey.h"
#include "model/SamplerSettings.h"
#include "model/SettingChoices.h"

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

class UserDefaults;

class LoginItem;

// The program's settings: one property per user setting, read once from the
// user defaults when created, kept in memory from then on, and written
// straight back under the property's own name on every assignment. Used on
// the main thread only.
//
// Change notification: changed() carries the key of the setting that took a
// different value; assigning an equal value still writes the defaults but
// notifies nobody.
class Preferences {
public:
    // What the store takes from the running system; tests fill it by hand.
    struct Environment {
        // The locale's measurement system is the US one (default of temperatureUnit).
        bool usesUSMeasurement = false;
        // Where the one-time settings migration reads from; absent: none runs.
        std::optional<LegacySettingsSource> legacySettings;
        // The login-item service; absent: launching at login is unavailable.
        std::shared_ptr<LoginItem> loginItem;
        // The current time; empty means the wall clock.
        std::function<Date()> clock;

        // This user's locale, legacy domain and autostart folder.
        static Environment system();
    };

    // The process-wide instance over the standard defaults file, created on
    // first use (safely under concurrent first use).
    static Preferences& shared();

    Preferences(std::filesystem::path defaultsFile, Environment environment);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    ~Preferences();

    UserDefaults& defaults() { return *m_defaults; }
    Signal<PreferenceKey>& changed() { return m_changed; }
    // Every assignment of appIcon, equal or not, so the icon is applied again.
    Signal<AppIconChoice>& appIconAssigned() { return m_appIconAssigned; }

    TemperatureUnit temperatureUnit() const { return m_temperatureUnit; }
    NetworkUnit networkUnit() const { return m_networkUnit; }
    CPUScale cpuScale() const { return m_cpuScale; }
    bool showInDock() const { return m_showInDock; }
    AppIconChoice appIcon() const { return m_appIcon; }
    MenuBarIconChoice menuBarIcon() const { return m_menuBarIcon; }
    MenuBarStyle menuBarStyle() const { return m_menuBarStyle; }
    MenuBarMetric menuBarMetric() const { return m_menuBarMetric; }
    const std::vector<MenuBarMetric>& stackedMetrics() const { return m_stackedMetrics; }
    bool warnOnStrain() const { return m_warnOnStrain; }
    bool menuBarShowsIcon() const { return m_menuBarShowsIcon; }
    const std::vector<MenuBarMetric>& menuBarAuto() const { return m_menuBarAuto; }
    const std::vector<Pane>& panelTiles() const { return m_panelTiles; }
    const std::vector<Metric>& overviewOrder() const { return m_overviewOrder; }
    int64_t idleMinutes() const { return m_idleMinutes; }
    bool hasLaunchedBefore() const { return m_hasLaunchedBefore; }
    bool hasSeenWelcome() const { return m_hasSeenWelcome; }
    const std::vector<std::string>& mutedApps() const { return m_mutedApps; }
    bool diskFullAlert() const { return m_diskFullAlert; }
    bool measureConnection() const { return m_measureConnection; }
    bool autoUpdate() const { return m_autoUpdate; }
    double textScale() const { return m_textScale; }
    bool animatedTarnel() const { return m_animatedTarnel; }
    CleanupMode serverCleanup() const { return m_serverCleanup; }
    bool cleanupWorktrees() const { return m_cleanupWorktrees; }
    const std::vector<std::string>& protectedProcesses() const { return m_protectedProcesses; }
    int64_t serverPortMin() const { return m_serverPortMin; }
    int64_t serverPortMax() const { return m_serverPortMax; }
    bool serverLeakAlert() const { return m_serverLeakAlert; }
    double serverLeakGB() const { return m_serverLeakGB; }
    int64_t serverGrowthMB() const { return m_serverGrowthMB; }
    bool linkAgents() const { return m_linkAgents; }
    bool githubPullRequests() const { return m_githubPullRequests; }
    bool deployPreviews() const { return m_deployPreviews; }
    int64_t stopGraceSeconds() const { return m_stopGraceSeconds; }
    int64_t snoozeMinutes() const { return m_snoozeMinutes; }
    int64_t panelShortcutKey() const { return m_panelShortcutKey; }
    int64_t panelShortcutModifiers() const { return m_panelShortcutModifiers; }
    bool windowShortcut() const { return m_windowShortcut; }
    int64_t windowShortcutKey() const { return m_windowShortcutKey; }
    int64_t windowShortcutModifiers() const { return m_windowShortcutModifiers; }
    bool menuBarCompact() const { return m_menuBarCompact; }
    bool menuBarMemoryPressure() const { return m_menuBarMemoryPressure; }
    bool menuBarUpload() const { return m_menuBarUpload; }
    bool globalShortcut() const { return m_globalShortcut; }
    const std::map<std::string, double>& snoozedServers() const { return m_snoozedServers; }
    bool alertsEnabled() const { return m_alertsEnabled; }
    bool notifyAlerts() const { return m_notifyAlerts; }
    bool cpuAlert() const { return m_cpuAlert; }
    int64_t cpuAlertPercent() const { return m_cpuAlertPercent; }
    int64_t cpuAlertMinutes() const { return m_cpuAlertMinutes; }
    bool memoryAlert() const { return m_memoryAlert; }
    double memoryAlertGB() const { return m_memoryAlertGB; }
    bool diskAlert() const { return m_diskAlert; }
    double diskAlertGB() const { return m_diskAlertGB; }
    bool networkAlert() const { return m_networkAlert; }
    double networkAlertGB() const { return m_networkAlertGB; }

    void setTemperatureUnit(TemperatureUnit value);
    void setNetworkUnit(NetworkUnit value);
    void setCpuScale(CPUScale value);
    void setShowInDock(bool value);
    void setAppIcon(AppIconChoice value);
    void setMenuBarIcon(MenuBarIconChoice value);
    void setMenuBarStyle(MenuBarStyle value);
    void setMenuBarMetric(MenuBarMetric value);
    void setStackedMetrics(std::vector<MenuBarMetric> value);
    void setWarnOnStrain(bool value);
    void setMenuBarShowsIcon(bool value);
    void setMenuBarAuto(std::vector<MenuBarMetric> value);
    void setPanelTiles(std::vector<Pane> value);
    void setOverviewOrder(std::vector<Metric> value);
    void setIdleMinutes(int64_t value);
    void setHasLaunchedBefore(bool value);
    void setHasSeenWelcome(bool value);
    void setMutedApps(std::vector<std::string> value);
    void setDiskFullAlert(bool value);
    void setMeasureConnection(bool value);
    void setAutoUpdate(bool value);
    void setTextScale(double value);
    void setAnimatedTarnel(bool value);
    void setServerCleanup(CleanupMode value);
    void setCleanupWorktrees(bool value);
    void setProtectedProcesses(std::vector<std::string> value);
    void setServerPortMin(int64_t value);
    void setServerPortMax(int64_t value);
    void setServerLeakAlert(bool value);
    void setServerLeakGB(double value);
    void setServerGrowthMB(int64_t value);
    void setLinkAgents(bool value);
    void setGithubPullRequests(bool value);
    void setDeployPreviews(bool value);
    void setStopGraceSeconds(int64_t value);
    void setSnoozeMinutes(int64_t value);
    void setPanelShortcutKey(int64_t value);
    void setPanelShortcutModifiers(int64_t value);
    void setWindowShortcut(bool value);
    void setWindowShortcutKey(int64_t value);
    void setWindowShortcutModifiers(int64_t value);
    void setMenuBarCompact(bool value);
    void setMenuBarMemoryPressure(bool value);
    void setMenuBarUpload(bool value);
    void setGlobalShortcut(bool value);
    void setSnoozedServers(std::map<std::string, double> value);
    void setAlertsEnabled(bool value);
    void setNotifyAlerts(bool value);
    void setCpuAlert(bool value);
    void setCpuAlertPercent(int64_t value);
    void setCpuAlertMinutes(int64_t value);
    void setMemoryAlert(bool value);
    void setMemoryAlertGB(double value);
    void setDiskAlert(bool value);
    void setDiskAlertGB(double value);
    void setNetworkAlert(bool value);
    void setNetworkAlertGB(double value);

    // Never stored: raised by setLaunchAtLogin so that views showing the
    // login-item state read it again.
    int64_t loginItemRevision() const { return m_loginItemRevision; }
    void setLoginItemRevision(int64_t value);

    // Working values built from several settings, with their limits applied.
    SamplerSettings samplerSettings() const;
    ProjectSettings projectSettings() const;
    std::vector<MenuBarMetric> menuBarFigures() const;
    // The settings samplerSettings() reads: a change of any of them calls for
    // a new value for the sampler.
    static const std::set<PreferenceKey>& samplerSettingsKeys();

    // Silences the warnings of one server for snoozeMinutes (at least one).
    void snoozeServer(const std::string& key);
    // Registers or removes the login item; a failure is logged, and the
    // revision is raised either way.
    void setLaunchAtLogin(bool enabled);
    // Whether the program starts at login (false without a login-item service).
    bool launchesAtLogin() const;

    // The text size held to what the layouts can take: a value edited by hand (0, negative,
    // huge, not a number) would break every screen that scales by it.
    static double usableTextScale(double stored);

    // The stored marker of the once-only addition of servers to menuBarAuto.
    static constexpr const char* AddedServersFigureKey = "addedServersFigure";

private:
    template <typename T>
    void assign(PreferenceKey key, T& field, T value);
    void load();
    Date now() const;

    bool readBool(PreferenceKey key, bool fallback) const;
    int64_t readInteger(PreferenceKey key, int64_t fallback) const;
    double readDouble(PreferenceKey key, double fallback) const;
    template <typename E>
    E readChoice(PreferenceKey key, E fallback) const;
    template <typename E>
    std::vector<E> readNames(PreferenceKey key, const std::vector<E>& fallback) const;
    std::vector<std::string> readStrings(PreferenceKey key, const std::vector<std::string>& fallback) const;
    std::map<std::string, double> readNumberMap(PreferenceKey key) const;

    std::unique_ptr<UserDefaults> m_defaults;
    Environment m_environment;
    Signal<PreferenceKey> m_changed;
    Signal<AppIconChoice> m_appIconAssigned;
    int64_t m_loginItemRevision = 0;

    TemperatureUnit m_temperatureUnit = TemperatureUnit::celsius; // unit of every temperature shown; default by locale
    NetworkUnit m_networkUnit = NetworkUnit::bytes; // network rates in bytes or bits per second
    CPUScale m_cpuScale = CPUScale::perMac; // processor use as a share of the computer or of one core
    bool m_showInDock = false; // a taskbar entry, or the tray only
    AppIconChoice m_appIcon = AppIconChoice::mechanic; // the app's icon image
    MenuBarIconChoice m_menuBarIcon = MenuBarIconChoice::pulse; // the icon the status item draws
    MenuBarStyle m_menuBarStyle = MenuBarStyle::figure; // icon, one figure, a graph or stacked figures
    MenuBarMetric m_menuBarMetric = MenuBarMetric::cpu; // the figure of the figure and graph styles
    std::vector<MenuBarMetric> m_stackedMetrics { MenuBarMetric::cpu, MenuBarMetric::memory }; // the figures of the stacked style
    bool m_warnOnStrain = true; // a warning sign while the computer is under strain
    bool m_menuBarShowsIcon = true; // the icon before the figures
    std::vector<MenuBarMetric> m_menuBarAuto { MenuBarMetric::memory, MenuBarMetric::network, MenuBarMetric::temperature, MenuBarMetric::battery, MenuBarMetric::servers }; // figures that join the status item while unusual
    std::vector<Pane> m_panelTiles { Pane::cpu, Pane::memory, Pane::network, Pane::disk, Pane::gpu, Pane::battery }; // panes shown as tiles in the panel; never overview
    std::vector<Metric> m_overviewOrder { Metric::cpu, Metric::memory, Metric::gpu, Metric::disk, Metric::network, Metric::battery }; // order of the overview's metric cards; holds every metric once
    int64_t m_idleMinutes = 30; // minutes after which a development server counts as idle
    bool m_hasLaunchedBefore = false; // set after the first launch
    bool m_hasSeenWelcome = false; // set once the welcome window was shown
    std::vector<std::string> m_mutedApps {}; // app identifiers that never raise alerts
    bool m_diskFullAlert = true; // the alert for an almost full startup disk
    bool m_measureConnection = true; // connection-quality probing while on screen
    bool m_autoUpdate = true; // installing updates without asking
    double m_textScale = 1.0; // size factor of the main window's text
    bool m_animatedTarnel = true; // the mascot on the main window
    CleanupMode m_serverCleanup = CleanupMode::ask; // what happens to idle development servers
    bool m_cleanupWorktrees = true; // cleanup also covers servers whose folder or worktree is gone
    std::vector<std::string> m_protectedProcesses; // process names cleanup never stops
    int64_t m_serverPortMin = 1; // lowest port of a development server
    int64_t m_serverPortMax = 49151; // highest port of a development server
    bool m_serverLeakAlert = true; // warnings about servers that hold or gain too much memory
    double m_serverLeakGB = 2.0; // memory a server may hold, GB
    int64_t m_serverGrowthMB = 500; // growth in ten minutes before a warning, MB
    bool m_linkAgents = true; // linking coding-agent sessions to projects
    bool m_githubPullRequests = false; // asking GitHub about pull requests of a branch
    bool m_deployPreviews = false; // asking about preview deployments
    int64_t m_stopGraceSeconds = 3; // seconds a server gets to shut down when stopped
    int64_t m_snoozeMinutes = 60; // length of a snooze of a server warning
    int64_t m_panelShortcutKey = 35; // key code of the panel's global shortcut
    int64_t m_panelShortcutModifiers = 2304; // its modifier mask
    bool m_windowShortcut = false; // whether a second global shortcut opens the main window
    int64_t m_windowShortcutKey = 1; // its key code
    int64_t m_windowShortcutModifiers = 2304; // its modifier mask
    bool m_menuBarCompact = false; // the compact status item
    bool m_menuBarMemoryPressure = false; // memory pressure instead of memory used
    bool m_menuBarUpload = true; // upload beside download in the network figure
    bool m_globalShortcut = false; // whether the panel's global shortcut is registered
    std::map<std::string, double> m_snoozedServers {}; // server key → end of its snooze, seconds since 1970
    bool m_alertsEnabled = true; // all alerts
    bool m_notifyAlerts = true; // alerts also posted as notifications
    bool m_cpuAlert = true; // the alert for an app that keeps the processor busy
    int64_t m_cpuAlertPercent = 80; // its threshold, percent of one core
    int64_t m_cpuAlertMinutes = 10; // how long above it, minutes
    bool m_memoryAlert = true; // the alert for an app whose memory keeps growing
    double m_memoryAlertGB = 1.0; // its growth threshold, GB
    bool m_diskAlert = true; // the alert for an app that writes much to disk
    double m_diskAlertGB = 2.0; // its threshold, GB
    bool m_networkAlert = true; // the alert for an app that moves much data
    double m_networkAlertGB = 2.0; // its threshold, GB
};

} // namespace tarnel
