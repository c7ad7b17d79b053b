/*
 * Keeps the program's settings in memory and hands changes to a defaults store. Construction runs
 * load(), which migrates older settings first and then fills the members through typed readers
 * with fallbacks. After that the setters of stored settings go through assign(), which encodes and
 * stores the value, updates the member and announces the key if the value differs. Most limits are
 * applied later: projectSettings() and snoozeServer() cut raw members to working values, and
 * samplerSettings() joins the project settings with the alert and menu bar ones.
 */
#include "model/Preferences.h"
#include "platform/UserDefaults.h"

#include "model/Format.h"
#include "platform/LoginItem.h"
#include "platform/MeasurementLocale.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarnel {
namespace {

// The enum's raw text is the stored key, so changing a raw value leaves settings saved under the
// old text unread.
std::string keyName(PreferenceKey key)
{
    return std::string(rawValue(key));
}

// How each type is written through: the stored forms the read rules accept.
UserDefaults::Value encode(bool value)
{
    return value;
}

UserDefaults::Value encode(int64_t value)
{
    return value;
}

UserDefaults::Value encode(double value)
{
    return value;
}

// Choices are stored by their raw text, not their number; readChoice() and readNames() turn it
// back with fromRawValue().
template <typename E>
    requires std::is_enum_v<E>
UserDefaults::Value encode(E value)
{
    return std::string(rawValue(value));
}

template <typename E>
    requires std::is_enum_v<E>
UserDefaults::Value encode(const std::vector<E>& values)
{
    // Starting from array() makes an empty list an empty JSON array. A default-constructed value
    // would be null, and a list the user emptied would not be stored as a list.
    auto array = nlohmann::json::array();
    for (E value : values)
        array.push_back(std::string(rawValue(value)));
    return array;
}

UserDefaults::Value encode(const std::vector<std::string>& values)
{
    return values;
}

UserDefaults::Value encode(const std::map<std::string, double>& values)
{
    // As with lists, an empty map has to become an empty object rather than null.
    auto object = nlohmann::json::object();
    for (const auto& [key, value] : values)
        object[key] = value;
    return object;
}

// The stored order first, then every missing metric in the built-in order.
std::vector<Metric> mergedOverviewOrder(std::vector<Metric> stored)
{
    // A stored {disk, cpu} comes out as disk, cpu, memory, gpu, network, battery, and an empty
    // list as the built-in order. A new metric has to join this list too, or an order stored
    // without it would stay without it.
    for (Metric metric : { Metric::cpu, Metric::memory, Metric::gpu, Metric::disk, Metric::network, Metric::battery }) {
        if (std::find(stored.begin(), stored.end(), metric) == stored.end())
            stored.push_back(metric);
    }
    return stored;
}

bool contains(const std::vector<MenuBarMetric>& list, MenuBarMetric metric)
{
    return std::find(list.begin(), list.end(), metric) != list.end();
}

// Limits on stored values that would otherwise overflow a conversion. The
// stored setting stays as the user left it; only the working value is cut.
constexpr int64_t LongestIdleMinutes = std::numeric_limits<int64_t>::max() / 60;
// projectSettings() raises smaller, negative or NaN limits to this floor, so a stored 0 does not
// become a limit of 0 bytes.
constexpr double SmallestLeakGB = 0.1;
constexpr double LargestLeakGB = 18'446'744'073.0; // below 2^64 bytes
constexpr int64_t SmallestGrowthMB = 10;
constexpr int64_t LargestGrowthMB = (int64_t(1) << 44) - 1; // below 2^64 bytes
constexpr int64_t HighestPort = 65535;

} // namespace

// Collects what depends on the user and the machine. The clock stays empty, so now() falls back to
// currentDate().
Preferences::Environment Preferences::Environment::system()
{
    Environment environment;
    environment.usesUSMeasurement = usesUSMeasurementSystem(measurementLocaleName());
    environment.legacySettings = LegacySettingsSource::standard();
    environment.loginItem = std::make_shared<LoginItem>(LoginItem::standard());
    return environment;
}

Preferences& Preferences::shared()
{
    // The arguments are evaluated on the first call only. load() runs inside that call, so the
    // first caller waits for the reading and any migration.
    static Preferences instance(UserDefaults::standardFile(), Environment::system());
    return instance;
}

