/*
 * Registers gallery pictures of the thermals page for several machines and conditions. Most start
 * from a snapshot that the real sensor readers take from recorded fixture folders, and then
 * replace the parts a picture is about. The page gets its live series first and the snapshot after
 * that, then a fixed width from which its height follows. The machines without sensor support use
 * a nearly empty snapshot instead.
 */
#include "GallerySheet.h"

#include "model/Snapshot.h"
#include "readers/SensorReader.h"
#include "readers/ThermalStateReader.h"
#include "ui/thermals/ThermalsPage.h"

#include <chrono>
#include <cmath>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// The build supplies the folder. Each machine has its own folder under readers.
const std::string Fixtures = TARNEL_FIXTURES_DIR;

// The name doubles as the identity, so two apps in one snapshot need different names.
AppUsage app(const std::string& name, double power, double cpu, bool estimated,
    AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage a;
    a.identity.id = name;
    a.identity.name = name;
    a.identity.kind = kind;
    a.power = power;
    a.cpu = cpu;
    a.powerEstimated = estimated;
    return a;
}

// Points run from oldest to newest and end one step before now. wave(58, 6, 60, 2) starts 120
// seconds ago, ends 2 seconds ago and stays between 52 and 64.
std::vector<SeriesPoint> wave(double base, double swing, int count, int step)
{
    std::vector<SeriesPoint> points;
    const Date now = currentDate();
    for (int i = 0; i < count; ++i)
        points.push_back({ now - std::chrono::seconds((count - i) * step), base + swing * std::sin(i / 5.0) });
    return points;
}

Snapshot fromFixture(const std::string& machine)
{
    Snapshot s;
    s.date = currentDate();
    s.cpu.logicalCores = 8;
    s.sensors = SensorReader(Fixtures + "/readers/" + machine).read();
    s.thermal = ThermalStateReader(Fixtures + "/readers/" + machine).read();
    // The estimated powers add up to 13.2, a little under the system power of 14.2 set below.
    s.apps = { app("Visual Studio Code — tarnel (Workspace)", 6.4, 1.2, true),
        app("Firefox", 3.1, 0.6, true), app("System processes", 1.4, 0.3, true, AppIdentity::Kind::system),
        app("node", 1.4, 0.25, true), app("clangd", 0.7, 0.1, true), app("Slack", 0.2, 0.05, true) };
    // This must follow the sensor reading above, which replaces the whole structure.
    s.sensors.systemPower = 14.2;
    return s;
}

ThermalsPage* page(const Snapshot& s, TemperatureUnit unit, int width = 900)
{
    auto p = new ThermalsPage;
    p->setUnit(unit);
    p->setLiveSeries(wave(58, 6, 60, 2), wave(49, 4, 60, 2), wave(2400, 200, 40, 2));
    p->setSnapshot(s, true);
    // The width is fixed before adjustSize(), so the height is worked out for that width.
    p->setFixedWidth(width);
    p->adjustSize();
    return p;
}

GallerySheetRegistration laptop({ "thermals-laptop", [](Appearance) {
    return page(fromFixture("sys-laptop"), TemperatureUnit::celsius);
} });

