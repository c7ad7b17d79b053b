/*
 * Runs a preferences store against a real JSON file in a temp folder and checks what it reads,
 * what it writes back and which settings it derives for the sampler and for projects. A test
 * usually puts a domain on disk with store(), builds the object with open(), and compares getters,
 * often through property() or names(), or rereads the disk through stored(). Seeding comes before
 * open(), because opening already writes: it records the marker for the servers figure and may
 * extend the menu bar list. Destroying one object and opening another over the same file stands
 * for a second launch. Time comes from a fixed clock, so expiry checks are exact.
 */
#include "model/Preferences.h"
#include "platform/UserDefaults.h"

#include "base/AtomicFile.h"
#include "platform/LoginItem.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

using namespace tarnel;
using json = nlohmann::json;

namespace {

// A whole number of seconds this size is exact in a double, and so are Now + 10 and Now - 1, which
// is why the snooze tests can compare for equality.
constexpr double Now = 1'700'000'000.0;

// A store over a defaults file in a temp folder, with a fixed clock, the
// metric locale and no migration source.
class PreferencesTest : public ::testing::Test {
protected:
    // The path stays the same throughout a test, so repeated open() calls share one file. Nothing
    // exists there until store() or a Preferences object writes it.
    std::filesystem::path file() const { return m_dir / "defaults.json"; }

    // The check expects a false result because the call returns an error value. A failed ASSERT
    // leaves only this helper, not the calling test, and it needs a void function. The argument is
    // the whole domain: table cases count on no key surviving from the case before.
    void store(const json& domain) { ASSERT_FALSE(writeFileAtomically(file(), domain.dump())); }

    // Rereads the disk on each call, so it shows what was really written and not what an object
    // holds in memory.
    json stored() const
    {
        std::error_code error;
        const auto text = readFile(file(), error);
        // A file that cannot be read counts as an empty object, so contains() works before the
        // first write. With exceptions switched off, malformed text gives a discarded value, which
        // equals no expected JSON and fails the comparison instead of throwing.
        return error ? json::object() : json::parse(text, nullptr, false);
    }

    // Taking the environment by value lets the clock be filled in without touching the caller's
    // copy, so a test can pass the same environment several times.
    std::unique_ptr<Preferences> open(Preferences::Environment environment = {})
    {
        // Only an empty clock is replaced. Whatever else the test set in the environment goes
        // through unchanged.
        if (!environment.clock)
            environment.clock = [] { return dateFromSecondsSince1970(Now); };
        // The caller owns the object. In a chain such as open()->setIdleMinutes(5) it is destroyed
        // at the end of the statement, so the next open() has to rely on the file alone.
        return std::make_unique<Preferences>(file(), std::move(environment));
    }

    // GoogleTest builds a new fixture for each test, so tests do not see each other's files. The
    // cases of a table inside one test do share this folder.
    test::TempDir m_dir;
};

// A template because the lists hold different enum types, for example MenuBarMetric and Pane.
// Order and duplicates are kept, so comparing the result also checks the order.
template <typename E>
json names(const std::vector<E>& values)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null, which
    // the cases with empty lists compare against.
    json array = json::array();
    for (E value : values)
        array.push_back(std::string(rawValue(value)));
    return array;
}