// Members are initialised in the order of their declaration, so the store and the environment
// exist before load() uses them. m_protectedProcesses has no initialiser in the class; it gets the
// built-in list here, which load() then passes as the fallback.
Preferences::Preferences(std::filesystem::path defaultsFile, Environment environment)
    : m_defaults(std::make_unique<UserDefaults>(std::move(defaultsFile)))
    , m_environment(std::move(environment))
    , m_protectedProcesses(defaultProtectedProcesses().begin(), defaultProtectedProcesses().end())
{
    load();
}

// Defined here because the header only forward-declares UserDefaults, and destroying the
// unique_ptr needs the complete type.
Preferences::~Preferences() = default;

// Both samplerSettings() and snoozeServer() take the time from here, so an injected clock moves
// snooze expiry in both alike.
Date Preferences::now() const
{
    return m_environment.clock ? m_environment.clock() : currentDate();
}

// T is deduced from the field and from the value, so both must have exactly the same type. That
// type also picks the encode() overload, and a new kind of setting needs an overload of its own.
template <typename T>
void Preferences::assign(PreferenceKey key, T& field, T value)
{
    // Written also when equal, as the stored form may differ from ours.
    m_defaults->set(keyName(key), encode(value));
    if (field == value)
        return;
    // The field changes before the signal goes out, so a listener that calls the getter sees the
    // new value.
    field = std::move(value);
    m_changed.send(key);
}

