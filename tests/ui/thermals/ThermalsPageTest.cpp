/*
 * Exercises the thermals page, its group cards and the history view as real widgets, fed from
 * fixture directories, hand-made snapshots and a test store. The page tests push a Snapshot
 * through setSnapshot and read back texts, child widgets, accessible names and the build count.
 * The history tests record samples, then query the store directly or through a ThermalsView, which
 * loads on worker threads and takes results in through the event loop. Those tests must therefore
 * keep events running while they wait, and GatedQueries holds the workers back so that the test
 * decides which result lands first.
 */
#include "app/AppModelFixture.h"

#include "model/Format.h"
#include "readers/SensorReader.h"
#include "readers/ThermalStateReader.h"
#include "ui/kit/Chip.h"
#include "ui/thermals/ThermalGroupCard.h"
#include "ui/thermals/ThermalHeatStrip.h"
#include "ui/thermals/ThermalLabels.h"
#include "ui/thermals/ThermalsPage.h"
#include "ui/thermals/ThermalsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThreadPool>

#include <future>

namespace tarnel {
namespace {

const std::filesystem::path Fixtures = TARNEL_FIXTURES;

// Matches a fragment anywhere in the page's texts, so a false result means that no text contains
// it.
bool showsText(const ThermalsPage& page, const QString& text)
{
    for (const auto& shown : page.texts())
        if (shown.contains(text))
            return true;
    return false;
}

// Reads sensors and thermal state from a directory standing in for the system root. Nothing else
// in the snapshot is filled, so tests that need apps add them.
Snapshot readMachine(const std::filesystem::path& root)
{
    Snapshot s;
    s.sensors = SensorReader(root).read();
    s.thermal = ThermalStateReader(root).read();
    return s;
}

TEST(ThermalsPage, FixtureLaptopShowsItsSensorsAndFans)
{
    ThermalsPage page;
    page.setSnapshot(readMachine(Fixtures / "readers/sys-laptop"), true);
    EXPECT_FALSE(showsText(page, "doesn't report its temperatures"));
    EXPECT_FALSE(page.findChildren<ThermalGroupCard*>().empty());
    EXPECT_TRUE(showsText(page, "Performance Cores"));
    EXPECT_TRUE(showsText(page, "1 fan \u00B7"));
    EXPECT_FALSE(showsText(page, "doesn't report its fans"));
}

TEST(ThermalsPage, ANewSnapshotUpdatesTheWidgetsInPlaceUntilWhatTheyHoldChanges)
{
    auto powered = [](std::string name, double watts) {
        AppUsage app;
        app.identity.id = "id." + name;
        app.identity.name = std::move(name);
        app.power = watts;
        return app;
    };
    Snapshot s = readMachine(Fixtures / "readers/sys-laptop");
    ASSERT_FALSE(s.sensors.fans.empty());
    s.apps = { powered("Builder", 3), powered("Player", 1) };
    ThermalsPage page;
    page.setSnapshot(s, true);
    // The baseline for the checks below, which compare against it rather than a fixed number, so
    // how many builds the first snapshot takes doesn't matter.
    const int builds = page.builds();
    const auto cards = page.findChildren<ThermalGroupCard*>();
    ASSERT_FALSE(cards.empty());

    // New figures, the same rows in another order: no widget is made again.
    s.sensors.fans[0].rpm = 2345;
    s.sensors.groups[0].readings[0] += 7;
    // The same two apps with their order by power reversed: Player, at 4.25, now leads Builder, at
    // 0.5.
    s.apps = { powered("Builder", 0.5), powered("Player", 4.25) };
    page.setSnapshot(s, true);
    EXPECT_EQ(page.builds(), builds);
    // Compares pointers, so it holds only if the very same card objects are still there, in the
    // same order.
    EXPECT_EQ(page.findChildren<ThermalGroupCard*>(), cards);
    EXPECT_EQ(cards[0]->group(), s.sensors.groups[0]);
    EXPECT_TRUE(showsText(page, QString::fromStdString(rpmNumberText(2345))));
    EXPECT_TRUE(showsText(page, QString::fromStdString(wattsText(4.25))));
    // The first row is the app now in first place: a click names it.
    QString inspected;
    QObject::connect(&page, &ThermalsPage::inspectApp, [&](const QString& id) { inspected = id; });
    QPushButton* first = nullptr;
    // Row buttons have no text of their own and are flat, which tells them from the page's other
    // buttons. Only the first match is kept.
    for (auto* button : page.findChildren<QPushButton*>())
        if (button->isFlat() && button->text().isEmpty() && !first)
            first = button;
    ASSERT_NE(first, nullptr);
    first->click();
    // This row was made for Builder. It must emit the id of the app it shows now, not the one it
    // was built with.
    EXPECT_EQ(inspected, QStringLiteral("id.Player"));

    // A new heat source, a fan gone, a unit change: built again, showing the new state.
    s.apps.push_back(powered("Compiler", 2));
    page.setSnapshot(s, true);
    EXPECT_EQ(page.builds(), builds + 1);
    EXPECT_TRUE(showsText(page, QStringLiteral("Compiler")));
    s.sensors.fans.clear();
    page.setSnapshot(s, true);
    EXPECT_EQ(page.builds(), builds + 2);
    EXPECT_TRUE(showsText(page, QStringLiteral("doesn't report its fans")));
    page.setUnit(TemperatureUnit::fahrenheit);
    EXPECT_EQ(page.builds(), builds + 3);
}

// The fan cards as they read: a stopped fan says "Off" once (no chip, no unit beside it); the
// speed card averages the live series, says "Off" only when every value is under 1 rpm, and
// names the span it covers. Each card is one element for assistive technology.
TEST(ThermalsPage, FanCardsSayWhatTheFansDo)
{
    Snapshot s = readMachine(Fixtures / "readers/sys-laptop");
    ASSERT_EQ(s.sensors.fans.size(), 1u);
    // A reference into the vector, so adding or clearing fans would leave it dangling. Writing a
    // new rpm is fine, as only the speed limits are read through it.
    const FanInfo& fan = s.sensors.fans[0];
    const QString range = QString::fromStdString(fanRangeText(fan.minRPM, fan.maxRPM));
    const Date start = dateFromSecondsSince1970(1'800'000'000);
    // Spaces the points step seconds apart, so three points cover two steps: 120 s at a step of
    // 60, read as "Last 2 min", and 40 s at a step of 20, read as "Last minute".
    auto series = [&](std::vector<double> values, int step) {
        std::vector<SeriesPoint> points;
        for (std::size_t i = 0; i < values.size(); ++i)
            points.push_back({ start + std::chrono::seconds(step * int(i)), values[i] });
        return points;
    };
    auto spoken = [](const ThermalsPage& page) {
        QStringList names;
        for (auto* widget : page.findChildren<QWidget*>())
            if (!widget->accessibleName().isEmpty())
                names << widget->accessibleName();
        return names;
    };
    // The page is never shown here, so isVisible() would be false for every label. isHidden()
    // still tells which ones the page has hidden itself.
    auto showsVisible = [](const ThermalsPage& page, const QString& text) {
        for (auto* label : page.findChildren<QLabel*>())
            if (label->text() == text && !label->isHidden())
                return true;
        return false;
    };

    ThermalsPage page;
    s.sensors.fans[0].rpm = 0.5;
    // The third series holds the fan speeds. All three values are under 1 rpm, which makes the
    // speed card say off instead of averaging them.
    page.setLiveSeries({}, {}, series({ 0.2, 0.9, 0.4 }, 60));
    page.setSnapshot(s, true);
    EXPECT_TRUE(spoken(page).contains("Fan: off. " + range));
    EXPECT_TRUE(spoken(page).contains(QStringLiteral("Fan speed: off over the last minutes")));
    EXPECT_TRUE(showsVisible(page, QStringLiteral("Fan Speed")));
    EXPECT_TRUE(showsVisible(page, QStringLiteral("Last 2 min")));
    EXPECT_FALSE(showsVisible(page, QStringLiteral("rpm")));
    EXPECT_FALSE(showsVisible(page, QStringLiteral("rpm average")));
    // A chip may stay in the tree as long as it is hidden or carries another word.
    for (auto* chip : page.findChildren<Chip*>())
        EXPECT_TRUE(chip->isHidden() || chip->text() != QString::fromStdString(fanSpeedWord(0.5, fan.maxRPM).first));

    // One value at speed is enough for an average: only a series all under 1 rpm is off.
    s.sensors.fans[0].rpm = 2000;
    page.setLiveSeries({}, {}, series({ 0.5, 2000, 3000 }, 20));
    page.setSnapshot(s, true);
    // The value under 1 rpm still counts towards the average: 5000.5 / 3 is about 1667, where
    // leaving it out would give 2500.
    const QString average = QString::fromStdString(rpmNumberText((0.5 + 2000 + 3000) / 3));
    EXPECT_TRUE(spoken(page).contains("Fan speed: " + average + " rpm on average over the last minutes"));
    EXPECT_TRUE(showsVisible(page, average));
    EXPECT_TRUE(showsVisible(page, QStringLiteral("rpm average")));
    EXPECT_TRUE(showsVisible(page, QStringLiteral("Last minute")));
    EXPECT_TRUE(spoken(page).contains("Fan: " + QString::fromStdString(rpmNumberText(2000)) + " rpm, "
        + QString::fromStdString(fanSpeedWord(2000, fan.maxRPM).first).toLower() + ". " + range));
}

TEST(ThermalsPage, AnEmptyMachineShowsTheAbsentStates)
{
    test::TempDir empty;
    // An empty directory yields no thermal state at all, which is not the same as a nominal one: a
    // state would bring a chip.
    auto s = readMachine(empty.path());
    ASSERT_FALSE(s.thermal);
    ThermalsPage page;
    // Before the first sample: the hero and no verdicts.
    page.setSnapshot(s, false);
    EXPECT_FALSE(showsText(page, "doesn't report its temperatures"));
    EXPECT_FALSE(showsText(page, "doesn't report its fans"));
    EXPECT_TRUE(showsText(page, "Measuring\u2026"));

    // The same empty snapshot, now flagged as sampled: only the flag turns "Measuring…" into
    // verdicts about what is absent.
    page.setSnapshot(s, true);
    EXPECT_TRUE(showsText(page, "This computer doesn't report its temperatures"));
    EXPECT_TRUE(showsText(page, "This computer doesn't report its fans."));
    EXPECT_FALSE(showsText(page, "it cools silently"));
    EXPECT_FALSE(showsText(page, "slowing itself down"));
    // No thermal state source: no chip claiming "Normal".
    EXPECT_TRUE(page.findChildren<Chip*>().empty());
    EXPECT_TRUE(showsText(page, "What's Making Heat"));
    EXPECT_TRUE(showsText(page, "Tarnel can't measure app power on this computer."));

    s.thermal = ThermalState::critical;
    page.setSnapshot(s, true);
    EXPECT_TRUE(showsText(page, "Your computer is very hot and slowing itself down"));
    EXPECT_TRUE(showsText(page, "Very hot, slowing down"));
    // Cooling down to fair must take the warning away again, so the page can't keep text from the
    // earlier state.
    s.thermal = ThermalState::fair;
    page.setSnapshot(s, true);
    EXPECT_FALSE(showsText(page, "slowing itself down"));
}

TEST(ThermalGroupCard, SubtitlesAndAccessibleText)
{
    const auto C = TemperatureUnit::celsius;
    SensorGroup pcores { "pcores", "P", "cpu", { 50, 55, 12, 60, 52, 15, 58, 54 } };
    // 12 and 15 count as idle and stay out of the mean: 329 / 6 is about 54.8, while all eight
    // readings would give 44.5. The subtitle's range skips them too, but its sensor count keeps
    // them.
    EXPECT_EQ(ThermalGroupCard::figureText(pcores, C), temperatureText(C, false, (50 + 55 + 60 + 52 + 58 + 54) / 6.0));
    EXPECT_EQ(ThermalGroupCard::subtitle(pcores, std::nullopt, C), "50\u201360\u00B0C \u00B7 8 sensors, 2 idle");
    // The index counts from 0 and the label from 1. Idle sensors keep their place in the
    // numbering, so index 6 is still sensor 7.
    EXPECT_EQ(ThermalGroupCard::subtitle(pcores, 2, C), "Sensor 3 of 8 \u00B7 idle");
    EXPECT_EQ(ThermalGroupCard::subtitle(pcores, 6, C), "Sensor 7 of 8 \u00B7 58\u00B0C");
    // An index past the last reading gives the summary, the same text as no index.
    EXPECT_EQ(ThermalGroupCard::subtitle(pcores, 8, C), "50\u201360\u00B0C \u00B7 8 sensors, 2 idle");
    // The same low readings as in the CPU group below, but a drive has no idle state, so they are
    // shown as they are.
    SensorGroup ssd { "ssd", "SSD", "internaldrive", { 12, 15 } };
    EXPECT_EQ(ThermalGroupCard::subtitle(ssd, std::nullopt, C), "12\u201315\u00B0C \u00B7 2 sensors");
    SensorGroup idle { "cpu", "CPU", "cpu", { 12, 15 } };
    EXPECT_EQ(ThermalGroupCard::figureText(idle, C), "Idle");
    EXPECT_EQ(ThermalGroupCard::subtitle(idle, std::nullopt, C), "No readings while the cores are idle");
    // The spoken title follows the id, not the group's own name "CPU".
    EXPECT_EQ(ThermalGroupCard::accessibleText(idle, C), "Processor: idle");
    SensorGroup single { "cpu", "CPU", "cpu", { 12 } };
    EXPECT_EQ(ThermalGroupCard::subtitle(single, std::nullopt, C), "No reading while idle");
    SensorGroup one { "wifi", "Wi-Fi", "wifi", { 41 } };
    // With a single sensor, pointing at it changes nothing.
    EXPECT_EQ(ThermalGroupCard::subtitle(one, 0, C), "1 sensor");
    SensorGroup same { "ssd", "SSD", "", { 45.2, 45.4 } };
    EXPECT_EQ(ThermalGroupCard::subtitle(same, std::nullopt, C), "45\u00B0C \u00B7 2 sensors");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(ThermalGroupCard::accessibleText(pcores, C).rfind("Performance Cores: average ", 0), 0u);
    EXPECT_NE(ThermalGroupCard::accessibleText(pcores, C).find("across 6 sensors, 2 idle"), std::string::npos);
}

TEST(ThermalGroupCard, HoveringTheStripNamesTheSensor)
{
    ThermalGroupCard card(SensorGroup { "pcores", "P", "cpu", { 50, 55, 60 } }, TemperatureUnit::celsius);
    card.resize(300, 140);
    card.show();
    // Sets the hover directly, without a mouse event. The card keeps index 1 until the next
    // reading, which has only index 0.
    card.strip()->setHovered(1);
    EXPECT_EQ(card.subtitleText(), "Sensor 2 of 3 \u00B7 55\u00B0C");
    // A new reading with fewer sensors falls back to the summary.
    card.setGroup(SensorGroup { "pcores", "P", "cpu", { 50 } });
    EXPECT_EQ(card.subtitleText(), "1 sensor");
}

// A history query the test releases by hand, to decide the order results arrive in.
struct GatedQueries {
    std::vector<std::promise<void>> gates = std::vector<std::promise<void>>(4);
    // Shared futures let several loads wait on one gate, and a gate once opened stays open for
    // later ones.
    std::vector<std::shared_future<void>> opened;
    // Setting a promise twice throws, so this makes release() harmless to repeat, also for
    // releaseAll() after single releases.
    std::vector<bool> released = std::vector<bool>(4, false);
    // Both counters are touched by the workers while the test thread reads or waits, hence atomic.
    std::atomic<int> started { 0 };
    std::atomic<int> weekLoads { 0 };

    GatedQueries()
    {
        for (auto& gate : gates)
            opened.push_back(gate.get_future().share());
    }
    // Opens the gates still shut, so a test that returns early on a failed ASSERT leaves no worker
    // waiting for good.
    ~GatedQueries() { releaseAll(); }

    ThermalsView::HistoryQuery query(HistoryStore& store)
    {
        return [this, &store](Date from, Date to) {
            // Gates by span, whatever the order the workers start in: the first week's load
            // waits on gate 0, the month's on gate 1, the second week's on gate 2.
            const bool month = to - from > std::chrono::hours(24 * 8);
            const auto index = month ? std::size_t(1) : (weekLoads.fetch_add(1) == 0 ? std::size_t(0) : std::size_t(2));
            // Counted after the gate is chosen and before the wait, so once the test sees the
            // number, those loads have their gates fixed.
            ++started;
            opened.at(index).wait();
            return ThermalsView::queryHistory(store, from, to);
        };
    }
    void release(std::size_t i)
    {
        if (!released[i]) {
            released[i] = true;
            gates[i].set_value();
        }
    }
    void releaseAll()
    {
        for (std::size_t i = 0; i < gates.size(); ++i)
            release(i);
    }
};

// Results reach the page through the event loop, so a plain sleep would never see them. It gives
// up after 20 seconds without failing, so the caller has to check the outcome afterwards.
void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class ThermalsHistory : public test::AppModelFixture {
protected:
    void recordTemperatures()
    {
        const double now = double(std::chrono::duration_cast<std::chrono::seconds>(
            currentDate().time_since_epoch()).count());
        // Rows six days and twenty days ago: the first falls in both spans, the second only in 30 d.
        for (auto [age, temp] : { std::pair { 20 * 86400.0, 90.0 }, std::pair { 6 * 86400.0, 60.0 } }) {
            Snapshot s = test::sampleAt(now - age);
            s.sensors.cpuTemperature = temp;
            s.sensors.gpuTemperature = temp - 10;
            storeClock.set(now - age);
            store->record(s, 60, true);
            storeClock.set(now - age + 120);
            store->flushPending();
        }
        // The minute being sampled now has no temperature.
        storeClock.set(now);
        store->record(test::sampleAt(now), 1, true);
    }
};

TEST_F(ThermalsHistory, TheStoreGivesSeriesPeakAndAverage)
{
    recordTemperatures();
    const Date now = currentDate();
    auto week = ThermalsView::queryHistory(*store, now - std::chrono::hours(24 * 7), now);
    ASSERT_EQ(week.cpu.size(), 1u);
    EXPECT_DOUBLE_EQ(week.cpu[0].value, 60);
    EXPECT_EQ(week.peak, 60);
    auto month = ThermalsView::queryHistory(*store, now - std::chrono::hours(24 * 30), now);
    EXPECT_EQ(month.cpu.size(), 2u);
    EXPECT_EQ(month.gpu.size(), 2u);
    EXPECT_EQ(month.peak, 90);
    // The mean of the CPU values 90 and 60. The GPU values, each 10 lower, would pull it down to
    // 70 if they were mixed in.
    EXPECT_DOUBLE_EQ(*month.average, 75);
    // The last day holds only the sample without a temperature, so peak and average are absent
    // rather than 0.
    auto none = ThermalsView::queryHistory(*store, now - std::chrono::hours(24), now);
    EXPECT_TRUE(none.cpu.empty());
    EXPECT_FALSE(none.peak);
    EXPECT_FALSE(none.average);
}

TEST_F(ThermalsHistory, OnlyTheResultOfTheChosenRangeIsKept)
{
    recordTemperatures();
    // Declared before the view, so it is destroyed after it.
    GatedQueries gated;
    ThermalsView view(*model, *prefs, gated.query(*store));
    auto* page = view.page();
    EXPECT_EQ(page->range(), ThermalRange::live);
    EXPECT_FALSE(page->history());
    EXPECT_FALSE(page->loading());

    view.pickRange(ThermalRange::week);
    EXPECT_TRUE(page->loading());
    EXPECT_FALSE(page->history());
    view.pickRange(ThermalRange::month);
    // Both loads must be at their gates before one opens, or the order of arrival would not be
    // settled.
    waitFor([&] { return gated.started == 2; });
    // The month's answer comes first, then the week's late one, which is dropped.
    gated.release(1);
    waitFor([&] { return !page->loading(); });
    ASSERT_TRUE(page->history());
    EXPECT_EQ(page->history()->peak, 90);
    gated.release(0);
    // A dropped result gives no sign to wait for, so events run for 300 ms to give it time to
    // arrive. If it were kept, the peak would fall from 90 to 60.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(page->history()->peak, 90);

    // "Live" during a load ends it at once; the late result is dropped.
    view.pickRange(ThermalRange::week);
    waitFor([&] { return gated.started == 3; });
    view.pickRange(ThermalRange::live);
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->history());
    gated.release(2);
    settle.restart();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(page->history());
    EXPECT_FALSE(page->loading());
    gated.releaseAll();
    // Waits until the workers are done, so that none still uses the gates or the store when they
    // go away. The gates have to be open first, or this would never return.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
} // namespace tarnel
