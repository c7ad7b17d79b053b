/*
 * Checks the functions that turn a snapshot, the preferences and insights into the texts, colours
 * and fractions of the overview page, without building a widget. The MetricCards fixture puts a
 * changed sample into the model and asks for one card's content; the plain tests pass their data
 * straight to the functions. Many cases sit on both sides of a threshold or feed in values that
 * are absent, infinite or too large. Expected byte, duration and number texts are mostly made with
 * the program's own formatters or QLocale, so they follow the locale.
 */
#include "app/AppModelFixture.h"
#include "model/Format.h"
#include "ui/kit/Palette.h"
#include "ui/main/OverviewContent.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace tarnel::test {
namespace {

using namespace overview;

// Pairs a way to change the model's snapshot with a way to read a card from it. Content is
// computed at the time of the call, so set() has to come before card().
class MetricCards : public AppModelFixture {
protected:
    MetricCardContent card(Metric metric) { return metricCard(metric, *model, *prefs, true); }
    // Starts from a new sample on each call, so nothing set by an earlier call carries over and
    // the cases of a loop do not affect each other.
    void set(const std::function<void(Snapshot&)>& change)
    {
        Snapshot snapshot = sample(1);
        change(snapshot);
        model->setSnapshot(snapshot);
    }
    static std::string text(const QString& value) { return value.toStdString(); }
};

TEST_F(MetricCards, ProcessorCardCapsItsFigureAndTurnsHot)
{
    set([](Snapshot& s) {
        // User and system add up to 105%, more than a processor has. The figure is capped at 100,
        // while the two stats keep their own 70% and 35%. The load also turns both gauge parts
        // hot, the system part at half opacity.
        s.cpu.user = 0.7;
        s.cpu.system = 0.35;
    });
    const auto c = card(Metric::cpu);
    EXPECT_EQ(text(c.value), "100");
    EXPECT_EQ(text(c.unit), "%");
    ASSERT_TRUE(c.gauge);
    EXPECT_EQ((*c.gauge)[0].second, Palette::hot());
    EXPECT_EQ((*c.gauge)[1].second, Palette::hot().withOpacity(0.5));
    EXPECT_EQ(text(c.stats[0].value), "70%");
    EXPECT_EQ(text(c.stats[1].value), "35%");
    // No history yet: the averages read a dash and draw no bar.
    EXPECT_EQ(text(c.stats[2].value), "\u2014");
    EXPECT_FALSE(c.stats[2].fraction);
    // The sample has no graphics reading. The card then shows a dash and no gauge rather than 0%,
    // though the unit stays beside it.
    const auto g = card(Metric::gpu);
    EXPECT_EQ(text(g.caption), "Graphics");
    EXPECT_EQ(text(g.value), "\u2014");
    EXPECT_EQ(text(g.unit), "%");
    EXPECT_FALSE(g.gauge);
    EXPECT_EQ(text(g.stats[1].value), "\u2014");
    EXPECT_EQ(text(g.stats[2].value), "\u2014");
}

TEST_F(MetricCards, MemoryCardShowsPressureAsAChip)
{
    // Memory in use is the same 9 of 16 GiB in all three cases, so the chip's text and colour can
    // only come from the pressure level, not from how full the memory is.
    struct Case {
        MemoryPressure pressure;
        const char* text;
        DynamicColor color;
    } cases[] = {
        { MemoryPressure::normal, "Normal", Palette::battery() },
        { MemoryPressure::warning, "Elevated", Palette::disk() },
        { MemoryPressure::critical, "Critical", Palette::hot() },
    };
    for (const Case& c : cases) {
        set([&](Snapshot& s) {
            s.memory.pressure = c.pressure;
            s.memory.app = 6ull << 30;
            s.memory.wired = 2ull << 30;
            s.memory.compressed = 1ull << 30;
        });
        const auto m = card(Metric::memory);
        ASSERT_TRUE(m.badge);
        EXPECT_EQ(text(m.badge->text), c.text);
        EXPECT_EQ(m.badge->color, c.color);
        EXPECT_EQ(text(m.caption), "In Use of " + bytesText(double(16ull << 30), false));
        // The card splits the amount into value and unit; joined by a space they must read exactly
        // as the shared formatter writes it.
        EXPECT_EQ(text(m.value) + " " + text(m.unit), bytesText(double(9ull << 30), false));
    }
}

TEST_F(MetricCards, DiskGaugeTurnsHotAboveNinetyFivePercent)
{
    // The share is what is not available: (1000 - 40) / 1000 = 96%. Hot begins above 95%, so
    // exactly 95% keeps the disk colour. The third case shows that a decimal is kept where there
    // is one, so 99.5% does not read as 100% full.
    struct Case {
        int64_t total, available;
        bool hot;
        const char* note;
    } cases[] = {
        { 1000, 40, true, "96% full" },
        { 1000, 50, false, "95% full" },
        { 1000, 5, true, "99.5% full" },
    };
    for (const Case& c : cases) {
        set([&](Snapshot& s) {
            VolumeInfo volume;
            volume.total = c.total;
            volume.available = c.available;
            volume.isRoot = true;
            s.disk.volumes = { volume };
        });
        const auto d = card(Metric::disk);
        ASSERT_TRUE(d.gauge && d.gaugeNote);
        EXPECT_EQ((*d.gauge)[0].second, c.hot ? Palette::hot() : Palette::disk()) << c.note;
        EXPECT_EQ(text(*d.gaugeNote), c.note);
    }
    set([](Snapshot& s) { s.disk.volumes.clear(); });
    // Without a volume there is nothing to divide by, so gauge and note are left out. The caption
    // still has its beginning.
    const auto none = card(Metric::disk);
    EXPECT_FALSE(none.gauge);
    EXPECT_FALSE(none.gaugeNote);
    EXPECT_TRUE(text(none.caption).starts_with("Free of "));
}

TEST_F(MetricCards, NetworkPingColoursAndTheLastSevenDays)
{
    // The bar is the latency over 150 ms, limited to 1: 60 / 150 = 0.4, while 400 / 150 would be
    // 2.67 and is cut to a full bar. A latency of 60 ms still counts as good and 60.5 does not.
    struct Case {
        double ms;
        DynamicColor color;
        double fraction;
    } cases[] = { { 60, Palette::good(), 0.4 }, { 60.5, Palette::fair(), 60.5 / 150 }, { 121, Palette::poor(), 121 / 150.0 },
        { 400, Palette::poor(), 1 } };
    for (const Case& c : cases) {
        set([&](Snapshot& s) {
            NetworkQualityReport report;
            PingStats ping;
            ping.latency = c.ms;
            report.internet = ping;
            s.quality = report;
        });
        const auto n = card(Metric::network);
        EXPECT_EQ(text(n.stats[2].label), "Ping");
        EXPECT_EQ(n.stats[2].barColor, c.color) << c.ms;
        EXPECT_DOUBLE_EQ(*n.stats[2].fraction, c.fraction);
    }
    set([](Snapshot& s) {
        // The report is there but holds no internet ping, so the third stat falls back to the
        // traffic of the last seven days.
        s.quality = NetworkQualityReport {};
        s.network.inRate = 1'000'000;
    });
    const auto bytes = card(Metric::network);
    EXPECT_EQ(text(bytes.stats[2].label), "Last 7 Days");
    // The snapshot stays as it is; only the preference changes. The unit has to follow on the next
    // read.
    prefs->setNetworkUnit(NetworkUnit::bits);
    const auto bits = card(Metric::network);
    EXPECT_NE(bits.unit, bytes.unit);
    EXPECT_EQ(text(bits.caption), "Downloading");
}

TEST_F(MetricCards, BatteryColoursCaptionAndThePowerCardWithoutABattery)
{
    // Both 20 cases test the edge: 20% already has the warning colour, 20.5% does not. At 10% the
    // gauge is hot.
    struct Case {
        double percent;
        DynamicColor color;
    } cases[] = { { 10, Palette::hot() }, { 20, Palette::disk() }, { 20.5, Palette::battery() } };
    for (const Case& c : cases) {
        set([&](Snapshot& s) {
            s.battery.present = true;
            s.battery.onAC = false;
            s.battery.percent = c.percent;
        });
        const auto b = card(Metric::battery);
        EXPECT_EQ((*b.gauge)[0].second, c.color) << c.percent;
        EXPECT_EQ(text(b.caption), "On battery");
        EXPECT_EQ(text(b.stats[2].label), "Health");
    }
    set([](Snapshot& s) {
        // "Charged" is shown here for a full battery on mains power; the cases above are on
        // battery and say so.
        s.battery.present = true;
        s.battery.onAC = true;
        s.battery.percent = 100;
    });
    EXPECT_EQ(text(card(Metric::battery).caption), "Charged");

    set([](Snapshot& s) {
        // A machine without a battery gets a power card instead. No figure for the whole machine
        // is set, so the apps are added up: 2.5 + 1.25 = 3.75, shown as 3.8 W. The fan speed drops
        // its fraction, 1234.9 to 1234, and is not rounded up.
        s.battery.present = false;
        AppUsage a = appNamed("a", 0), b = appNamed("b", 0);
        a.power = 2.5;
        b.power = 1.25;
        s.apps = { a, b };
        s.sensors.cpuTemperature = 70;
        FanInfo fan;
        fan.rpm = 1234.9;
        fan.maxRPM = 5000;
        s.sensors.fans = { fan };
    });
    const auto p = card(Metric::battery);
    EXPECT_EQ(text(*p.title), "Power");
    EXPECT_EQ(text(p.caption), "Using Now");
    EXPECT_EQ(text(p.value), "3.8");
    EXPECT_EQ(text(p.unit), "W");
    EXPECT_EQ(p.stats[0].barColor, Palette::disk());
    EXPECT_EQ(text(p.stats[1].value), text(QLocale().toString(1234)) + " rpm");
    EXPECT_EQ(text(p.stats[2].label), "Apps");

    // Neither the machine's figure nor any app's power: nothing was measured, so no 0 W.
    set([](Snapshot& s) {
        // The app has a processor load but no power value. An absent value must stay distinct from
        // a measured zero through the whole sum.
        s.battery.present = false;
        s.apps = { appNamed("a", 0.5) };
    });
    const auto unmeasured = card(Metric::battery);
    EXPECT_EQ(text(unmeasured.value), "\u2014");
    EXPECT_EQ(text(unmeasured.stats[2].value), "\u2014");
}

// The fraction is cut off, so anything under 1 rpm would read as 0 and says "Off" instead. NaN,
// infinity and 1e30 fit no integer type, and converting them would be undefined behaviour in C++,
// so they have to be caught before the conversion.
TEST(FanSpeed, OffUnderOneRpmAndADashForReadingsNoWholeNumberHolds)
{
    struct Case {
        double rpm;
        QString text;
    } cases[] = {
        { 0.4, "Off" },
        { 0, "Off" },
        { 1850.6, QLocale().toString(1850) + " rpm" },
        { std::numeric_limits<double>::quiet_NaN(), "\u2014" },
        { std::numeric_limits<double>::infinity(), "\u2014" },
        { 1e30, "\u2014" },
    };
    for (const Case& c : cases) {
        FanInfo fan;
        fan.rpm = c.rpm;
        EXPECT_EQ(fanSpeedText(fan), c.text) << c.rpm;
    }
}

TEST(SeriesSums, AsLongAsTheShorterList)
{
    // The points are added by position: 1 + 10 and 2 + 20. The third point of the longer list has
    // no partner and is dropped, so nothing is read past the end of the shorter one.
    std::vector<SeriesPoint> a { { {}, 1 }, { {}, 2 }, { {}, 3 } }, b { { {}, 10 }, { {}, 20 } };
    EXPECT_EQ(summedSeries(a, b), (std::vector<double> { 11, 22 }));
}

TEST(MemoryByType, CachedIsListedButNotInUseAndFreeNeverWraps)
{
    // In use are 6 + 2 + 1 = 9 of 16 GiB, or 56.25%. Index 4 is the free part, 16 - 9 - 4 = 3 GiB.
    MemoryStats m;
    m.total = 16ull << 30;
    m.app = 6ull << 30;
    m.wired = 2ull << 30;
    m.compressed = 1ull << 30;
    m.cached = 4ull << 30;
    EXPECT_EQ(std::lround(usedFraction(m) * 100), 56);
    EXPECT_EQ(memoryParts(m)[4].bytes, 3ull << 30);
    // The parts now add up to 19 of 16 GiB. Unsigned subtraction would wrap to a huge number, so
    // free has to stop at zero.
    m.cached = 10ull << 30;
    EXPECT_EQ(memoryParts(m)[4].bytes, 0u);
    // Near the top of the 64-bit range the sum itself overflows: adding 2 GiB would wrap to a
    // small number and make memory look nearly empty. Free must still be zero and the used share
    // above 1. The share is not capped here.
    m.app = std::numeric_limits<uint64_t>::max() - 1;
    EXPECT_EQ(memoryParts(m)[4].bytes, 0u);
    EXPECT_GT(usedFraction(m), 1);
    // A total of zero gives a share of 0 and not the NaN of 0 / 0.
    EXPECT_EQ(usedFraction(MemoryStats {}), 0);
}

TEST(AppShares, FourLargestAndTheRestWithTheSystemLeftOutOfPower)
{
    // Five apps draw 1 to 5 W and use 1 to 5 MiB, so the order by size is known. They are added
    // smallest first, so the result cannot come out right without sorting.
    std::vector<AppUsage> apps;
    for (int i = 1; i <= 5; ++i) {
        AppUsage app = appNamed("app" + std::to_string(i), 0, uint64_t(i) << 20);
        app.power = i;
        apps.push_back(app);
    }
    // The system entry is larger than all the others together in both power and memory, so
    // counting it or leaving it out changes the result plainly.
    AppUsage system = appNamed("system", 0, 100ull << 20);
    system.identity.kind = AppIdentity::Kind::system;
    system.power = 50;
    apps.push_back(system);
    Snapshot snapshot;
    snapshot.sensors.systemPower = 20;
    // The system's 50 W are left out: the total is 5 + 4 + 3 + 2 + 1 = 15, the four largest are
    // listed and 1 W remains as other. The 20 W of the whole machine are reported beside that and
    // not mixed into the total.
    const auto power = appShare(apps, Metric::battery, snapshot);
    ASSERT_EQ(power.top.size(), 4u);
    EXPECT_EQ(power.top[0]->identity.id, "app5");
    EXPECT_DOUBLE_EQ(power.total, 15);
    EXPECT_DOUBLE_EQ(power.other, 1);
    EXPECT_EQ(power.segments.back().id, "other");
    EXPECT_EQ(power.wholeMachine, 20);
    // For memory the system does count: six apps, with the system's 100 MiB in front. A figure for
    // the whole machine exists only for power here.
    const auto memory = appShare(apps, Metric::memory, snapshot);
    EXPECT_EQ(memory.appCount, 6u);
    EXPECT_EQ(memory.top[0]->identity.id, "system");
    EXPECT_FALSE(memory.wholeMachine);

    // Drops app5 and the system, which leaves exactly four. The "other" segment stays even at
    // zero, so there are five segments, and an empty list still has one.
    apps.resize(4);
    const auto four = appShare(apps, Metric::battery, Snapshot {});
    EXPECT_EQ(four.top.size(), 4u);
    EXPECT_DOUBLE_EQ(four.other, 0);
    EXPECT_EQ(four.segments.size(), 5u);
    const auto none = appShare({}, Metric::battery, Snapshot {});
    EXPECT_EQ(none.segments.size(), 1u);
    EXPECT_EQ(shareFigureText(Metric::battery, none.total).toStdString(), wattsText(0));
}

// Builds an insight with a new random id, so two with the same app and kind can still be told
// apart.
Insight insight(std::string appID, Insight::Kind kind, Date date, std::string name = "Editor")
{
    Insight i;
    i.id = Uuid::random();
    i.appID = std::move(appID);
    i.appName = std::move(name);
    i.kind = kind;
    i.date = date;
    return i;
}

TEST(Insights, GroupsByAppAndKindNewestFirst)
{
    const Date now = currentDate();
    std::vector<Insight> list;
    // Seven entries of one app and kind, a minute apart, with the newest first. They must fold
    // into one group that counts 7 and shows list[0].
    for (int i = 0; i < 7; ++i)
        list.push_back(insight("a", Insight::Kind::cpu, now - std::chrono::minutes(i)));
    // The same app with another kind, and another app with the same kind: each differs in just one
    // half of the key and must get its own group. All three newest entries share one time, so the
    // groups keep the order of the list.
    list.push_back(insight("a", Insight::Kind::memory, now));
    list.push_back(insight("b", Insight::Kind::cpu, now));
    const auto groups = insightGroups(list);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].count, 7);
    EXPECT_EQ(groups[0].insight.id, list[0].id);
    EXPECT_EQ(groups[1].insight.kind, Insight::Kind::memory);
    EXPECT_EQ(groups[2].insight.appID, "b");
}