// Fills the fields directly instead of through assign(), so loading announces nothing. Where a
// reader is given the field itself as the fallback, that is still the initial default, because
// load() runs once, from the constructor.
void Preferences::load()
{
    // Before any key is read, so that settings it copies in are read below.
    if (m_environment.legacySettings)
        migrateLegacySettings(*m_defaults, *m_environment.legacySettings);

    // Has to run after m_menuBarAuto was read, as it tests and extends that list. A stored
    // {memory} becomes {memory, servers}; with nothing stored the default already holds servers,
    // so only the marker is written.
    const auto addServersFigureOnce = [this] {
        if (m_defaults->flag(AddedServersFigureKey))
            return;
        // The marker goes first, so the addition happens once per domain: a
        // user who later removes servers keeps it removed.
        m_defaults->set(AddedServersFigureKey, true);
        if (!contains(m_menuBarAuto, MenuBarMetric::servers)) {
            m_menuBarAuto.push_back(MenuBarMetric::servers);
            // Without this write the next start would read the old list again, and the marker
            // would keep servers from being added.
            m_defaults->set(keyName(PreferenceKey::menuBarAuto), encode(m_menuBarAuto));
        }
    };

    // The fallback comes from the locale here, not from the member's initial value; a stored unit
    // wins over both.
    m_temperatureUnit = readChoice(PreferenceKey::temperatureUnit, m_environment.usesUSMeasurement ? TemperatureUnit::fahrenheit : TemperatureUnit::celsius);
    m_networkUnit = readChoice(PreferenceKey::networkUnit, m_networkUnit);
    m_cpuScale = readChoice(PreferenceKey::cpuScale, m_cpuScale);
    m_showInDock = readBool(PreferenceKey::showInDock, m_showInDock);
    m_appIcon = readChoice(PreferenceKey::appIcon, m_appIcon);
    m_menuBarIcon = readChoice(PreferenceKey::menuBarIcon, m_menuBarIcon);
    m_menuBarStyle = readChoice(PreferenceKey::menuBarStyle, m_menuBarStyle);
    m_menuBarMetric = readChoice(PreferenceKey::menuBarMetric, m_menuBarMetric);
    m_stackedMetrics = readNames(PreferenceKey::stackedMetrics, m_stackedMetrics);
    m_warnOnStrain = readBool(PreferenceKey::warnOnStrain, m_warnOnStrain);
    m_menuBarShowsIcon = readBool(PreferenceKey::menuBarShowsIcon, m_menuBarShowsIcon);
    m_menuBarAuto = readNames(PreferenceKey::menuBarAuto, m_menuBarAuto);
    addServersFigureOnce();
    m_panelTiles = readNames(PreferenceKey::panelTiles, m_panelTiles);
    // A stored list may name the overview, which must not become a tile. It is dropped from memory
    // only; the stored list is left alone.
    std::erase(m_panelTiles, Pane::overview);
    // The fallback is empty because the merge supplies the built-in order itself.
    m_overviewOrder = mergedOverviewOrder(readNames<Metric>(PreferenceKey::overviewOrder, {}));
    m_idleMinutes = readInteger(PreferenceKey::idleMinutes, m_idleMinutes);
    // flag() takes no fallback, so for the settings read this way the initial value in the header
    // has no effect on what is loaded.
    m_hasLaunchedBefore = m_defaults->flag(keyName(PreferenceKey::hasLaunchedBefore));
    m_hasSeenWelcome = m_defaults->flag(keyName(PreferenceKey::hasSeenWelcome));
    m_mutedApps = readStrings(PreferenceKey::mutedApps, m_mutedApps);
    m_diskFullAlert = readBool(PreferenceKey::diskFullAlert, m_diskFullAlert);
    m_measureConnection = readBool(PreferenceKey::measureConnection, m_measureConnection);
    m_autoUpdate = readBool(PreferenceKey::autoUpdate, m_autoUpdate);
    // A file edited by hand does not pass through setTextScale(), so the limits apply on reading
    // too. A stored 9 gives 2.0 in memory, while the store keeps 9 until the next assignment.
    m_textScale = usableTextScale(readDouble(PreferenceKey::textScale, m_textScale));
    m_animatedTarnel = readBool(PreferenceKey::animatedTarnel, m_animatedTarnel);
    m_serverCleanup = readChoice(PreferenceKey::serverCleanup, m_serverCleanup);
    m_cleanupWorktrees = readBool(PreferenceKey::cleanupWorktrees, m_cleanupWorktrees);
    m_protectedProcesses = readStrings(PreferenceKey::protectedProcesses, m_protectedProcesses);
    // Both ports are taken as stored, even out of range or in the wrong order; projectSettings()
    // brings them in line.
    m_serverPortMin = readInteger(PreferenceKey::serverPortMin, m_serverPortMin);
    m_serverPortMax = readInteger(PreferenceKey::serverPortMax, m_serverPortMax);
    m_serverLeakAlert = readBool(PreferenceKey::serverLeakAlert, m_serverLeakAlert);
    m_serverLeakGB = readDouble(PreferenceKey::serverLeakGB, m_serverLeakGB);
    m_serverGrowthMB = readInteger(PreferenceKey::serverGrowthMB, m_serverGrowthMB);
    m_linkAgents = readBool(PreferenceKey::linkAgents, m_linkAgents);
    m_githubPullRequests = readBool(PreferenceKey::githubPullRequests, m_githubPullRequests);
    m_deployPreviews = readBool(PreferenceKey::deployPreviews, m_deployPreviews);
    m_stopGraceSeconds = readInteger(PreferenceKey::stopGraceSeconds, m_stopGraceSeconds);
    m_snoozeMinutes = readInteger(PreferenceKey::snoozeMinutes, m_snoozeMinutes);
    m_panelShortcutKey = readInteger(PreferenceKey::panelShortcutKey, m_panelShortcutKey);
    m_panelShortcutModifiers = readInteger(PreferenceKey::panelShortcutModifiers, m_panelShortcutModifiers);
    m_windowShortcut = m_defaults->flag(keyName(PreferenceKey::windowShortcut));
    m_windowShortcutKey = readInteger(PreferenceKey::windowShortcutKey, m_windowShortcutKey);
    m_windowShortcutModifiers = readInteger(PreferenceKey::windowShortcutModifiers, m_windowShortcutModifiers);
    m_menuBarCompact = m_defaults->flag(keyName(PreferenceKey::menuBarCompact));
    m_menuBarMemoryPressure = m_defaults->flag(keyName(PreferenceKey::menuBarMemoryPressure));
    m_menuBarUpload = readBool(PreferenceKey::menuBarUpload, m_menuBarUpload);
    m_globalShortcut = readBool(PreferenceKey::globalShortcut, m_globalShortcut);
    // Snoozes that have already ended are loaded as well; samplerSettings() leaves them out.
    m_snoozedServers = readNumberMap(PreferenceKey::snoozedServers);
    m_alertsEnabled = readBool(PreferenceKey::alertsEnabled, m_alertsEnabled);
    m_notifyAlerts = readBool(PreferenceKey::notifyAlerts, m_notifyAlerts);
    m_cpuAlert = readBool(PreferenceKey::cpuAlert, m_cpuAlert);
    m_cpuAlertPercent = readInteger(PreferenceKey::cpuAlertPercent, m_cpuAlertPercent);
    m_cpuAlertMinutes = readInteger(PreferenceKey::cpuAlertMinutes, m_cpuAlertMinutes);
    m_memoryAlert = readBool(PreferenceKey::memoryAlert, m_memoryAlert);
    m_memoryAlertGB = readDouble(PreferenceKey::memoryAlertGB, m_memoryAlertGB);
    m_diskAlert = readBool(PreferenceKey::diskAlert, m_diskAlert);
    m_diskAlertGB = readDouble(PreferenceKey::diskAlertGB, m_diskAlertGB);
    m_networkAlert = readBool(PreferenceKey::networkAlert, m_networkAlert);
    m_networkAlertGB = readDouble(PreferenceKey::networkAlertGB, m_networkAlertGB);
}

