#pragma once

#include "base/Signal.h"
#include "model/Date.h"
#include "sampling/HistoryStore.h"
#include "sampling/SeriesPoint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnel {

class SerialQueue;

// The usual battery use of this computer, derived from the history: how many
// percent per hour the battery loses while discharging, at what power, from
// how much evidence, plus the levels of the last six hours. Published fields
// change on the main thread only, and only when they really change.
class BatteryHistory {
public:
    struct Usual {
        double percentPerHour = 0;   // points of charge lost per hour of discharge
        std::optional<double> watts; // mean power over the measured discharge
        double hours = 0;            // hours of qualifying discharge
        int64_t days = 0;            // the window: 14 or 30

        friend bool operator==(const Usual&, const Usual&) = default;
    };
    // systemSeries of the history store.
    using SeriesSource = std::function<std::vector<SeriesPoint>(HistoryStore::Column, Date from, Date to, int64_t count)>;
    using Result = std::pair<std::optional<Usual>, std::vector<double>>;

    static BatteryHistory& shared();

    BatteryHistory(SeriesSource source, std::function<Date()> clock);
    ~BatteryHistory();
    BatteryHistory(const BatteryHistory&) = delete;
    BatteryHistory& operator=(const BatteryHistory&) = delete;

    // Main thread: starts a refresh in the background unless one runs or the
    // last one finished 300 s ago or less; returns at once.
    void refresh();
    bool refreshing() const { return m_refreshing; }

    const std::optional<Usual>& usual() const { return m_usual; }
    const std::vector<double>& recentLevels() const { return m_recentLevels; }
    Signal<> usualChanged;
    Signal<> recentLevelsChanged;

    // One refresh's computation; runs off the main thread.
    static Result analyse(const SeriesSource& source, Date now);
    // The discharge analysis over level and power points in `bucket`-second buckets.
    static std::optional<Usual> usualDrain(
        const std::vector<SeriesPoint>& levels, const std::vector<SeriesPoint>& power, double bucket, int64_t days);
    // Publishes a result (main thread).
    void apply(std::optional<Usual> usual, std::vector<double> levels);

private:
    SeriesSource m_source;
    std::function<Date()> m_clock;
    std::optional<Usual> m_usual;
    std::vector<double> m_recentLevels;
    Date m_lastRefresh = Date::min();
    bool m_refreshing = false;
    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tarnel
