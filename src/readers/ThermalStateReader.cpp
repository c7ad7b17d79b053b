/*
 * Judges how hot the machine runs from zone temperatures, their trip points and the rise of the
 * throttle counters. read() gathers the figures and carries the counter total from one call to the
 * next; derive() keeps no state and depends on its arguments alone. The result only climbs while
 * the zones are walked, so their order does not matter, but std::max needs the ThermalState values
 * to be ordered from mild to severe.
 */
#include "readers/ThermalStateReader.h"

#include "base/Clock.h"

#include <algorithm>

namespace tarnel {
namespace {

constexpr double FairMargin = 10.0; // degrees below the first trip point that matters
constexpr uint64_t ListEvery = 60'000'000'000; // nanoseconds

} // namespace

ThermalStateReader::ThermalStateReader(std::filesystem::path sysRoot)
    : m_sysRoot(std::move(sysRoot))
{
}

std::optional<ThermalState> ThermalStateReader::read()
{
    const uint64_t now = monotonicNanos();
    if (m_listed == 0 || now - m_listed >= ListEvery) {
        // At least 1, because 0 in m_listed means that nothing was listed yet.
        m_listed = std::max<uint64_t>(now, 1);
        m_zoneFolders = thermalZoneFolders(m_sysRoot);
        m_throttleFiles = throttleCounterFiles(m_sysRoot);
    }
    auto throttles = readThrottleCount(m_throttleFiles);
    std::optional<bool> throttled;
    // With counters but no earlier total to compare with, this is false rather than absent: the
    // state is known, but a first total cannot show a rise.
    if (throttles)
        throttled = m_previousThrottles && *throttles > *m_previousThrottles;
    m_previousThrottles = throttles;
    return derive(readThermalZones(m_zoneFolders), throttled);
}

std::optional<ThermalState> ThermalStateReader::derive(const std::vector<ThermalZone>& zones, std::optional<bool> throttled)
{
    bool known = throttled.has_value();
    ThermalState state = throttled.value_or(false) ? ThermalState::serious : ThermalState::nominal;
    for (const auto& zone : zones) {
        if (!zone.celsius)
            continue;
        double t = *zone.celsius;
        std::optional<double> lowest;
        for (const auto& trip : zone.trips) {
            bool hot = trip.type == "hot" || trip.type == "critical";
            if (!hot && trip.type != "passive")
                continue; // active trips only start fans
            // Set only past the trip type check, so a zone with nothing but active trips does not
            // make the state known.
            known = true;
            // With a passive trip at 85 and a critical one at 100, the lowest is 85: 75 is fair,
            // 85 serious and 100 critical.
            lowest = std::min(lowest.value_or(trip.celsius), trip.celsius);
            if (t >= trip.celsius)
                state = std::max(state, hot ? ThermalState::critical : ThermalState::serious);
        }
        if (lowest && t >= *lowest - FairMargin)
            state = std::max(state, ThermalState::fair);
    }
    if (!known)
        return std::nullopt;
    return state;
}

} // namespace tarnel