// A fallback is returned but not stored, here and in the readers below, so a changed built-in
// default reaches users who have nothing stored for the key.
bool Preferences::readBool(PreferenceKey key, bool fallback) const
{
    return m_defaults->boolValue(keyName(key)).value_or(fallback);
}

int64_t Preferences::readInteger(PreferenceKey key, int64_t fallback) const
{
    return m_defaults->integerValue(keyName(key)).value_or(fallback);
}

double Preferences::readDouble(PreferenceKey key, double fallback) const
{
    return m_defaults->doubleValue(keyName(key)).value_or(fallback);
}

template <typename E>
E Preferences::readChoice(PreferenceKey key, E fallback) const
{
    const auto text = m_defaults->string(keyName(key));
    if (!text)
        return fallback;
    // Text that names no known choice counts like a missing one.
    return fromRawValue<E>(*text).value_or(fallback);
}

// Unknown names are skipped one by one and the rest keep their order. The fallback stands in only
// for a missing list: one that holds nothing but unknown names gives an empty result.
template <typename E>
std::vector<E> Preferences::readNames(PreferenceKey key, const std::vector<E>& fallback) const
{
    const auto names = m_defaults->stringArray(keyName(key));
    if (!names)
        return fallback;
    std::vector<E> out;
    for (const auto& name : *names) {
        if (auto value = fromRawValue<E>(name))
            out.push_back(*value);
    }
    return out;
}

// Order, spelling and duplicates stay as stored; projectSettings() does the lower-casing of the
// protected names.
std::vector<std::string> Preferences::readStrings(PreferenceKey key, const std::vector<std::string>& fallback) const
{
    return m_defaults->stringArray(keyName(key)).value_or(fallback);
}

std::map<std::string, double> Preferences::readNumberMap(PreferenceKey key) const
{
    const auto dictionary = m_defaults->dictionary(keyName(key));
    if (!dictionary)
        return {};
    std::map<std::string, double> out;
    for (const auto& [name, value] : *dictionary) {
        if (!value.is_number())
            return {}; // one stray value empties the whole map
        // Whole numbers pass the check too, so an end stored as 1000 is read as 1000.0.
        out[name] = value.get<double>();
    }
    return out;
}

void Preferences::setTemperatureUnit(TemperatureUnit value)
{
    assign(PreferenceKey::temperatureUnit, m_temperatureUnit, value);
}

void Preferences::setNetworkUnit(NetworkUnit value)
{
    assign(PreferenceKey::networkUnit, m_networkUnit, value);
}

void Preferences::setCpuScale(CPUScale value)
{
    assign(PreferenceKey::cpuScale, m_cpuScale, value);
}

void Preferences::setShowInDock(bool value)
{
    assign(PreferenceKey::showInDock, m_showInDock, value);
}

// With a different icon both signals go out, changed() first; with an equal one only the second
// does. Either way the field and the store are up to date by then.
void Preferences::setAppIcon(AppIconChoice value)
{
    assign(PreferenceKey::appIcon, m_appIcon, value);
    m_appIconAssigned.send(value);
}

void Preferences::setMenuBarIcon(MenuBarIconChoice value)
{
    assign(PreferenceKey::menuBarIcon, m_menuBarIcon, value);
}

// Leaves the single metric and the stacked list alone, so switching back to an earlier style
// brings its figures back.
void Preferences::setMenuBarStyle(MenuBarStyle value)
{
    assign(PreferenceKey::menuBarStyle, m_menuBarStyle, value);
}

