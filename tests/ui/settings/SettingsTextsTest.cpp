/*
 * Checks the wording the settings window shows: app names, CPU and port captions, update status,
 * panel previews, figure chips and alert examples. The functions under test turn plain values into
 * strings, so exact text is compared, including rounding and what appears when a reading is
 * absent. One made-up laptop snapshot feeds the previews, the chips and the choice of example
 * apps, so a change to its numbers reaches several tests. Tests that need preferences create them
 * in their own temporary folder and change units or thresholds midway to see the text follow.
 */
#include "model/Preferences.h"
#include "model/Snapshot.h"
#include "sampling/SystemJob.h"
#include "ui/settings/SettingsExampleApps.h"
#include "ui/settings/SettingsTexts.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnel::test {
namespace {

using namespace settings;

// The folder must outlive the result. Callers declare the folder first, so the preferences are
// destroyed before it. A new folder holds no settings file, so a test starts from the defaults.
std::unique_ptr<Preferences> freshPreferences(const TempDir& dir)
{
    return std::make_unique<Preferences>(dir / "defaults.json", Preferences::Environment {});
}

TEST(SettingsTexts, AppDisplayNamesByIdentifierForm)
{
    struct Case {
        const char* name;
        std::string id;
        std::string expected;
    };
    // A path is reduced to its last component, without a .desktop or .app ending. A trailing slash
    // leaves nothing after it, hence the empty name. An unknown job keeps its whole identifier,
    // prefix included.
    const Case cases[] {
        { "the system", "system", "Linux" },
        { "a job nobody knows", "job:nothing-such", "job:nothing-such" },
        { "a tool's path", "tool:/usr/bin/node", "node" },
        { "a desktop entry", "/usr/share/applications/firefox.desktop", "firefox" },
        { "an app bundle", "/opt/Apps/Visual Studio Code.app", "Visual Studio Code" },
        { "a plain word", "plain", "plain" },
        { "a folder path", "/opt/tarnel/", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appDisplayName(c.id), c.expected);
    }
}

TEST(SettingsTexts, KnownJobsAreNamedAsTheSystems)
{
    // Calling front() on an empty list is undefined, so this must stop the test rather than merely
    // record a failure.
    ASSERT_FALSE(SystemJob::known().empty());
    // Takes whichever job comes first, so the test does not depend on a particular entry.
    const SystemJob& job = SystemJob::known().front();
    EXPECT_EQ(appDisplayName("job:" + job.id), job.name + " (Linux)");
}

TEST(SettingsTexts, ExampleCPUTextFollowsTheCPUScale)
{
    struct Case {
        const char* name;
        CPUScale scale;
        double cores;
        int64_t processors;
        std::string expected;
    };
    // The per-computer share is cores divided by processors: 0.8 / 10 is 8%. 0.2 / 64 is about
    // 0.3%, which would round to 0 and is raised to 1. A count of 0 is taken as 1, which avoids a
    // division by zero. 0.125 is exact in binary, so 12.5% is a true tie, and 13 rules out
    // rounding to even.
    const Case cases[] {
        { "per computer, ten cores", CPUScale::perMac, 0.8, 10, "8% of this computer's processing power (0.8 cores)" },
        { "rounds to nothing, shown as one", CPUScale::perMac, 0.2, 64, "1% of this computer's processing power (0.2 cores)" },
        { "no processors reported counts one", CPUScale::perMac, 0.5, 0, "50% of this computer's processing power (0.5 cores)" },
        { "per core", CPUScale::perCore, 0.8, 10, "80% CPU" },
        { "halves away from zero", CPUScale::perCore, 0.125, 4, "13% CPU" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exampleCPUText(c.scale, c.cores, c.processors), c.expected);
    }
}

TEST(SettingsTexts, ShareAndPortCaptions)
{
    // Shares that would round to zero read "<1%" here, unlike the CPU example, which shows 1%. The
    // switch lies at half a percent, and shares above one are not capped.
    EXPECT_EQ(shareText(0.004), "<1%");
    EXPECT_EQ(shareText(0.005), "1%");
    EXPECT_EQ(shareText(1.86), "186%");
    // The three presets have their own sentences; other ranges just name both ends. 3000 to 65535
    // is not a preset, although each end occurs in one.
    EXPECT_EQ(portRangeCaption(1, 49151),
        "Every port a program can choose for itself. Higher ones are picked by Linux for short-lived connections.");
    EXPECT_EQ(portRangeCaption(3000, 49151), "Ports 3000 and up, where dev servers usually are. Hides 80, 443 and the like.");
    EXPECT_EQ(portRangeCaption(1, 65535), "Every listening port, including Linux's short-lived ones.");
    EXPECT_EQ(portRangeCaption(3000, 65535), "Ports 3000 to 65535.");
    EXPECT_EQ(portRangeCaption(1024, 9000), "Ports 1024 to 9000.");
}

TEST(SettingsTexts, UpdateStatusByStateAndAge)
{
    using State = UpdaterStatus::State;
    // A fixed moment instead of the real clock, so the ages in the table stay exact however long
    // the test takes.
    const Date now = dateFromSecondsSince1970(2'000'000'000);
    // Negative seconds give a time after `now`, which is how the row for a clock that runs ahead
    // is made.
    const auto ago = [&](double seconds) { return std::optional<Date>(now - std::chrono::milliseconds(int64_t(seconds * 1000))); };
    struct Case {
        const char* name;
        UpdaterStatus status;
        std::string expected;
    };
    // The fourth value tells an update that can be installed in place from one on the download
    // page. The last value marks a failed background check, whose message then replaces the idle
    // text. Ages change unit at 60 seconds: 59 is still "Just now", 3600 is "1 hour" in the
    // singular, and 172800 / 86400 gives 2 days. A time ahead of the clock also reads "Just now"
    // rather than a negative age.
    const Case cases[] {
        { "never checked", { State::idle, "", "", true, std::nullopt, false }, "Up to date" },
        { "59 s ago", { State::upToDate, "", "", true, ago(59), false }, "Up to date · checked Just now" },
        { "a clock ahead", { State::upToDate, "", "", true, ago(-30), false }, "Up to date · checked Just now" },
        { "60 s ago", { State::upToDate, "", "", true, ago(60), false }, "Up to date · checked 1 min ago" },
        { "an hour ago", { State::idle, "", "", true, ago(3600), false }, "Up to date · checked 1 hour ago" },
        { "two hours ago", { State::idle, "", "", true, ago(7200), false }, "Up to date · checked 2 hours ago" },
        { "two days ago", { State::upToDate, "", "", true, ago(172800), false }, "Up to date · checked 2 days ago" },
        { "available in place", { State::available, "2.4", "", true, std::nullopt, false }, "Version 2.4 is available." },
        { "available elsewhere", { State::available, "2.4", "", false, std::nullopt, false },
            "Version 2.4 is available on the download page." },
        { "downloading", { State::downloading, "2.4", "", true, std::nullopt, false }, "Downloading 2.4…" },
        { "ready", { State::ready, "2.4", "", true, std::nullopt, false },
            "2.4 is ready. It installs the next time Tarnel is out of sight or quits." },
        { "failed", { State::failed, "", "The signature didn't match.", true, ago(10), false }, "The signature didn't match." },
        { "a background check that failed", { State::idle, "", "Couldn't reach the update server.", true, ago(120), true },
            "Couldn't reach the update server." },
        { "checking", { State::checking, "", "", true, ago(10), false }, "Checking for updates…" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateStatusText(c.status, now), c.expected);
    }
}

// A snapshot whose values sit on awkward spots: a CPU sum above one, a startup volume that is not
// listed first, and a project that is not running. Fields left unset, such as the GPU temperature
// and the upload rate, are used by the tests too.
Snapshot laptop()
{
    Snapshot s;
    // User and system add up to 1.2, so the 100% expected later shows that the sum is capped.
    s.cpu.user = 0.7;
    s.cpu.system = 0.5;
    s.memory.total = 16ull << 30;
    // App, wired and compressed come to 6.5 GiB, which is 6.98 GB in decimal units and 40.625% of
    // the 16 GiB total.
    s.memory.app = 5ull << 30;
    s.memory.wired = 1ull << 30;
    s.memory.compressed = 512ull << 20;
    VolumeInfo other;
    other.name = "Data";
    other.available = 1;
    VolumeInfo root;
    root.name = "Root";
    root.available = 92'000'000'000;
    root.isRoot = true;
    // The root volume comes second, so code that took the first entry would show 1 byte free
    // instead of 92 GB.
    s.disk.volumes = { other, root };
    s.network.inRate = 1'240'000;
    s.gpu.utilization = 0.184;
    s.sensors.cpuTemperature = 50;
    s.battery.present = true;
    s.battery.percent = 64.4;
    Project running;
    ProjectProcess process;
    process.ports = { 3000 };
    running.processes.push_back(process);
    // The second project has no processes, so just one of the two counts as running.
    s.projects = { running, Project {} };
    s.containers.containers.resize(3);
    return s;
}

TEST(SettingsTexts, PanelPreviewValuesPerPane)
{
    TempDir dir;
    auto preferences = freshPreferences(dir);
    // Set so that the 50 degrees in the snapshot must be converted: 50 × 9 / 5 + 32 = 122.
    preferences->setTemperatureUnit(TemperatureUnit::fahrenheit);
    const Snapshot s = laptop();
    struct Case {
        Pane pane;
        std::string expected;
    };
    const Case cases[] {
        { Pane::overview, "" },
        { Pane::cpu, "100%" },
        { Pane::memory, "6.98 GB" },
        { Pane::disk, "92.00 GB" },
        { Pane::network, "1.2 MB/s" },
        { Pane::gpu, "18%" },
        { Pane::thermals, "122°" },
        { Pane::battery, "64%" },
        { Pane::projects, "1 running" },
        { Pane::containers, "3 containers" },
        { Pane::sound, "2 apps" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.pane)));
        // The last argument is the number of apps for the sound tile, which is not part of the
        // snapshot: 2 gives "2 apps".
        EXPECT_EQ(panelValueText(c.pane, s, *preferences, 2), c.expected);
    }