// Every property as JSON, in the stored form, so one table can check them all.
json property(const Preferences& p, PreferenceKey key)
{
    using K = PreferenceKey;
    // There is no default label, so a compiler that warns about unhandled enum values can point at
    // a new key that was not added here.
    switch (key) {
    case K::temperatureUnit: return rawValue(p.temperatureUnit());
    case K::networkUnit: return rawValue(p.networkUnit());
    case K::cpuScale: return rawValue(p.cpuScale());
    case K::showInDock: return p.showInDock();
    case K::appIcon: return rawValue(p.appIcon());
    case K::menuBarIcon: return rawValue(p.menuBarIcon());
    case K::menuBarStyle: return rawValue(p.menuBarStyle());
    case K::menuBarMetric: return rawValue(p.menuBarMetric());
    case K::stackedMetrics: return names(p.stackedMetrics());
    case K::warnOnStrain: return p.warnOnStrain();
    case K::menuBarShowsIcon: return p.menuBarShowsIcon();
    case K::menuBarAuto: return names(p.menuBarAuto());
    case K::panelTiles: return names(p.panelTiles());
    case K::overviewOrder: return names(p.overviewOrder());
    case K::idleMinutes: return p.idleMinutes();
    case K::hasLaunchedBefore: return p.hasLaunchedBefore();
    case K::hasSeenWelcome: return p.hasSeenWelcome();
    case K::mutedApps: return p.mutedApps();
    case K::diskFullAlert: return p.diskFullAlert();
    case K::measureConnection: return p.measureConnection();
    case K::autoUpdate: return p.autoUpdate();
    case K::textScale: return p.textScale();
    case K::animatedTarnel: return p.animatedTarnel();
    case K::serverCleanup: return rawValue(p.serverCleanup());
    case K::cleanupWorktrees: return p.cleanupWorktrees();
    case K::protectedProcesses: return p.protectedProcesses();
    case K::serverPortMin: return p.serverPortMin();
    case K::serverPortMax: return p.serverPortMax();
    case K::serverLeakAlert: return p.serverLeakAlert();
    case K::serverLeakGB: return p.serverLeakGB();
    case K::serverGrowthMB: return p.serverGrowthMB();
    case K::linkAgents: return p.linkAgents();
    case K::githubPullRequests: return p.githubPullRequests();
    case K::deployPreviews: return p.deployPreviews();
    case K::stopGraceSeconds: return p.stopGraceSeconds();
    case K::snoozeMinutes: return p.snoozeMinutes();
    case K::panelShortcutKey: return p.panelShortcutKey();
    case K::panelShortcutModifiers: return p.panelShortcutModifiers();
    case K::windowShortcut: return p.windowShortcut();
    case K::windowShortcutKey: return p.windowShortcutKey();
    case K::windowShortcutModifiers: return p.windowShortcutModifiers();
    case K::menuBarCompact: return p.menuBarCompact();
    case K::menuBarMemoryPressure: return p.menuBarMemoryPressure();
    case K::menuBarUpload: return p.menuBarUpload();
    case K::globalShortcut: return p.globalShortcut();
    case K::snoozedServers: return p.snoozedServers();
    case K::alertsEnabled: return p.alertsEnabled();
    case K::notifyAlerts: return p.notifyAlerts();
    case K::cpuAlert: return p.cpuAlert();
    case K::cpuAlertPercent: return p.cpuAlertPercent();
    case K::cpuAlertMinutes: return p.cpuAlertMinutes();
    case K::memoryAlert: return p.memoryAlert();
    case K::memoryAlertGB: return p.memoryAlertGB();
    case K::diskAlert: return p.diskAlert();
    case K::diskAlertGB: return p.diskAlertGB();
    case K::networkAlert: return p.networkAlert();
    case K::networkAlertGB: return p.networkAlertGB();
    case K::loginItemRevision: return p.loginItemRevision();
    }
    // A key without a case ends up here. Null equals no entry of Defaults, so the test of the
    // defaults fails for that key.
    return nullptr;
}

// Written out by hand, so a changed default in the class shows up as a failure. JSON numbers
// compare by value, 2 equal to 2.0, so this table does not pin the number type; the assignment
// test does that. Other tests reuse single entries as the expected fallback.
const json Defaults = json::parse(R"({
    "temperatureUnit": "celsius", "networkUnit": "bytes", "cpuScale": "perMac", "showInDock": false,
    "appIcon": "mechanic", "menuBarIcon": "pulse", "menuBarStyle": "figure", "menuBarMetric": "cpu",
    "stackedMetrics": ["cpu", "memory"], "warnOnStrain": true, "menuBarShowsIcon": true,
    "menuBarAuto": ["memory", "network", "temperature", "battery", "servers"],
    "panelTiles": ["cpu", "memory", "network", "disk", "gpu", "battery"],
    "overviewOrder": ["cpu", "memory", "gpu", "disk", "network", "battery"], "idleMinutes": 30,
    "hasLaunchedBefore": false, "hasSeenWelcome": false, "mutedApps": [], "diskFullAlert": true,
    "measureConnection": true, "autoUpdate": true, "textScale": 1.0, "animatedTarnel": true,
    "serverCleanup": "ask", "cleanupWorktrees": true,
    "protectedProcesses": ["mariadbd", "mongod", "mysql", "mysqld", "mysqld_safe", "postgres", "postmaster", "redis-server"],
    "serverPortMin": 1, "serverPortMax": 49151, "serverLeakAlert": true, "serverLeakGB": 2.0, "serverGrowthMB": 500,
    "linkAgents": true, "githubPullRequests": false, "deployPreviews": false, "stopGraceSeconds": 3,
    "snoozeMinutes": 60, "panelShortcutKey": 35, "panelShortcutModifiers": 2304, "windowShortcut": false,
    "windowShortcutKey": 1, "windowShortcutModifiers": 2304, "menuBarCompact": false,
    "menuBarMemoryPressure": false, "menuBarUpload": true, "globalShortcut": false, "snoozedServers": {},
    "alertsEnabled": true, "notifyAlerts": true, "cpuAlert": true, "cpuAlertPercent": 80, "cpuAlertMinutes": 10,
    "memoryAlert": true, "memoryAlertGB": 1.0, "diskAlert": true, "diskAlertGB": 2.0, "networkAlert": true,
    "networkAlertGB": 2.0
})");

} // namespace