void Preferences::setMenuBarMetric(MenuBarMetric value)
{
    assign(PreferenceKey::menuBarMetric, m_menuBarMetric, value);
}

// An empty list is stored as empty; menuBarFigures() puts cpu and memory in its place.
void Preferences::setStackedMetrics(std::vector<MenuBarMetric> value)
{
    assign(PreferenceKey::stackedMetrics, m_stackedMetrics, std::move(value));
}

void Preferences::setWarnOnStrain(bool value)
{
    assign(PreferenceKey::warnOnStrain, m_warnOnStrain, value);
}

void Preferences::setMenuBarShowsIcon(bool value)
{
    assign(PreferenceKey::menuBarShowsIcon, m_menuBarShowsIcon, value);
}

// Taking servers out here lasts, because the marker set by load() stops it from being added again.
void Preferences::setMenuBarAuto(std::vector<MenuBarMetric> value)
{
    assign(PreferenceKey::menuBarAuto, m_menuBarAuto, std::move(value));
}

void Preferences::setPanelTiles(std::vector<Pane> value)
{
    assign(PreferenceKey::panelTiles, m_panelTiles, std::move(value));
}

// Expects a complete order: missing metrics are filled in by load(), not here.
void Preferences::setOverviewOrder(std::vector<Metric> value)
{
    assign(PreferenceKey::overviewOrder, m_overviewOrder, std::move(value));
}

// Stored without limits; projectSettings() clamps it, so -5 stays stored but works as 0.
void Preferences::setIdleMinutes(int64_t value)
{
    assign(PreferenceKey::idleMinutes, m_idleMinutes, value);
}

void Preferences::setHasLaunchedBefore(bool value)
{
    assign(PreferenceKey::hasLaunchedBefore, m_hasLaunchedBefore, value);
}

void Preferences::setHasSeenWelcome(bool value)
{
    assign(PreferenceKey::hasSeenWelcome, m_hasSeenWelcome, value);
}

void Preferences::setMutedApps(std::vector<std::string> value)
{
    assign(PreferenceKey::mutedApps, m_mutedApps, std::move(value));
}

void Preferences::setDiskFullAlert(bool value)
{
    assign(PreferenceKey::diskFullAlert, m_diskFullAlert, value);
}

void Preferences::setMeasureConnection(bool value)
{
    assign(PreferenceKey::measureConnection, m_measureConnection, value);
}

void Preferences::setAutoUpdate(bool value)
{
    assign(PreferenceKey::autoUpdate, m_autoUpdate, value);
}

// Cut before assign() compares it, so with 2.0 in place a value of 5 stores 2.0 again and
// announces nothing.
void Preferences::setTextScale(double value)
{
    assign(PreferenceKey::textScale, m_textScale, usableTextScale(value));
}

void Preferences::setAnimatedTarnel(bool value)
{
    assign(PreferenceKey::animatedTarnel, m_animatedTarnel, value);
}

void Preferences::setServerCleanup(CleanupMode value)
{
    assign(PreferenceKey::serverCleanup, m_serverCleanup, value);
}

void Preferences::setCleanupWorktrees(bool value)
{
    assign(PreferenceKey::cleanupWorktrees, m_cleanupWorktrees, value);
}

// Replaces the whole list, built-in names included, so a caller that only wants to add a name has
// to pass the existing ones too.
void Preferences::setProtectedProcesses(std::vector<std::string> value)
{
    assign(PreferenceKey::protectedProcesses, m_protectedProcesses, std::move(value));
}

// Not checked against the highest port, so the two can be set in either order.
void Preferences::setServerPortMin(int64_t value)
{
    assign(PreferenceKey::serverPortMin, m_serverPortMin, value);
}

void Preferences::setServerPortMax(int64_t value)
{
    assign(PreferenceKey::serverPortMax, m_serverPortMax, value);
}

void Preferences::setServerLeakAlert(bool value)
{
    assign(PreferenceKey::serverLeakAlert, m_serverLeakAlert, value);
}

// Stored without limits; 0.01 stays stored but works as 0.1 GB in projectSettings().
void Preferences::setServerLeakGB(double value)
{
    assign(PreferenceKey::serverLeakGB, m_serverLeakGB, value);
}

void Preferences::setServerGrowthMB(int64_t value)
{
    assign(PreferenceKey::serverGrowthMB, m_serverGrowthMB, value);
}

