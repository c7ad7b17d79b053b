#pragma once

#include "model/Date.h"
#include "model/SettingChoices.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tarnel {

struct Snapshot;

// Decides, sample by sample, which of the allowed figures join the menu bar by
// themselves while something unusual goes on. Each figure has a test for
// unusual, a milder one for normal again, and waiting times so it neither
// flickers in nor out. Main thread only; the time comes from the caller.
class MenuBarAuto {
public:
    // The live series the averaging function reads (the model's LiveKey).
    enum class Series { cpu, gpu, netIn, netOut };
    // The mean of a live series over the last `seconds`, or absent.
    using Average = std::function<std::optional<double>(Series series, double seconds)>;

    static constexpr std::size_t MaxShown = 2;

    // The figures to show now, in order of importance, at most two.
    std::vector<MenuBarMetric> update(const Snapshot& snapshot, const std::vector<MenuBarMetric>& allowed, Date now,
        const Average& average);

private:
    std::map<MenuBarMetric, Date> m_unusualSince;
    std::map<MenuBarMetric, Date> m_normalSince;
    std::map<MenuBarMetric, Date> m_shownAt;
    std::map<MenuBarMetric, Date> m_hiddenAt;
};

} // namespace tarnel