// Opening without a file must not copy the defaults to disk. If it did, a default that depends on
// the locale would be frozen at first launch.
TEST_F(PreferencesTest, EmptyDomainYieldsEveryDefaultAndStoresOnlyTheMarker)
{
    const auto prefs = open();
    // The loop walks the keys, not the table, so an entry left behind after its key was removed
    // would go unnoticed without this count.
    ASSERT_EQ(Defaults.size(), 57u);
    for (PreferenceKey key : allCases<PreferenceKey>()) {
        // This counter has no entry in the table because it is not stored; its starting value is
        // checked after the loop.
        if (key == PreferenceKey::loginItemRevision)
            continue;
        const std::string name(rawValue(key));
        SCOPED_TRACE(name);
        // This has to stop the test before the lookup below: Defaults is const, and operator[] on
        // a const JSON object is undefined for a missing key.
        ASSERT_TRUE(Defaults.contains(name));
        EXPECT_EQ(property(*prefs, key), Defaults[name]);
    }
    EXPECT_EQ(prefs->loginItemRevision(), 0);
    // The default menuBarAuto already holds servers, so only the marker is written.
    EXPECT_EQ(stored(), json::parse(R"({"addedServersFigure": true})"));
}

// Each case stores one raw value under one key and reads it through the typed getter. A value of
// the wrong kind gives the key's default, so the expected 30 for idleMinutes from "45" or from
// true is the default at work. Keys read as flags are more lenient than plain Booleans: "YES"
// turns hasSeenWelcome on but leaves showInDock at false.
TEST_F(PreferencesTest, ReadRulesByKind)
{
    struct Case {
        const char* name;
        PreferenceKey key;
        json storedValue;
        // Given in the form property() returns, so enums appear as their raw text and lists as
        // arrays.
        json expected;
    };
    using K = PreferenceKey;
    // Lists of names and number maps fail in two ways. An unknown name costs only itself:
    // overview, cpu, nope becomes cpu. An element of the wrong type costs the whole value: 1,
    // "cpu" gives the default tiles, and a map holding 5 and "6" becomes empty. An empty list is a
    // valid choice and is not replaced by the default.
    const Case cases[] = {
        // typed
        { "Bool from text YES is no Bool", K::showInDock, "YES", false },
        { "Bool from 1", K::showInDock, 1, true },
        { "Bool from 2 is no Bool", K::showInDock, 2, false },
        { "Int from a whole double", K::idleMinutes, 45.0, 45 },
        { "Int from a fraction", K::idleMinutes, 30.5, 30 },
        { "Int from text", K::idleMinutes, "45", 30 },
        { "Int from Bool", K::idleMinutes, true, 30 },
        { "Double from an integer", K::textScale, 2, 2.0 },
        { "Double from text", K::textScale, "1.3", 1.0 },
        // flag
        { "flag from text YES", K::hasSeenWelcome, "YES", true },
        { "flag from text no", K::hasSeenWelcome, "no", false },
        { "flag from a number", K::windowShortcut, 7, true },
        { "flag from zero text", K::menuBarCompact, "000", false },
        // choice
        { "choice by raw value", K::networkUnit, "bits", "bits" },
        { "choice is case-sensitive", K::networkUnit, "Bits", "bytes" },
        { "choice from a number", K::serverCleanup, 1, "ask" },
        { "choice from an array", K::menuBarStyle, json::array({ "graph" }), "figure" },
        { "cleanup automatic", K::serverCleanup, "automatic", "automatic" },
        // names
        { "names keep stored order", K::stackedMetrics, json::array({ "memory", "cpu" }), json::array({ "memory", "cpu" }) },
        { "names drop unknown and overview", K::panelTiles, json::array({ "overview", "cpu", "nope" }), json::array({ "cpu" }) },
        { "empty names stay empty", K::panelTiles, json::array(), json::array() },
        { "names that are not all text", K::panelTiles, json::array({ 1, "cpu" }), Defaults["panelTiles"] },
        { "names from a string", K::menuBarAuto, "memory", Defaults["menuBarAuto"] },
        // strings
        { "strings as stored", K::protectedProcesses, json::array({ "Foo", "bar" }), json::array({ "Foo", "bar" }) },
        { "strings that are not all text", K::mutedApps, json::array({ "a", 1 }), json::array() },
        // number map
        { "number map", K::snoozedServers, json { { "a", 5 }, { "b", 6.5 } }, json { { "a", 5.0 }, { "b", 6.5 } } },
        { "number map with a text value", K::snoozedServers, json { { "a", 5 }, { "b", "6" } }, json::object() },
        { "number map with a Boolean", K::snoozedServers, json { { "a", true } }, json::object() },
        { "number map that is a list", K::snoozedServers, json::array({ 1 }), json::object() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This also removes the marker that the previous case's open() wrote, so each case starts
        // from a domain with exactly one key.
        store({ { std::string(rawValue(c.key)), c.storedValue } });
        const auto prefs = open();
        EXPECT_EQ(property(*prefs, c.key), c.expected);
    }
}

// Stored metrics come first in their stored order, then the missing ones follow in default order.
// From battery, cpu the remaining default order is memory, gpu, disk, network. The completed list
// exists only in memory.
TEST_F(PreferencesTest, OverviewOrderMergesMissingMetricsWithoutWriting)
{
    struct Case {
        const char* name;
        // Empty means the key is left out of the file, which differs from storing an empty list
        // even though both read as the default order.
        std::optional<json> storedValue;
        json expected;
    };
    const Case cases[] = {
        { "partial list", json::array({ "battery", "cpu" }),
            json::array({ "battery", "cpu", "memory", "gpu", "disk", "network" }) },
        { "unknown names dropped", json::array({ "sound", "network" }),
            json::array({ "network", "cpu", "memory", "gpu", "disk", "battery" }) },
        { "empty list", json::array(), Defaults["overviewOrder"] },
        { "missing key", std::nullopt, Defaults["overviewOrder"] },
        { "not a list", "cpu", Defaults["overviewOrder"] },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json domain = json::object();
        // The key is added only when the case has a value, since reading an empty optional is
        // undefined and storing null would be a different case.
        if (c.storedValue)
            domain["overviewOrder"] = *c.storedValue;
        store(domain);
        const auto prefs = open();
        EXPECT_EQ(names(prefs->overviewOrder()), c.expected);
        // Opening must neither create the key nor remove it.
        EXPECT_EQ(stored().contains("overviewOrder"), c.storedValue.has_value());
        if (c.storedValue) {
            // The list on disk is still the one put there, unknown names such as sound included,
            // although the getter leaves them out.
            EXPECT_EQ(stored()["overviewOrder"], *c.storedValue);
        }
    }
}

// The servers figure is appended to a stored menu bar list once, and a marker in the same file
// records that this happened. Without the marker, a list that the user had shortened would grow
// again at each launch.
TEST_F(PreferencesTest, ServersFigureIsAddedOncePerDomain)
{
    struct Case {
        const char* name;
        json domain;
        json expectedAuto;
        // Whether opening changes the list on disk. The marker is checked apart from this, since
        // it has to be set in all these cases.
        bool written;
    };
    // The marker is read by the lenient flag rule, so "YES" counts as set and the list stays at
    // memory. A stored false counts as not set, so even an empty list becomes servers.
    const Case cases[] = {
        { "list without servers", { { "menuBarAuto", { "memory", "battery" } } },
            json::array({ "memory", "battery", "servers" }), true },
        { "list with servers", { { "menuBarAuto", { "servers", "cpu" } } }, json::array({ "servers", "cpu" }), false },
        { "marker already set", { { "menuBarAuto", { "memory" } }, { "addedServersFigure", true } },
            json::array({ "memory" }), false },
        { "marker as text YES", { { "menuBarAuto", { "memory" } }, { "addedServersFigure", "YES" } },
            json::array({ "memory" }), false },
        { "marker false", { { "menuBarAuto", json::array() }, { "addedServersFigure", false } },
            json::array({ "servers" }), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.domain);
        const auto prefs = open();
        EXPECT_EQ(names(prefs->menuBarAuto()), c.expectedAuto);
        // Read after open() has done its work. The copy is const, so the lookup below needs the
        // key to exist, and each case stores a menuBarAuto list.
        const json after = stored();
        EXPECT_EQ(after["menuBarAuto"] != c.domain["menuBarAuto"], c.written);
        // A separate UserDefaults over the same file proves the marker reached the disk. Reading
        // it with flag() accepts the text "YES" as well as a Boolean.
        EXPECT_TRUE(UserDefaults(file()).flag(Preferences::AddedServersFigureKey));
    }

    // A user who removes servers keeps it removed on later launches.
    store({ { "menuBarAuto", { "memory" } } });
    // The file has no marker yet, so this open() first adds servers and sets the marker, and then
    // the setter stores the list without servers. The next open() finds the marker and leaves the
    // list alone.
    open()->setMenuBarAuto({ MenuBarMetric::memory });
    EXPECT_EQ(names(open()->menuBarAuto()), json::array({ "memory" }));
}

// The locale decides only while nothing is stored, so the same file gives Fahrenheit and then
// Celsius depending on the environment it is opened with.
TEST_F(PreferencesTest, TemperatureUnitFollowsTheLocaleUntilChosen)
{
    Preferences::Environment us;
    us.usesUSMeasurement = true;
    EXPECT_EQ(open(us)->temperatureUnit(), TemperatureUnit::fahrenheit);
    EXPECT_EQ(open()->temperatureUnit(), TemperatureUnit::celsius);
    EXPECT_FALSE(stored().contains("temperatureUnit")); // a filled-in default is not written
    // Celsius is the opposite of what this locale would give, so reading it back proves that the
    // stored choice wins.
    open(us)->setTemperatureUnit(TemperatureUnit::celsius);
    EXPECT_EQ(open(us)->temperatureUnit(), TemperatureUnit::celsius);
}

// A setter writes to disk even when the value is equal, which turns a default into a stored
// choice, but changed() fires only when the value differs. The icon has a signal of its own that
// fires on each assignment.
TEST_F(PreferencesTest, AssignmentWritesThroughAndNotifiesOnlyOnChange)
{
    const auto prefs = open();
    std::vector<PreferenceKey> notices;
    // The handlers append to local vectors, so the order of the signals is checked along with
    // their number.
    auto connection = prefs->changed().connect([&](PreferenceKey key) { notices.push_back(key); });
    std::vector<AppIconChoice> icons;
    auto iconConnection = prefs->appIconAssigned().connect([&](AppIconChoice icon) { icons.push_back(icon); });

    prefs->setIdleMinutes(30); // equal: written, not announced
    EXPECT_EQ(stored()["idleMinutes"], 30);
    EXPECT_TRUE(notices.empty());
    prefs->setAppIcon(AppIconChoice::mechanic); // equal, but the icon is applied again
    EXPECT_EQ(icons, std::vector<AppIconChoice> { AppIconChoice::mechanic });
    EXPECT_TRUE(notices.empty());

    // These seven values all differ from the defaults, so one notice per call is expected, in call
    // order. The two equal assignments above must not appear among them.
    prefs->setShowInDock(true);
    prefs->setIdleMinutes(45);
    prefs->setTextScale(1.15);
    prefs->setMenuBarStyle(MenuBarStyle::graph);
    prefs->setPanelTiles({ Pane::gpu, Pane::sound });
    prefs->setProtectedProcesses({ "Postgres" });
    prefs->setSnoozedServers({ { "/p", 12.5 } });
    EXPECT_EQ(notices,
        (std::vector<PreferenceKey> { PreferenceKey::showInDock, PreferenceKey::idleMinutes, PreferenceKey::textScale,
            PreferenceKey::menuBarStyle, PreferenceKey::panelTiles, PreferenceKey::protectedProcesses,
            PreferenceKey::snoozedServers }));

    const json after = stored();
    // The JSON type matters because the read rules depend on it. Comparing by value alone would
    // let 45.0 pass for 45, so the type is checked separately.
    EXPECT_TRUE(after["showInDock"].is_boolean());
    EXPECT_TRUE(after["idleMinutes"].is_number_integer());
    EXPECT_TRUE(after["textScale"].is_number_float());
    EXPECT_EQ(after["menuBarStyle"], "graph");
    EXPECT_EQ(after["panelTiles"], json::array({ "gpu", "sound" }));
    // The name keeps its capital letter on disk. Lowering the case happens later, when the project
    // settings are built.
    EXPECT_EQ(after["protectedProcesses"], json::array({ "Postgres" }));
    EXPECT_EQ(after["snoozedServers"], json({ { "/p", 12.5 } }));

    // What was written reads back the same in the next run.
    const auto again = open();
    // Covers the untouched keys too, so a write that disturbed a neighbouring key would show up.
    // The unsaved revision is 0 in both objects.
    for (PreferenceKey key : allCases<PreferenceKey>()) {
        SCOPED_TRACE(std::string(rawValue(key)));
        EXPECT_EQ(property(*again, key), property(*prefs, key));
    }
}

// An unreadable file must not block the settings or be lost: the getters give defaults, new values
// can be saved, and the old bytes remain in a second file beside it.
TEST_F(PreferencesTest, CorruptDefaultsFileGivesDefaultsAndIsKept)
{
    // The text breaks off in the middle of the word true, as a partly written file would. Had it
    // been salvaged, showInDock would read true, so the false expected below tells the two apart.
    ASSERT_FALSE(writeFileAtomically(file(), "{\"showInDock\": tru"));
    const auto prefs = open();
    EXPECT_FALSE(prefs->showInDock());
    EXPECT_EQ(prefs->idleMinutes(), 30);
    prefs->setShowInDock(true);
    EXPECT_EQ(stored()["showInDock"], true);
    int asides = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
        // rfind with position 0 can match only at the start, so this is a prefix test. What
        // follows the prefix is left open.
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
            ++asides;
            std::error_code error;
            EXPECT_EQ(readFile(entry.path(), error), "{\"showInDock\": tru");
        }
    }
    // Exactly one copy, although the store was written again after the bad file was found.
    EXPECT_EQ(asides, 1);
}