void Preferences::setLinkAgents(bool value)
{
    assign(PreferenceKey::linkAgents, m_linkAgents, value);
}

void Preferences::setGithubPullRequests(bool value)
{
    assign(PreferenceKey::githubPullRequests, m_githubPullRequests, value);
}

void Preferences::setDeployPreviews(bool value)
{
    assign(PreferenceKey::deployPreviews, m_deployPreviews, value);
}

void Preferences::setStopGraceSeconds(int64_t value)
{
    assign(PreferenceKey::stopGraceSeconds, m_stopGraceSeconds, value);
}

// Affects later snoozes only, since a running one is stored as an absolute end time.
void Preferences::setSnoozeMinutes(int64_t value)
{
    assign(PreferenceKey::snoozeMinutes, m_snoozeMinutes, value);
}

void Preferences::setPanelShortcutKey(int64_t value)
{
    assign(PreferenceKey::panelShortcutKey, m_panelShortcutKey, value);
}

void Preferences::setPanelShortcutModifiers(int64_t value)
{
    assign(PreferenceKey::panelShortcutModifiers, m_panelShortcutModifiers, value);
}

void Preferences::setWindowShortcut(bool value)
{
    assign(PreferenceKey::windowShortcut, m_windowShortcut, value);
}

void Preferences::setWindowShortcutKey(int64_t value)
{
    assign(PreferenceKey::windowShortcutKey, m_windowShortcutKey, value);
}

void Preferences::setWindowShortcutModifiers(int64_t value)
{
    assign(PreferenceKey::windowShortcutModifiers, m_windowShortcutModifiers, value);
}

void Preferences::setMenuBarCompact(bool value)
{
    assign(PreferenceKey::menuBarCompact, m_menuBarCompact, value);
}

void Preferences::setMenuBarMemoryPressure(bool value)
{
    assign(PreferenceKey::menuBarMemoryPressure, m_menuBarMemoryPressure, value);
}

void Preferences::setMenuBarUpload(bool value)
{
    assign(PreferenceKey::menuBarUpload, m_menuBarUpload, value);
}

void Preferences::setGlobalShortcut(bool value)
{
    assign(PreferenceKey::globalShortcut, m_globalShortcut, value);
}

// Replaces the whole map. To silence one more server use snoozeServer(), which keeps the snoozes
// still running.
void Preferences::setSnoozedServers(std::map<std::string, double> value)
{
    assign(PreferenceKey::snoozedServers, m_snoozedServers, std::move(value));
}

void Preferences::setAlertsEnabled(bool value)
{
    assign(PreferenceKey::alertsEnabled, m_alertsEnabled, value);
}

void Preferences::setNotifyAlerts(bool value)
{
    assign(PreferenceKey::notifyAlerts, m_notifyAlerts, value);
}

void Preferences::setCpuAlert(bool value)
{
    assign(PreferenceKey::cpuAlert, m_cpuAlert, value);
}

// Whole percent; samplerSettings() passes 80 on as 0.8.
void Preferences::setCpuAlertPercent(int64_t value)
{
    assign(PreferenceKey::cpuAlertPercent, m_cpuAlertPercent, value);
}

void Preferences::setCpuAlertMinutes(int64_t value)
{
    assign(PreferenceKey::cpuAlertMinutes, m_cpuAlertMinutes, value);
}

void Preferences::setMemoryAlert(bool value)
{
    assign(PreferenceKey::memoryAlert, m_memoryAlert, value);
}

void Preferences::setMemoryAlertGB(double value)
{
    assign(PreferenceKey::memoryAlertGB, m_memoryAlertGB, value);
}

void Preferences::setDiskAlert(bool value)
{
    assign(PreferenceKey::diskAlert, m_diskAlert, value);
}

void Preferences::setDiskAlertGB(double value)
{
    assign(PreferenceKey::diskAlertGB, m_diskAlertGB, value);
}

void Preferences::setNetworkAlert(bool value)
{
    assign(PreferenceKey::networkAlert, m_networkAlert, value);
}

void Preferences::setNetworkAlertGB(double value)
{
    assign(PreferenceKey::networkAlertGB, m_networkAlertGB, value);
}

