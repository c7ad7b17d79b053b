/*
 * Registers gallery sheets for the battery cards, the panel's battery section and its thermals
 * section, all with made-up readings. Battery cases start from laptop(), change a few fields and
 * go through outlook(), which wraps them in a snapshot and has BatteryOutlook::make work out what
 * the widgets show. Thermal cases take their snapshot from thermalSample(). The last case of each
 * sheet has no battery or no measurement, so the empty states are drawn too.
 */
#include "model/Snapshot.h"
#include "sampling/BatteryOutlook.h"

#include "GallerySheet.h"
#include "ui/battery/BatteryCards.h"
#include "ui/battery/PanelBatterySection.h"
#include "ui/thermals/PanelThermals.h"

#include <QLabel>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

std::vector<double> powerWave()
{
    std::vector<double> values;
    // 120 values between 8 and 14; one wave takes about 57 steps, so the graph shows roughly two.
    for (int i = 0; i < 120; ++i)
        values.push_back(11 + 3 * std::sin(i / 9.0));
    return values;
}

// The base for every battery case; callers override only what their case needs.
BatteryStats laptop(double percent)
{
    BatteryStats b;
    b.present = true;
    b.percent = percent;
    b.cycleCount = 412;
    // Agrees with the capacities below: 3916 / 4470 is 87.6 percent. Change them together.
    b.health = 87.6;
    b.designCapacity = 4470;
    b.fullCapacity = 3916;
    b.voltage = 15.9;
    b.temperature = 33;
    return b;
}

// The power goes in as the system's draw, and the usual figures are the same for each case, so
// cases differ only in battery and power.
BatteryOutlook outlook(BatteryStats b, std::optional<double> power = 11.4)
{
    Snapshot s;
    s.date = currentDate();
    s.battery = std::move(b);
    s.sensors.systemPower = power;
    BatteryHistory::Usual usual { .percentPerHour = 11.5, .watts = 10.2, .hours = 6.5, .days = 14 };
    return BatteryOutlook::make(s, {}, usual);
}

QWidget* cards(const BatteryOutlook& o, std::vector<double> power = powerWave())
{
    auto c = new BatteryCards;
    c->setOutlook(o, std::move(power));
    c->setFixedWidth(860);
    return c;
}

GallerySheetRegistration batteryCards({ "battery-cards", [](Appearance) {
    auto onBattery = laptop(64);
    onBattery.onAC = false;
    onBattery.recentDrain = 0.72;
    onBattery.minutesRemaining = 241;

    auto charging = laptop(41);
    charging.isCharging = true;
    charging.amperage = 2.4;
    charging.minutesRemaining = 62;
    charging.charger = ChargerInfo { .name = "USB-C Power Adapter", .manufacturer = std::nullopt, .watts = 96, .voltage = 20, .current = 4.5 };
    // Matches the charger's 20 V × 4.5 A = 90 W, which is below its rated 96 W.
    charging.chargerInput = 90;

    auto charged = laptop(100);
    // This case gives only the adapter's watts and no ChargerInfo, unlike the two other cases on a
    // charger.
    charged.fullyCharged = true;
    charged.adapterWatts = 65;

    auto weak = laptop(37);
    // The negative current means the battery drains although a charger is connected. The system
    // draws 34 W against 29 W coming in, which leaves about 5 W for the battery, close to 0.35 A ×
    // 15.9 V ≈ 5.6 W.
    weak.amperage = -0.35;
    weak.charger = ChargerInfo {
        .name = "Travel Charger", .manufacturer = std::nullopt, .watts = 30, .voltage = std::nullopt, .current = std::nullopt
    };
    weak.chargerInput = 29;
    weak.ratedCycles = 1000;
    // Replaces the base's 412, so the battery stands at 96 percent of its 1000 rated cycles.
    weak.cycleCount = 960;
    weak.temperature = 41;

    auto sheet = column({ caption("On battery"), cards(outlook(onBattery)), caption("Charging on a 96 W adapter"),
        cards(outlook(charging, 50)), caption("Charged"), cards(outlook(charged, 9)),
        caption("Draining on a weak charger"), cards(outlook(weak, 34)), caption("No battery (a desktop)"),
        cards(BatteryOutlook::make(Snapshot {}, {}, std::nullopt), {}) }, 10);
    return sheet;
} });