    // Without a battery the tile is the power draw: the system's, else the apps' sum.
    Snapshot bare;
    EXPECT_EQ(panelValueText(Pane::gpu, bare, *preferences, 0), "—");
    EXPECT_EQ(panelValueText(Pane::thermals, bare, *preferences, 0), "—");
    // With no volumes the disk tile reads as zero, while a missing GPU or temperature reading
    // shows a dash.
    EXPECT_EQ(panelValueText(Pane::disk, bare, *preferences, 0), "0 bytes");
    bare.apps.resize(2);
    // Apps whose power nobody measured: unknown, as the panel's tile has it, not 0 mW.
    EXPECT_EQ(panelValueText(Pane::battery, bare, *preferences, 0), "—");
    bare.apps[0].power = 3;
    bare.apps[1].power = 1.5;
    EXPECT_EQ(panelValueText(Pane::battery, bare, *preferences, 0), "4.5 W");
    // The apps still add up to 4.5 W here, so 12.0 W shows that the system's own reading takes
    // precedence.
    bare.sensors.systemPower = 12;
    EXPECT_EQ(panelValueText(Pane::battery, bare, *preferences, 0), "12.0 W");
    EXPECT_EQ(paneTileTitle(Pane::battery, false), "Power");
    EXPECT_EQ(paneTileTitle(Pane::battery, true), "Battery");
}