// Bypasses assign() because the revision has no stored form: nothing is written, and an equal
// value is not announced.
void Preferences::setLoginItemRevision(int64_t value)
{
    if (m_loginItemRevision == value)
        return;
    m_loginItemRevision = value;
    m_changed.send(PreferenceKey::loginItemRevision);
}

// Gives the figures the user chose for the current style. The automatic ones are not among them;
// samplerSettings() adds those itself.
std::vector<MenuBarMetric> Preferences::menuBarFigures() const
{
    switch (m_menuBarStyle) {
    case MenuBarStyle::icon:
        return {};
    case MenuBarStyle::figure:
    case MenuBarStyle::graph:
        return { m_menuBarMetric };
    case MenuBarStyle::stacked:
        // An empty stacked list would leave this style without a figure, so the initial pair
        // stands in while the setting itself stays empty.
        if (m_stackedMetrics.empty())
            return { MenuBarMetric::cpu, MenuBarMetric::memory };
        return m_stackedMetrics;
    }
    // Reached only if the style holds none of the four values above.
    return {};
}

ProjectSettings Preferences::projectSettings() const
{
    ProjectSettings settings;
    // 30 minutes become 1800 seconds. Clamping before the multiplication keeps the product within
    // int64_t, and a negative setting becomes 0.
    settings.idleAfter = double(std::clamp<int64_t>(m_idleMinutes, 0, LongestIdleMinutes) * 60);
    settings.cleanupMode = m_serverCleanup;
    settings.cleanupWorktrees = m_cleanupWorktrees;
    settings.protectedNames.clear();
    for (std::string name : m_protectedProcesses) {
        // Lower-cases the loop's own copy, so the setting keeps its spelling. Only A to Z are
        // folded, whatever the locale, and other bytes pass unchanged; "Node" is held as "node",
        // so names looked up here need the same folding.
        std::transform(name.begin(), name.end(), name.begin(),
            [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        settings.protectedNames.insert(std::move(name));
    }
    // The lower port wins a conflict: 0 and 3000 give 1 to 3000, 5000 and 3000 give 5000 to 5000,
    // 70000 and 80000 give 65535 to 65535. The range is therefore never reversed.
    const int64_t lower = std::clamp<int64_t>(m_serverPortMin, 1, HighestPort);
    const int64_t upper = std::max(std::min(m_serverPortMax, HighestPort), lower);
    settings.portRange = { lower, upper };
    settings.leakEnabled = m_serverLeakAlert;
    // NaN is tested apart because clamp() would hand it through, and converting NaN to an integer
    // is undefined. Infinity needs no test, as it is cut to the largest limit.
    const double leakGB = std::isnan(m_serverLeakGB) ? SmallestLeakGB : std::clamp(m_serverLeakGB, SmallestLeakGB, LargestLeakGB);
    settings.leakBytes = uint64_t(leakGB * BytesPerGB);
    // The clamp comes before the cast, since a negative number cast to uint64_t would turn huge;
    // -1 works as 10 MB instead.
    settings.growthBytes = uint64_t(std::clamp(m_serverGrowthMB, SmallestGrowthMB, LargestGrowthMB)) * static_cast<uint64_t>(BytesPerMB);
    settings.linkAgents = m_linkAgents;
    return settings;
}

// The result is a copy that does not follow later changes. It also depends on the time: a snooze
// that runs out alters it without any setting being announced.
SamplerSettings Preferences::samplerSettings() const
{
    SamplerSettings settings;
    AlertSettings& alerts = settings.alerts;
    alerts.enabled = m_alertsEnabled;
    alerts.notify = m_notifyAlerts;
    alerts.cpuEnabled = m_cpuAlert;
    alerts.cpuThreshold = double(m_cpuAlertPercent) / 100.0;
    alerts.cpuMinutes = m_cpuAlertMinutes;
    alerts.memoryEnabled = m_memoryAlert;
    alerts.memoryGrowthGB = m_memoryAlertGB;
    alerts.diskEnabled = m_diskAlert;
    alerts.diskGB = m_diskAlertGB;
    alerts.networkEnabled = m_networkAlert;
    alerts.networkGB = m_networkAlertGB;
    alerts.diskFullEnabled = m_diskFullAlert;
    alerts.muted = std::set<std::string>(m_mutedApps.begin(), m_mutedApps.end());
    alerts.serverLeakEnabled = m_serverLeakAlert;
    alerts.cpuPerCore = m_cpuScale == CPUScale::perCore;
    // Read once, so that all snoozes are judged against the same moment.
    const double nowSeconds = secondsSince1970(now());
    for (const auto& [key, end] : m_snoozedServers) {
        // Expired entries stay stored; only snoozeServer drops them.
        if (end > nowSeconds)
            alerts.snoozedServers[key] = dateFromSecondsSince1970(end);
    }

    settings.projects = projectSettings();
    const auto figures = menuBarFigures();
    // Chosen and automatic figures together decide what has to be sampled. A metric may appear
    // twice here, which does not matter as the list is only searched.
    auto all = figures;
    all.insert(all.end(), m_menuBarAuto.begin(), m_menuBarAuto.end());
    settings.menuBarGPU = contains(all, MenuBarMetric::gpu);
    // The automatic figures never need the sensors.
    settings.menuBarSensors = contains(figures, MenuBarMetric::temperature) || contains(figures, MenuBarMetric::gpuTemperature);
    settings.menuBarBattery = contains(all, MenuBarMetric::battery);
    settings.menuBarNetwork = contains(all, MenuBarMetric::network);
    settings.measureConnection = m_measureConnection;
    settings.containersVisible = false; // the central model knows whether the pane is on screen
    return settings;
}

// Has to stay in step with samplerSettings() and with projectSettings() and menuBarFigures(),
// which it calls. A setting read there but missing here could change without the sampler getting
// new values.
const std::set<PreferenceKey>& Preferences::samplerSettingsKeys()
{
    using K = PreferenceKey;
    static const std::set<PreferenceKey> keys {
        K::alertsEnabled, K::notifyAlerts, K::cpuAlert, K::cpuAlertPercent, K::cpuAlertMinutes, K::memoryAlert,
        K::memoryAlertGB, K::diskAlert, K::diskAlertGB, K::networkAlert, K::networkAlertGB, K::diskFullAlert,
        K::mutedApps, K::serverLeakAlert, K::cpuScale, K::snoozedServers, K::idleMinutes, K::serverCleanup,
        K::cleanupWorktrees, K::protectedProcesses, K::serverPortMin, K::serverPortMax, K::serverLeakGB,
        K::serverGrowthMB, K::linkAgents, K::menuBarStyle, K::menuBarMetric, K::stackedMetrics, K::menuBarAuto,
        K::measureConnection,
    };
    return keys;
}

// NaN and the infinities become 1.0; finite numbers are cut, so 0 gives 0.8 and 5 gives 2.0. The
// test comes first because clamp() would return NaN unchanged.
double Preferences::usableTextScale(double stored)
{
    if (!std::isfinite(stored))
        return 1.0;
    return std::clamp(stored, 0.8, 2.0);
}

// Builds a new map from the snoozes still running, which also clears out ended ones, and stores it
// in one assignment. With the time at 1000 and 60 minutes set, the new end is 4600.
void Preferences::snoozeServer(const std::string& key)
{
    const double nowSeconds = secondsSince1970(now());
    std::map<std::string, double> kept;
    for (const auto& [server, end] : m_snoozedServers) {
        if (end > nowSeconds)
            kept[server] = end;
    }
    const int64_t minutes = std::clamp<int64_t>(m_snoozeMinutes, 1, LongestIdleMinutes);
    // Overwrites a running snooze of the same server, so the new end counts even if it is earlier.
    kept[key] = nowSeconds + double(minutes) * 60.0;
    setSnoozedServers(std::move(kept));
}

void Preferences::setLaunchAtLogin(bool enabled)
{
    // Stays in place when there is no login-item service, so that case is logged like any other
    // failure.
    std::error_code error = std::make_error_code(std::errc::function_not_supported);
    if (m_environment.loginItem)
        error = enabled ? m_environment.loginItem->registerItem() : m_environment.loginItem->unregisterItem();
    if (error)
        std::fprintf(stderr, "Tarnel: launch at login failed: %s\n", error.message().c_str());
    // Always raised and announced, so whoever shows the state reads it again.
    ++m_loginItemRevision;
    m_changed.send(PreferenceKey::loginItemRevision);
}

// Asks the service on each call and keeps no copy, which is why views have to call again when the
// revision changes.
bool Preferences::launchesAtLogin() const
{
    return m_environment.loginItem && m_environment.loginItem->isEnabled();
}

} // namespace tarnel