GallerySheetRegistration panelBattery({ "battery-panel-section", [](Appearance) {
    auto b = laptop(18);
    b.onAC = false;
    b.recentDrain = 0.9;
    // The earbuds carry three readings and the other devices one each, so both row shapes are
    // drawn.
    std::vector<BluetoothBattery> devices {
        { "Keychron K2 keyboard", "input-keyboard", { { "", 72 } } },
        { "Earbuds Pro of Alexandra", "audio-headphones", { { "Left", 80 }, { "Right", 75 }, { "Case", 40 } } },
        { "MX Master 3", "input-mouse", { { "", 9 } } },
    };
    std::vector<double> levels;
    // Falls from 60 to 19.4 in 30 steps, ending just above the 18 percent of the battery case.
    for (int i = 0; i < 30; ++i)
        levels.push_back(60 - i * 1.4);
    auto onBattery = new PanelBatterySection;
    onBattery->setData(outlook(b), devices, levels);
    auto charging = laptop(55);
    charging.isCharging = true;
    charging.amperage = 2;
    charging.charger = ChargerInfo {
        .name = "USB-C Power Adapter", .manufacturer = std::nullopt, .watts = 65, .voltage = std::nullopt, .current = std::nullopt
    };
    auto onPower = new PanelBatterySection;
    onPower->setData(outlook(charging, 25), {}, levels);
    // Has devices but no battery of its own, so only the device part has data.
    auto none = new PanelBatterySection;
    none->setData(BatteryOutlook::make(Snapshot {}, {}, std::nullopt), devices, {});
    return row({ sized(onBattery, 320, 330), sized(onPower, 320, 330), sized(none, 320, 330) }, 24);
} });

Snapshot thermalSample(bool sensors)
{
    Snapshot s;
    s.date = currentDate();
    if (sensors) {
        s.sensors.cpuTemperature = 71.4;
        s.sensors.gpuTemperature = 64;
        s.sensors.groups = { { "pcores", "P", "cpu", { 66, 71, 74, 88.5 } }, { "ssd", "SSD", "internaldrive", { 41 } } };
        s.sensors.fans = { FanInfo { 0, 3120, 1200, 6000 }, FanInfo { 1, 0, 1200, 6000 } };
        s.sensors.systemPower = 38.2;
        s.thermal = ThermalState::fair;
    } else {
        // Without sensors there is no thermal state at all, rather than a normal one.
        s.thermal.reset();
    }
    auto app = [](const char* name, double power) {
        AppUsage a;
        a.identity.id = name;
        a.identity.name = name;
        a.power = power;
        a.powerEstimated = true;
        return a;
    };
    s.apps = { app("cargo build --release of tarnel", 12.5), app("Firefox", 4.1), app("Xorg", 0.8) };
    // The power figures are cleared as well, so the apps are listed with nothing measured or
    // estimated.
    if (!sensors)
        for (auto& a : s.apps) {
            a.power = 0;
            a.powerEstimated = false;
        }
    return s;
}

GallerySheetRegistration panelThermals({ "thermals-panel-section", [](Appearance) {
    std::vector<SeriesPoint> live;
    // Points run from 120 to 2 seconds ago in 2 second steps, oldest first, and swing between 54
    // and 70.
    for (int i = 0; i < 60; ++i)
        live.push_back({ currentDate() - std::chrono::seconds(120 - 2 * i), 62 + 8 * std::sin(i / 6.0) });
    auto measured = new PanelThermals;
    measured->setLiveTemperatures(live);
    measured->setSnapshot(thermalSample(true), true);
    // Gets the same points and readings as the panel before it; only the unit differs.
    auto fahrenheit = new PanelThermals;
    fahrenheit->setUnit(TemperatureUnit::fahrenheit);
    fahrenheit->setLiveTemperatures(live);
    fahrenheit->setSnapshot(thermalSample(true), true);
    auto sensorless = new PanelThermals;
    sensorless->setSnapshot(thermalSample(false), true);
    // Unlike the sensorless panel, this one gets a default snapshot and false as the second
    // argument, the state before any sample.
    auto before = new PanelThermals;
    before->setSnapshot(Snapshot {}, false);
    return row({ sized(measured, 300, 300), sized(fahrenheit, 300, 300), sized(sensorless, 300, 300),
        sized(before, 300, 300) }, 24);
} });

} // namespace