TEST(SettingsTexts, FigureChipValuesAndTheirAbsence)
{
    TempDir dir;
    auto preferences = freshPreferences(dir);
    const Snapshot s = laptop();
    EXPECT_EQ(figureChipValue(MenuBarMetric::cpu, s, *preferences), "100%");
    // 6.5 of 16 GiB is 40.625%, and the chip shows 40: the fraction is cut, not rounded up.
    EXPECT_EQ(figureChipValue(MenuBarMetric::memory, s, *preferences), "40%");
    EXPECT_EQ(figureChipValue(MenuBarMetric::gpu, s, *preferences), "18%");
    EXPECT_EQ(figureChipValue(MenuBarMetric::network, s, *preferences), "↓ 1.2 MB/s ↑ 0 kB/s");
    EXPECT_EQ(figureChipValue(MenuBarMetric::temperature, s, *preferences), "50°");
    // A missing reading gives nullopt rather than the dash of the panel tiles, so the caller can
    // tell that there is no value.
    EXPECT_EQ(figureChipValue(MenuBarMetric::gpuTemperature, s, *preferences), std::nullopt);
    EXPECT_EQ(figureChipValue(MenuBarMetric::battery, s, *preferences), "64%");
    EXPECT_EQ(figureChipValue(MenuBarMetric::servers, s, *preferences), "1 running");
    // The chips read the preferences on each call, so the same snapshot now gives other text.
    // Without upload the second arrow goes, and 1,240,000 bytes × 8 = 9.92 million bits, shown as
    // 9.9 Mb/s.
    preferences->setMenuBarUpload(false);
    preferences->setNetworkUnit(NetworkUnit::bits);
    preferences->setTemperatureUnit(TemperatureUnit::fahrenheit);
    EXPECT_EQ(figureChipValue(MenuBarMetric::network, s, *preferences), "↓ 9.9 Mb/s");
    EXPECT_EQ(figureChipValue(MenuBarMetric::temperature, s, *preferences), "122°");
    EXPECT_EQ(figureChipValue(MenuBarMetric::battery, Snapshot {}, *preferences), std::nullopt);
}

// Builds an app that counts as installed: kind `app`, with its desktop entry as bundle path. Disk
// and network amounts go into the read and incoming fields alone; the write and outgoing ones keep
// their defaults.
AppUsage installed(std::string name, std::string entry, double cpu, uint64_t memory, double disk, double net)
{
    AppUsage app;
    app.identity.name = std::move(name);
    app.identity.bundlePath = std::move(entry);
    app.identity.kind = AppIdentity::Kind::app;
    app.cpu = cpu;
    app.memory = memory;
    app.diskRead = disk;
    app.netIn = net;
    return app;
}

