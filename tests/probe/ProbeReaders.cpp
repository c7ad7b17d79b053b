/*
 * Registers the hardware and system readers and converts their results to JSON. Most entries go
 * through one template that makes the reader object when its name is chosen and keeps it for later
 * readings, while three call a function directly and keep no object. Overloads of toJson choose
 * the conversion from the type a reading returns. The last value of each entry decides whether its
 * first reading is thrown away and repeated a second later.
 */
#include "Probe.h"

#include "readers/BatteryReader.h"
#include "readers/BluetoothReader.h"
#include "readers/CPUReader.h"
#include "readers/ContainersReader.h"
#include "readers/DiskReader.h"
#include "readers/GPUReader.h"
#include "readers/InterfaceReader.h"
#include "readers/MemoryReader.h"
#include "readers/NetTopReader.h"
#include "readers/SensorReader.h"
#include "readers/SleepBlockerReader.h"
#include "readers/ThermalStateReader.h"

#include <memory>

namespace tarnel::probe {
namespace {

// Writes null for an absent value instead of leaving the member out, so a missing reading can be
// told from a real zero.
template <typename T>
Json optional(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Dates are written as seconds since 1970. They need this helper because the date has to be
// converted before it is put into Json.
Json date(const std::optional<Date>& value)
{
    return value ? Json(secondsSince1970(*value)) : Json(nullptr);
}

// The nested braces build an object because nlohmann makes one when every element is a pair that
// starts with a string. An element of any other shape would turn the whole result into an array.
Json toJson(const CPUStats& s)
{
    return { { "user", s.user }, { "system", s.system }, { "perCore", s.perCore }, { "load1", s.load1 },
        { "load5", s.load5 }, { "load15", s.load15 }, { "logicalCores", s.logicalCores },
        { "performanceCores", s.performanceCores }, { "efficiencyCores", s.efficiencyCores }, { "chip", s.chip },
        { "bootDate", secondsSince1970(s.bootDate) } };
}

Json toJson(const MemoryStats& s)
{
    return { { "total", s.total }, { "app", s.app }, { "wired", s.wired }, { "compressed", s.compressed },
        { "cached", s.cached }, { "swapUsed", s.swapUsed }, { "swapTotal", s.swapTotal },
        { "pressure", memoryPressureValue(s.pressure) }, { "pressurePercent", s.pressurePercent } };
}

Json toJson(const DiskStats& s)
{
    // A default Json is null; starting from an array makes an empty list print as [].
    Json volumes = Json::array();
    for (const auto& v : s.volumes)
        volumes.push_back({ { "name", v.name }, { "path", v.path }, { "total", v.total }, { "available", v.available },
            { "isRoot", v.isRoot } });
    return { { "readRate", s.readRate }, { "writeRate", s.writeRate }, { "volumes", volumes } };
}

Json toJson(const NetworkStats& s)
{
    return { { "inRate", s.inRate }, { "outRate", s.outRate }, { "sessionIn", s.sessionIn },
        { "sessionOut", s.sessionOut }, { "interfaceName", s.interfaceName }, { "interfaceBSD", s.interfaceBSD } };
}

Json toJson(const BatteryStats& s)
{
    // Stays null when there is no charger. With one, the object is written in full, and its own
    // optional fields can still be null.
    Json charger = nullptr;
    if (s.charger)
        charger = { { "name", optional(s.charger->name) }, { "manufacturer", optional(s.charger->manufacturer) },
            { "watts", s.charger->watts }, { "voltage", optional(s.charger->voltage) },
            { "current", optional(s.charger->current) }, { "isWireless", s.charger->isWireless },
            { "insufficient", s.charger->insufficient } };
    return { { "present", s.present }, { "percent", s.percent }, { "isCharging", s.isCharging }, { "onAC", s.onAC },
        { "fullyCharged", s.fullyCharged }, { "minutesRemaining", optional(s.minutesRemaining) },
        { "cycleCount", s.cycleCount }, { "health", optional(s.health) }, { "temperature", optional(s.temperature) },
        { "powerDraw", optional(s.powerDraw) }, { "adapterWatts", optional(s.adapterWatts) },
        { "designCapacity", optional(s.designCapacity) }, { "nominalCapacity", optional(s.nominalCapacity) },
        { "fullCapacity", optional(s.fullCapacity) }, { "voltage", optional(s.voltage) },
        { "amperage", optional(s.amperage) }, { "recentDrain", optional(s.recentDrain) },
        { "ratedCycles", optional(s.ratedCycles) }, { "needsService", s.needsService }, { "charger", charger },
        { "chargerInput", optional(s.chargerInput) }, { "chargingSlowly", s.chargingSlowly },
        { "temperaturePause", s.temperaturePause }, { "chargeCapable", s.chargeCapable } };
}

Json toJson(const SensorStats& s)
{
    Json fans = Json::array(), groups = Json::array();
    for (const auto& f : s.fans)
        fans.push_back({ { "index", f.index }, { "rpm", f.rpm }, { "minRPM", f.minRPM }, { "maxRPM", f.maxRPM } });
    // The readings are passed on whole, so their type must be one that nlohmann can convert. A
    // change to that type may need a change to its conversion.
    for (const auto& g : s.groups)
        groups.push_back({ { "id", g.id }, { "name", g.name }, { "symbol", g.symbol }, { "readings", g.readings } });
    return { { "cpuTemperature", optional(s.cpuTemperature) }, { "gpuTemperature", optional(s.gpuTemperature) },
        { "fans", fans }, { "systemPower", optional(s.systemPower) },
        { "batteryTemperature", optional(s.batteryTemperature) }, { "groups", groups } };
}

Json toJson(const std::pair<GPUStats, GPUReader::Shares>& reading)
{
    // Utilisation for the whole GPU and the shares per process arrive as a pair and are merged
    // into one object here.
    const auto& [s, shares] = reading;
    // JSON keys are strings, so the pid is converted: pid 4321 becomes the key "4321". With no
    // shares the member is {}.
    Json perProcess = Json::object();
    for (const auto& [pid, share] : shares)
        perProcess[std::to_string(pid)] = share;
    return { { "name", s.name }, { "utilization", optional(s.utilization) }, { "memoryInUse", optional(s.memoryInUse) },
        { "perAppAvailable", s.perAppAvailable }, { "perProcess", perProcess } };
}

// The message stands beside the list and does not replace it, so both members are present whether
// or not containers were found.
Json toJson(const ContainersReport& r)
{
    Json containers = Json::array();
    for (const auto& c : r.containers)
        containers.push_back({ { "id", c.id }, { "name", c.name }, { "image", c.image }, { "status", c.status },
            { "ports", c.ports }, { "cpu", optional(c.cpu) }, { "memory", optional(c.memory) },
            { "networkIn", optional(c.networkIn) }, { "networkOut", optional(c.networkOut) } });
    return { { "containers", containers }, { "message", optional(r.message) }, { "sampledAt", date(r.sampledAt) } };
}

Json toJson(const std::vector<SleepBlocker>& blockers)
{
    Json out = Json::array();
    for (const auto& b : blockers)
        out.push_back({ { "pid", b.pid }, { "assertionID", b.assertionID }, { "reason", b.reason }, { "type", b.type },
            { "since", date(b.since) }, { "id", b.id() } });
    return out;
}

Json toJson(const std::vector<BluetoothBattery>& devices)
{
    Json out = Json::array();
    for (const auto& d : devices) {
        // Made anew for each device; outside the loop, one device's levels would carry over to the
        // next.
        Json levels = Json::array();
        for (const auto& l : d.levels)
            levels.push_back({ { "label", l.label }, { "percent", l.percent } });
        out.push_back({ { "name", d.name }, { "kind", d.kind }, { "levels", levels } });
    }
    return out;
}

// Gives text in every case, with "unavailable" for an absent state where the other conversions
// would write null.
Json toJson(const std::optional<ThermalState>& state)
{
    if (!state)
        return "unavailable";
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a new state. The return after the switch covers any value outside the four.
    switch (*state) {
    case ThermalState::nominal:
        return "nominal";
    case ThermalState::fair:
        return "fair";
    case ThermalState::serious:
        return "serious";
    case ThermalState::critical:
        return "critical";
    }
    return "unavailable";
}

// A reader made once and read through a shared pointer, so the reading
// function keeps its state between the two readings of a counting reader.
template <typename Reader, typename Read>
std::function<std::function<Json()>()> reader(Read read)
{
    // Two functions are nested here. The outer one makes a new object on each call; the inner one
    // holds the pointer and reads that object every time. Registering therefore constructs no
    // reader: that happens when main calls make for a name on the command line.
    return [read] {
        auto object = std::make_shared<Reader>();
        return [object, read] { return read(*object); };
    };
}

// The lambda is called at once, so one constant's initialiser performs every registration before
// main starts. A new reader needs its toJson overload declared above this point, because these
// lambdas look it up where they are written.
const bool registered = [] {
    registerReader({ "cpu", reader<CPUReader>([](CPUReader& r) { return toJson(r.read()); }), true });
    // Not counting, so it is read once. Asking for memory and sensors prints without a wait;
    // adding cpu brings the one-second sleep, but memory is still read only once, after it.
    registerReader({ "memory", reader<MemoryReader>([](MemoryReader& r) { return toJson(r.read()); }), false });
    registerReader({ "disk", reader<DiskReader>([](DiskReader& r) { return toJson(r.read()); }), true });
    registerReader({ "network", reader<InterfaceReader>([](InterfaceReader& r) { return toJson(r.read()); }), true });
    registerReader({ "battery", reader<BatteryReader>([](BatteryReader& r) { return toJson(r.read()); }), true });
    registerReader({ "sensors", reader<SensorReader>([](SensorReader& r) { return toJson(r.read()); }), false });
    registerReader({ "gpu", reader<GPUReader>([](GPUReader& r) { return toJson(r.read(true)); }), true });
    registerReader({ "thermal", reader<ThermalStateReader>([](ThermalStateReader& r) { return toJson(r.read()); }), true });
    // The rates are kept in the reader. read() has to come first to take a new sample, and rates()
    // then gives the values to print, keyed by pid as text.
    registerReader({ "netproc", reader<NetTopReader>([](NetTopReader& r) {
        r.read();
        Json rates = Json::object();
        for (const auto& [pid, rate] : r.rates())
            rates[std::to_string(pid)] = { { "inRate", rate.inRate }, { "outRate", rate.outRate } };
        return rates;
    }), true });
    // These three skip the template because nothing is kept between readings: make returns a
    // function that asks the system afresh when called.
    registerReader({ "blockers", [] { return [] { return toJson(readSleepBlockers()); }; }, false });
    registerReader({ "bluetooth", [] { return [] { return toJson(readBluetoothBatteries()); }; }, false });
    registerReader({ "containers", [] { return [] { return toJson(ContainersReader::read()); }; }, false });
    return true;
}();

} // namespace
} // namespace tarnel::probe