TEST(Insights, TimeTextSymbolsAndMenus)
{
    // One moment is used to make the dates and is also passed to the text function, so the time
    // the test takes cannot push 59 seconds over the minute.
    const Date now = currentDate();
    // Under a minute the text is "Just now"; from 60 seconds on it is the duration. A single
    // occurrence adds nothing, two read "twice", and seven are given as a number.
    struct Time {
        double age;
        int repeats;
        std::string text;
    } times[] = {
        { 59, 1, "Just now" },
        { 60, 1, durationText(60) + " ago" },
        { 300, 2, durationText(300) + " ago \u00B7 twice" },
        { 7200, 7, durationText(7200) + " ago \u00B7 7 times" },
    };
    for (const Time& t : times) {
        const auto i = insight("a", Insight::Kind::cpu, now - std::chrono::seconds(static_cast<int>(t.age)));
        EXPECT_EQ(insightTimeText(i, t.repeats, now).toStdString(), t.text);
    }

    // Job ids and the system have symbols of their own. The last two rows share an app id: without
    // a bundle path there is a general symbol, with one there is none.
    struct Symbol {
        std::string appID;
        std::optional<std::string> bundle;
        std::optional<std::string> symbol;
    } symbols[] = {
        { "job:indexer", {}, "magnifyingglass" },
        { "job:thumbnails", {}, "photo.on.rectangle" },
        { "job:sync", {}, "icloud" },
        { "job:backup", {}, "clock.arrow.circlepath" },
        { "job:heat", {}, "thermometer.high" },
        { "system", {}, "internaldrive" },
        { "org.example.Editor", {}, "apple.logo" },
        { "org.example.Editor", "/usr/share/applications/editor.desktop", std::nullopt },
    };
    for (const Symbol& s : symbols) {
        auto i = insight(s.appID, Insight::Kind::cpu, now);
        i.bundlePath = s.bundle;
        EXPECT_EQ(insightSymbol(i), s.symbol) << s.appID;
    }

    using A = InsightMenuItem::Action;
    // Only the editor is running in this snapshot, which is what decides whether a menu offers to
    // quit the app.
    Snapshot snapshot;
    AppUsage running = appNamed("org.example.Editor", 0);
    running.identity.name = "Editor";
    snapshot.apps = { running };
    // Flattens a menu into strings so that one comparison covers the entries, their wording and
    // their order. Dividers are told by their action and written as "-".
    auto texts = [&](const Insight& i) {
        std::vector<std::string> out;
        for (const auto& item : insightMenu(i, snapshot))
            out.push_back(item.action == A::divider ? "-" : item.text.toStdString());
        return out;
    };
    EXPECT_EQ(texts(insight("org.example.Editor", Insight::Kind::cpu, now)),
        (std::vector<std::string> { "Show in CPU", "Quit Editor\u2026", "Don't Alert About Editor", "-", "Dismiss" }));
    // A job cannot be quit, and its mute entry is worded differently from an app's. The system
    // below has no mute entry at all.
    EXPECT_EQ(texts(insight("job:backup", Insight::Kind::disk, now, "Backups")),
        (std::vector<std::string> { "Show in Disk", "Don't Mention Backups Again", "-", "Dismiss" }));
    EXPECT_EQ(texts(insight("system", Insight::Kind::diskFull, now, "Linux")),
        (std::vector<std::string> { "Show in Disk", "-", "Dismiss" }));
    // This app is not in the snapshot, so there is no quit entry. The first entry follows the kind
    // of insight: a leak leads to the projects pane.
    EXPECT_EQ(texts(insight("gone.app", Insight::Kind::leak, now, "shop")),
        (std::vector<std::string> { "Show in Projects", "Don't Alert About shop", "-", "Dismiss" }));
}