TEST(SettingsTexts, ExampleAppsComeFromInstalledAppsElseFixedNames)
{
    const Snapshot s = laptop();
    // With no apps and an empty snapshot the names are fixed ones, the memory figure is 2 GiB and
    // the free space is 0.
    const auto fallback = SettingsExampleApps::make({}, Snapshot {}, "/home/u", std::nullopt);
    EXPECT_EQ(fallback.cpu, "Firefox");
    EXPECT_EQ(fallback.memoryUsed, 2147483648.0);
    EXPECT_EQ(fallback.volumeFree, 0);

    // Three entries must be passed over: a name above sixteen characters, the program's own entry
    // and one outside the application folders. They carry the largest numbers, so a missing filter
    // would make one of them win. Slack's entry lies under the home folder, which is why that path
    // is passed in.
    std::vector<AppUsage> apps {
        installed("Gimp", "/usr/share/applications/gimp.desktop", 0.5, 900, 10, 5),
        installed("Slack", "/home/u/.local/share/applications/slack.desktop", 0.5, 2000, 99, 1),
        installed("A name longer than sixteen", "/usr/share/applications/long.desktop", 9, 9999, 999, 999),
        installed("Tarnel", "/usr/share/applications/tarnel.desktop", 9, 9999, 999, 999),
        installed("Loose", "/opt/loose.desktop", 9, 9999, 999, 999),
        installed("Thunderbird", "/usr/share/applications/thunderbird.desktop", 0.2, 100, 1, 50),
    };
    const auto picked = SettingsExampleApps::make(apps, s, "/home/u", "/usr/share/applications/tarnel.desktop");
    // Gimp and Slack tie at 0.5 CPU and the earlier one is taken. Among the entries left, Slack
    // leads memory with 2000 and disk with 99, and Thunderbird leads network with 50.
    EXPECT_EQ(picked.cpu, "Gimp") << "ties keep the first";
    EXPECT_EQ(picked.memory, "Slack");
    EXPECT_EQ(picked.memoryUsed, 2000);
    EXPECT_EQ(picked.disk, "Slack");
    EXPECT_EQ(picked.network, "Thunderbird");
    EXPECT_EQ(picked.volume, "Root");
    // The snapshot's root volume has 92 GB free, so the cap applies.
    EXPECT_EQ(picked.volumeFree, 9'400'000'000.0) << "free space shown at most 9.4 GB";
}

TEST(SettingsTexts, AlertExamplesFollowTheThresholds)
{
    TempDir dir;
    auto preferences = freshPreferences(dir);
    // The values go by position, so a new field in the middle of the struct would shift those
    // after it. Distinct names show which one each alert picks.
    SettingsExampleApps apps { "Gimp", "Slack", 2147483648.0, "Shotwell", "Firefox", "Root", 9'400'000'000.0 };
    // The last argument is the processor count: the example's 0.8 cores over 10 processors make
    // the 8% in the text.
    auto cpu = alertExample(SettingsAlertRule::cpu, apps, *preferences, 10);
    EXPECT_EQ(cpu.title, "Gimp is busy in the background");
    EXPECT_EQ(cpu.detail, "8% of this computer's processing power (0.8 cores) for 10 min while you weren't using it, "
                          "when it usually uses almost nothing.");
    // The threshold is the amount gained, and the total adds it to the app's memory: 2,147,483,648
    // bytes is 2.147 GB, plus 1.5 is 3.647, shown as 3.65 GB.
    preferences->setMemoryAlertGB(1.5);
    EXPECT_EQ(alertExample(SettingsAlertRule::memory, apps, *preferences, 10).detail,
        "Up 1.50 GB in the last hour to 3.65 GB, in a steady climb that usually means a leak. Quitting and reopening "
        "it gives that back.");
    EXPECT_EQ(alertExample(SettingsAlertRule::disk, apps, *preferences, 10).title, "Shotwell wrote 2.00 GB in 10 min");
    EXPECT_EQ(alertExample(SettingsAlertRule::diskFull, apps, *preferences, 10).detail,
        "9.40 GB free. Linux slows down and can't update when the startup disk is full.");
    // Switching the scale changes the start of the sentence, so the first seven characters,
    // exactly "80% CPU", are enough to compare.
    preferences->setCpuScale(CPUScale::perCore);
    EXPECT_EQ(alertExample(SettingsAlertRule::cpu, apps, *preferences, 10).detail.substr(0, 7), "80% CPU");
}

} // namespace
} // namespace tarnel::test