// A hybrid desktop with many sensors: 16 performance-core readings (two idle), 8 efficiency cores,
// graphics, drive, Wi-Fi, battery and a board sensor.
SensorStats hybridSensors()
{
    SensorStats s;
    std::vector<double> pcores;
    // Cores 5 and 11 read 12 and the other fourteen spread from 62 to 90. Core 4, for example,
    // gets 62 + 28 % 30 = 90.
    for (int i = 0; i < 16; ++i)
        pcores.push_back(i == 5 || i == 11 ? 12 : 62 + (i * 7) % 30);
    std::vector<double> ecores { 48, 51, 49, 55, 47, 50, 52, 46 };
    s.groups = { { "pcores", "Performance cores", "cpu", pcores }, { "ecores", "Efficiency cores", "cpu", ecores },
        { "gpu", "Graphics", "cube", { 71, 78, 65 } }, { "ssd", "SSD", "internaldrive", { 44.6, 45.4 } },
        { "wifi", "Wi-Fi", "wifi", { 41 } }, { "battery", "Battery", "battery.75percent", { 31 } },
        { "acpitz", "Motherboard (acpitz)", "thermometer.medium", { 39, 12 } } };
    // The summary values are set by hand and not worked out from the groups, so keep them
    // plausible when the groups change.
    s.cpuTemperature = 89;
    s.gpuTemperature = 78;
    s.systemPower = 96.5;
    s.fans = { FanInfo { 0, 3100, 800, 5200 }, FanInfo { 1, 0, 800, 5200 } };
    return s;
}

GallerySheetRegistration hybrid({ "thermals-hybrid-fahrenheit-serious", [](Appearance) {
    auto s = fromFixture("sys-hybrid");
    // Replaces everything the fixture read, including the system power, which becomes 96.5.
    s.sensors = hybridSensors();
    s.thermal = ThermalState::serious;
    return page(s, TemperatureUnit::fahrenheit);
} });

GallerySheetRegistration fans({ "thermals-four-fans", [](Appearance) {
    auto s = fromFixture("sys-laptop");
    // Only the fans are replaced, and the temperatures still come from the laptop fixture. The
    // four cover a middling speed, one near its top, one at rest and one whose last two values are
    // zero.
    s.sensors.fans = { FanInfo { 0, 2400, 1200, 6000 }, FanInfo { 1, 5800, 1200, 6000 }, FanInfo { 2, 0, 0, 4800 },
        FanInfo { 3, 1900, 0, 0 } };
    s.thermal = ThermalState::critical;
    return page(s, TemperatureUnit::celsius);
} });

// A history range with nothing recorded yet, and fans that stood still the whole live span.
GallerySheetRegistration emptyHistory({ "thermals-history-empty-fans-off", [](Appearance) {
    auto s = fromFixture("sys-laptop");
    // Zeroes the fans in the snapshot to agree with the live series below, which stays between 0.1
    // and 0.3.
    for (FanInfo& fan : s.sensors.fans)
        fan.rpm = 0;
    auto p = new ThermalsPage;
    p->setLiveSeries(wave(58, 6, 60, 2), {}, wave(0.2, 0.1, 40, 2));
    p->setRange(ThermalRange::day);
    // No history is passed, so the day range chosen above has nothing to draw.
    p->setHistory(std::nullopt, false);
    p->setSnapshot(s, true);
    p->setFixedWidth(900);
    p->adjustSize();
    return p;
} });

GallerySheetRegistration hybridFixture({ "thermals-sys-hybrid", [](Appearance) {
    // This fixture machine has processor topology but no sensor chips.
    return page(fromFixture("sys-hybrid"), TemperatureUnit::celsius, 760);
} });

GallerySheetRegistration unsupported({ "thermals-unsupported", [](Appearance) {
    Snapshot s;
    s.date = currentDate();
    // No sensors and no thermal state at all. The apps have processor use but zero power, which
    // isn't marked as estimated.
    s.thermal.reset();
    s.apps = { app("Firefox", 0, 0.6, false), app("node", 0, 0.2, false) };
    auto p = new ThermalsPage;
    p->setSnapshot(s, true);
    p->setFixedWidth(760);
    p->adjustSize();
    return p;
} });

GallerySheetRegistration unsupportedWithState({ "thermals-unsupported-state", [](Appearance) {
    Snapshot s;
    s.date = currentDate();
    // The thermal state is the only reading here, so the page has a state to show but no sensors
    // and no apps.
    s.thermal = ThermalState::fair;
    auto p = new ThermalsPage;
    p->setSnapshot(s, true);
    p->setFixedWidth(760);
    p->adjustSize();
    return p;
} });

} // namespace