// Checks how stored keys become the settings the sampler works with: percent turns into a
// fraction, expired snoozes drop out, and the menu bar choices decide which extra readings are
// needed.
TEST_F(PreferencesTest, SamplerSettingsFromTheSettings)
{
    struct Case {
        const char* name;
        json domain;
        // A function per case because the cases look at different fields. A failed ASSERT inside
        // one ends only that function, and the loop goes on.
        std::function<void(const SamplerSettings&)> check;
    };
    const Case cases[] = {
        { "alert rules", { { "cpuAlertPercent", 80 }, { "cpuScale", "perCore" }, { "mutedApps", { "a", "b", "a" } },
                             { "alertsEnabled", false }, { "memoryAlertGB", 1.5 } },
            [](const SamplerSettings& s) {
                // The stored 80 is a percentage, while the threshold is a fraction: 80 / 100 =
                // 0.8.
                EXPECT_DOUBLE_EQ(s.alerts.cpuThreshold, 0.8);
                EXPECT_TRUE(s.alerts.cpuPerCore);
                // The list a, b, a names one app twice, and the set folds it into one entry.
                EXPECT_EQ(s.alerts.muted, (std::set<std::string> { "a", "b" }));
                EXPECT_FALSE(s.alerts.enabled);
                EXPECT_DOUBLE_EQ(s.alerts.memoryGrowthGB, 1.5);
                EXPECT_FALSE(s.containersVisible);
            } },
        { "snoozes: later kept, equal and earlier dropped",
            { { "snoozedServers", { { "later", Now + 10 }, { "equal", Now }, { "earlier", Now - 1 } } } },
            [](const SamplerSettings& s) {
                // A snooze counts only while its end lies strictly after the clock, so Now itself
                // is already over. The size is asserted first because at() throws when the key is
                // missing.
                ASSERT_EQ(s.alerts.snoozedServers.size(), 1u);
                EXPECT_EQ(s.alerts.snoozedServers.at("later"), dateFromSecondsSince1970(Now + 10));
            } },
        { "stacked with empty list shows cpu and memory",
            { { "menuBarStyle", "stacked" }, { "stackedMetrics", json::array() }, { "menuBarAuto", json::array() } },
            [](const SamplerSettings& s) {
                // The empty stacked list falls back to cpu and memory, which need none of these
                // readings. The automatic list is emptied as well, since its default contains
                // network and battery and would switch them on.
                EXPECT_FALSE(s.menuBarSensors || s.menuBarGPU || s.menuBarBattery || s.menuBarNetwork);
            } },
        { "automatic figures never need the sensors",
            { { "menuBarAuto", { "temperature", "battery" } }, { "menuBarMetric", "cpu" } },
            [](const SamplerSettings& s) {
                // A temperature in the automatic list does not turn the sensors on, while battery
                // in the same list does turn its reading on.
                EXPECT_FALSE(s.menuBarSensors);
                EXPECT_TRUE(s.menuBarBattery);
            } },
        { "figure of the gpu temperature", { { "menuBarMetric", "gpuTemperature" }, { "menuBarAuto", json::array() } },
            [](const SamplerSettings& s) {
                // A temperature picked as the main figure does need the sensors. The value for the
                // gpu comes under the sensor switch, so the gpu switch stays off.
                EXPECT_TRUE(s.menuBarSensors);
                EXPECT_FALSE(s.menuBarGPU);
            } },
        { "icon style: only the automatic list counts",
            { { "menuBarStyle", "icon" }, { "menuBarMetric", "temperature" }, { "menuBarAuto", { "gpu", "network" } } },
            [](const SamplerSettings& s) {
                // The icon style shows no figure, so the temperature still stored in menuBarMetric
                // has no effect.
                EXPECT_FALSE(s.menuBarSensors);
                EXPECT_TRUE(s.menuBarGPU && s.menuBarNetwork);
                EXPECT_FALSE(s.menuBarBattery);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.domain);
        // The temporary store and its settings live until the end of this statement, so the
        // reference passed to the check stays valid throughout the call.
        c.check(open()->samplerSettings());
    }
}

// Getters return what is stored, and projectSettings() applies the limits. Ports go into 1 to
// 65535 first and then the upper one is raised to the lower: 5000 and 3000 give 5000 and 5000,
// while 99999 and -5 become 65535 and 1, then 65535 and 65535.
TEST_F(PreferencesTest, ProjectSettingsApplyTheirLimits)
{
    struct Case {
        const char* name;
        json domain;
        PortRange ports;
        uint64_t leakBytes;
        uint64_t growthBytes;
        // In seconds, while the stored setting is in minutes: the default 30 becomes 1800.
        double idleAfter;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Zero GB is lifted to 100'000'000 bytes and 3 MB to 10'000'000. At the top, doubles are 2048
    // apart, so 18'446'744'073 GB lands 512 below the round number and still fits 64 bits. Minutes
    // are cut to INT64_MAX / 60 so that multiplying by 60 cannot overflow.
    const Case cases[] = {
        { "defaults", json::object(), { 1, 49151 }, 2'000'000'000ull, 500'000'000ull, 1800 },
        { "ports out of range", { { "serverPortMin", 0 }, { "serverPortMax", 70000 } }, { 1, 65535 }, 2'000'000'000ull,
            500'000'000ull, 1800 },
        { "upper below lower", { { "serverPortMin", 5000 }, { "serverPortMax", 3000 } }, { 5000, 5000 },
            2'000'000'000ull, 500'000'000ull, 1800 },
        { "lower above the highest port", { { "serverPortMin", 99999 }, { "serverPortMax", -5 } }, { 65535, 65535 },
            2'000'000'000ull, 500'000'000ull, 1800 },
        { "small leak and growth", { { "serverLeakGB", 0 }, { "serverGrowthMB", 3 } }, { 1, 49151 }, 100'000'000ull,
            10'000'000ull, 1800 },
        { "huge values are cut", { { "serverLeakGB", 1e300 }, { "serverGrowthMB", INT64_MAX }, { "idleMinutes", INT64_MAX } },
            { 1, 49151 }, 18'446'744'072'999'999'488ull, ((1ull << 44) - 1) * 1'000'000ull,
            double(INT64_MAX / 60 * 60) },
        { "negative idle", { { "idleMinutes", -5 } }, { 1, 49151 }, 2'000'000'000ull, 500'000'000ull, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.domain);
        const auto settings = open()->projectSettings();
        EXPECT_EQ(settings.portRange, c.ports);
        EXPECT_EQ(settings.leakBytes, c.leakBytes);
        EXPECT_EQ(settings.growthBytes, c.growthBytes);
        EXPECT_DOUBLE_EQ(settings.idleAfter, c.idleAfter);
    }

    // Values JSON cannot hold reach the store only by assignment.
    const auto prefs = open();
    // Converting NaN or infinity to an integer is undefined in C++, so the limits have to apply
    // while the value is still a double. NaN is the awkward one, as its ordered comparisons are
    // false.
    for (double gb : { std::nan(""), inf, -inf }) {
        prefs->setServerLeakGB(gb);
        // Only the lower bound is checked here because positive infinity may end at the upper
        // limit. NaN gets its exact value below.
        EXPECT_GE(prefs->projectSettings().leakBytes, 100'000'000ull);
    }
    prefs->setServerLeakGB(std::nan(""));
    EXPECT_EQ(prefs->projectSettings().leakBytes, 100'000'000ull);
    prefs->setProtectedProcesses({ "Postgres", "REDIS-server", "postgres" });
    // Names are lowered before they enter the set, so Postgres and postgres merge and three names
    // become two.
    EXPECT_EQ(prefs->projectSettings().protectedNames, (std::set<std::string> { "postgres", "redis-server" }));
    prefs->setServerCleanup(CleanupMode::automatic);
    EXPECT_EQ(prefs->projectSettings().cleanupMode, CleanupMode::automatic);
}

// Adding a snooze also clears out the finished ones, and the result is saved and announced as a
// single change.
TEST_F(PreferencesTest, SnoozeServerDropsExpiredAndLastsAtLeastAMinute)
{
    // "old" ends exactly at the clock's time and so counts as expired. The zero minutes would make
    // a new snooze end at once, which is why the length is raised to one minute, Now + 60.
    store({ { "snoozedServers", { { "old", Now }, { "live", Now + 100 } } }, { "snoozeMinutes", 0 } });
    const auto prefs = open();
    int notices = 0;
    // The comparison adds 1 or 0, so notices for other keys, such as the later change of
    // snoozeMinutes, are not counted.
    auto connection = prefs->changed().connect([&](PreferenceKey key) { notices += key == PreferenceKey::snoozedServers; });
    prefs->snoozeServer("/srv");
    EXPECT_EQ(prefs->snoozedServers(), (std::map<std::string, double> { { "live", Now + 100 }, { "/srv", Now + 60 } }));
    EXPECT_EQ(stored()["snoozedServers"], json({ { "live", Now + 100 }, { "/srv", Now + 60 } }));
    EXPECT_EQ(notices, 1);
    prefs->setSnoozeMinutes(90);
    prefs->snoozeServer("/srv"); // replaces the earlier snooze of the key
    // 90 minutes are 5400 seconds, counted from the clock and not added to the end of the earlier
    // snooze.
    EXPECT_DOUBLE_EQ(prefs->snoozedServers().at("/srv"), Now + 5400);
}

// The revision counts attempts, not successes, so whoever listens reads the real state again after
// a failure too.
TEST_F(PreferencesTest, LaunchAtLoginRaisesTheRevisionEvenOnFailure)
{
    const auto autostart = m_dir / "autostart";
    Preferences::Environment environment;
    // Points the login item at a folder inside the temp directory, so the test does not touch the
    // user's real autostart entries.
    environment.loginItem = std::make_shared<LoginItem>(autostart, "/usr/bin/tarnel");
    const auto prefs = open(environment);
    int notices = 0;
    auto connection = prefs->changed().connect([&](PreferenceKey key) { notices += key == PreferenceKey::loginItemRevision; });

    prefs->setLaunchAtLogin(true);
    EXPECT_TRUE(prefs->launchesAtLogin());
    EXPECT_TRUE(std::filesystem::exists(autostart / "tarnel.desktop"));
    prefs->setLaunchAtLogin(false);
    EXPECT_FALSE(prefs->launchesAtLogin());
    EXPECT_EQ(prefs->loginItemRevision(), 2);

    // The autostart folder is a file: registering fails, the revision still rises.
    std::filesystem::remove_all(autostart);
    // The folder has to be gone before this, because a file cannot take the name of an existing
    // folder.
    m_dir.write("autostart", "not a folder");
    prefs->setLaunchAtLogin(true);
    // The getter reports the state that was reached and not the one asked for.
    EXPECT_FALSE(prefs->launchesAtLogin());
    EXPECT_EQ(prefs->loginItemRevision(), 3);
    EXPECT_EQ(notices, 3);
    // The counter lives only in memory, which is why the next store starts again from 0 and
    // reaches 1 with one call.
    EXPECT_FALSE(stored().contains("loginItemRevision"));

    // Without a login item in the environment the call is still accepted: the answer stays false,
    // but the revision rises.
    const auto without = open();
    without->setLaunchAtLogin(true);
    EXPECT_FALSE(without->launchesAtLogin());
    EXPECT_EQ(without->loginItemRevision(), 1);
}
