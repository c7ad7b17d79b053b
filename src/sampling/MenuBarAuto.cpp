/*
 * Picks the menu bar figures for a sample by moving each allowed one between hidden and shown. A
 * fixed table gives the order and the waits, one test starts the wait to show and another the wait
 * to hide, and four maps of dates carry the state from call to call. Each wait is a difference
 * from the caller's time, so that time must not run backwards.
 */
#include "sampling/MenuBarAuto.h"

#include "model/Snapshot.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace tarnel {

namespace {

using Seconds = std::chrono::duration<double>;

// Waits in seconds. With the cpu row's 0, 20, 30 and 300, the figure shows at its first unusual
// sample, hides once it has been normal for 20 s and shown for 30 s, then stays away for at least
// 300 s.
struct Rule {
    MenuBarMetric figure;
    double unusualFor;
    double normalFor;
    double shownAtLeast;
    double pauseAfterHiding;
};

// In order of importance, which is also the order of the answer.
constexpr std::array<Rule, 8> Rules { {
    { MenuBarMetric::memory, 60, 60, 60, 300 },
    { MenuBarMetric::temperature, 30, 60, 60, 0 },
    { MenuBarMetric::gpuTemperature, 30, 60, 60, 0 },
    { MenuBarMetric::battery, 0, 0, 0, 0 },
    { MenuBarMetric::servers, 0, 0, 0, 0 },
    { MenuBarMetric::cpu, 0, 20, 30, 300 },
    { MenuBarMetric::gpu, 0, 20, 30, 300 },
    { MenuBarMetric::network, 0, 10, 20, 300 },
} };

bool hot(const Snapshot& s) { return s.thermal == ThermalState::serious || s.thermal == ThermalState::critical; }

bool anyServerListens(const Snapshot& s)
{
    return std::any_of(s.projects.begin(), s.projects.end(), [](const Project& p) { return !p.ports().empty(); });
}

// The larger direction, not the sum: 5,000,000 each way gives 5,000,000, short of the 8,000,000
// that counts as unusual. A missing average counts as 0.
double largerRate(const MenuBarAuto::Average& average, double seconds)
{
    return std::max(average(MenuBarAuto::Series::netIn, seconds).value_or(0),
        average(MenuBarAuto::Series::netOut, seconds).value_or(0));
}

bool unusual(MenuBarMetric figure, const Snapshot& s, const MenuBarAuto::Average& average)
{
    switch (figure) {
    case MenuBarMetric::memory:
        return s.memory.pressure != MemoryPressure::normal;
    case MenuBarMetric::temperature:
    case MenuBarMetric::gpuTemperature:
        return hot(s);
    case MenuBarMetric::battery:
        return s.battery.present && !s.battery.onAC
            && (s.battery.percent <= 15 || (s.battery.minutesRemaining && *s.battery.minutesRemaining <= 20));
    case MenuBarMetric::servers:
        return anyServerListens(s);
    case MenuBarMetric::cpu: {
        const auto mean = average(MenuBarAuto::Series::cpu, 60);
        return mean && *mean >= 0.85;
    }
    case MenuBarMetric::gpu: {
        const auto mean = average(MenuBarAuto::Series::gpu, 60);
        return mean && *mean >= 0.85;
    }
    case MenuBarMetric::network:
        return largerRate(average, 30) >= 8'000'000;
    }
    return false;
}

// For cpu the two tests leave a gap: it is unusual from a 60 s mean of 0.85 and normal below a 20
// s mean of 0.6, so a steady 0.7 changes nothing. A missing mean is normal here and not unusual
// above.
bool normalAgain(MenuBarMetric figure, const Snapshot& s, const MenuBarAuto::Average& average)
{
    switch (figure) {
    case MenuBarMetric::memory:
        return s.memory.pressure == MemoryPressure::normal;
    case MenuBarMetric::temperature:
    case MenuBarMetric::gpuTemperature:
        return !hot(s);
    case MenuBarMetric::battery:
        return !(s.battery.present && !s.battery.onAC) || s.battery.percent > 20;
    case MenuBarMetric::servers:
        return !anyServerListens(s);
    case MenuBarMetric::cpu: {
        const auto mean = average(MenuBarAuto::Series::cpu, 20);
        return !mean || *mean < 0.6;
    }
    case MenuBarMetric::gpu: {
        const auto mean = average(MenuBarAuto::Series::gpu, 20);
        return !mean || *mean < 0.5;
    }
    case MenuBarMetric::network:
        return largerRate(average, 10) < 2'000'000;
    }
    return false;
}

// Throws when the figure has no date, so callers check contains first.
double since(const std::map<MenuBarMetric, Date>& times, MenuBarMetric figure, Date now)
{
    return Seconds(now - times.at(figure)).count();
}

} // namespace

std::vector<MenuBarMetric> MenuBarAuto::update(const Snapshot& snapshot, const std::vector<MenuBarMetric>& allowed,
    Date now, const Average& average)
{
    auto isAllowed = [&allowed](MenuBarMetric figure) {
        return std::find(allowed.begin(), allowed.end(), figure) != allowed.end();
    };
    std::vector<MenuBarMetric> answer;
    for (const Rule& rule : Rules) {
        const MenuBarMetric f = rule.figure;
        // Both temperatures share one test, so the GPU's gives way when the other is allowed.
        if (!isAllowed(f) || (f == MenuBarMetric::gpuTemperature && isAllowed(MenuBarMetric::temperature)))
            continue;
        if (m_shownAt.contains(f)) {
            // try_emplace keeps the first date, so the wait covers an unbroken run; one sample
            // that fails the test starts it over.
            if (normalAgain(f, snapshot, average))
                m_normalSince.try_emplace(f, now);
            else
                m_normalSince.erase(f);
            const bool calm = m_normalSince.contains(f) && since(m_normalSince, f, now) >= rule.normalFor
                && since(m_shownAt, f, now) >= rule.shownAtLeast;
            if (calm) {
                m_shownAt.erase(f);
                m_hiddenAt[f] = now;
                // Left in place, the old date would let the figure skip its unusualFor wait next
                // time.
                m_unusualSince.erase(f);
                m_normalSince.erase(f);
            } else {
                answer.push_back(f);
            }
        } else {
            if (unusual(f, snapshot, average))
                m_unusualSince.try_emplace(f, now);
            else
                m_unusualSince.erase(f);
            // Both waits run side by side: memory hidden at 0 s and unusual from 100 s is due at
            // 300 s, not at 160 s.
            const bool due = m_unusualSince.contains(f) && since(m_unusualSince, f, now) >= rule.unusualFor
                && (!m_hiddenAt.contains(f) || since(m_hiddenAt, f, now) >= rule.pauseAfterHiding);
            if (due) {
                m_shownAt[f] = now;
                answer.push_back(f);
            }
        }
    }
    // Figures cut here still count as shown, so their dates run on.
    if (answer.size() > MaxShown)
        answer.resize(MaxShown);
    return answer;
}

} // namespace tarnel