// Uses the fixture for its preferences alone. Muting an app that is already muted must leave the
// list as it is, without a second entry.
TEST_F(MetricCards, MutingAddsTheAppOnce)
{
    muteApp(*prefs, "org.example.Editor");
    muteApp(*prefs, "org.example.Editor");
    EXPECT_EQ(prefs->mutedApps(), (std::vector<std::string> { "org.example.Editor" }));
}

TEST(Sensors, TilesThresholdsFansAndTheChart)
{
    // The edges belong to the hotter side: 70 has already left the normal colour and 88 is already
    // hot. All three tiles get the same temperature, because processor, graphics and battery share
    // these limits.
    struct Heat {
        double celsius;
        DynamicColor color;
    } heats[] = { { 69.9, Palette::battery() }, { 70, Palette::disk() }, { 88, Palette::hot() } };
    for (const Heat& h : heats) {
        Snapshot s;
        s.sensors.cpuTemperature = h.celsius;
        s.sensors.gpuTemperature = h.celsius;
        // The battery's temperature makes a tile only together with a battery that is present.
        s.battery.present = true;
        s.battery.temperature = h.celsius;
        const auto tiles = sensorTiles(s, TemperatureUnit::celsius);
        ASSERT_EQ(tiles.size(), 3u);
        for (const auto& tile : tiles)
            EXPECT_EQ(tile.gaugeColor, h.color) << h.celsius << tile.label.toStdString();
    }
    // The unit changes the text but not the bar, which is worked out in Celsius from 20 degrees
    // over a span of 85: (45 - 20) / 85 = 25 / 85.
    Snapshot f;
    f.sensors.cpuTemperature = 45;
    const auto fahrenheit = sensorTiles(f, TemperatureUnit::fahrenheit);
    EXPECT_EQ(fahrenheit[0].value.toStdString(), temperatureText(TemperatureUnit::fahrenheit, false, 45));
    EXPECT_DOUBLE_EQ(*fahrenheit[0].fraction, 25.0 / 85);

    Snapshot fans;
    FanInfo one;
    one.rpm = 1850.6;
    // With a maximum of zero there is no scale, so the bar must be 0 instead of the result of a
    // division by zero. A single fan gets no number in its label.
    one.maxRPM = 0;
    fans.sensors.fans = { one };
    auto tiles = sensorTiles(fans, TemperatureUnit::celsius);
    EXPECT_EQ(tiles[0].value, QLocale().toString(1850));
    EXPECT_EQ(tiles[0].label.toStdString(), "Fan \u00B7 rpm");
    EXPECT_EQ(tiles[0].fraction, 0);
    // With two fans the labels are numbered from 1, so index 1 reads "Fan 2". A fan that is off
    // has no speed to give a unit to, and its label leaves out "rpm".
    FanInfo slow;
    slow.rpm = 0.5;
    FanInfo two = one;
    two.index = 1;
    fans.sensors.fans = { slow, two };
    tiles = sensorTiles(fans, TemperatureUnit::celsius);
    EXPECT_EQ(tiles[0].value.toStdString(), "Off");
    EXPECT_EQ(tiles[0].label.toStdString(), "Fan 1");
    EXPECT_EQ(tiles[1].label.toStdString(), "Fan 2 \u00B7 rpm");
    FanInfo broken;
    broken.rpm = std::numeric_limits<double>::infinity();
    fans.sensors.fans = { broken };
    EXPECT_EQ(sensorTiles(fans, TemperatureUnit::celsius)[0].value.toStdString(), "\u2014");
    // The stats hold one fan and no temperature, and the fan's reading is not even finite. Its
    // presence is still enough for a yes; only empty stats give a no.
    EXPECT_TRUE(reportsTemperatures(fans.sensors));
    EXPECT_FALSE(reportsTemperatures(SensorStats {}));

    // The chart keeps the last 120 of 300 points. Those are all 80, since the 100s end at index
    // 99, so the top of 100 is a lower limit of the scale and not a leftover from the dropped
    // points.
    std::vector<SeriesPoint> series;
    for (int i = 0; i < 300; ++i)
        series.push_back({ {}, i < 100 ? 100.0 : 80.0 });
    auto [shown, top] = temperatureSparkline(series);
    EXPECT_EQ(shown.size(), 120u);
    EXPECT_DOUBLE_EQ(top, 100);
    // Once a kept point reaches 100, the top rises to 105 and leaves room above the line. An empty
    // series gets the plain 100.
    series.back().value = 100;
    EXPECT_DOUBLE_EQ(temperatureSparkline(series).second, 105);
    EXPECT_DOUBLE_EQ(temperatureSparkline({}).second, 100);

    // The chip is optional and carries text and colour as a pair, so the arrow reads through the
    // optional; that is valid only for a known state.
    EXPECT_EQ(thermalChip(ThermalState::fair)->first.toStdString(), "Warm");
    EXPECT_EQ(thermalChip(ThermalState::fair)->second, Palette::disk());
    EXPECT_EQ(thermalChip(ThermalState::nominal)->first.toStdString(), "Normal");
    EXPECT_EQ(thermalChip(ThermalState::critical)->first.toStdString(), "Very hot, slowing down");
    // A machine with no thermal source shows no chip, never a green "Normal".
    EXPECT_FALSE(thermalChip(std::nullopt));
}

} // namespace
} // namespace tarnel::test
