/*
 * Feeds MenuBarAuto a snapshot, the allowed metrics, a time and an averaging function, and checks
 * which metrics it picks. The object remembers between calls since when a metric has been unusual
 * or calm, so within a test the calls build on each other and their times must go forward. The
 * expected values pin down the waiting times before a metric appears, leaves or may return, and
 * the order in which metrics compete for two places.
 */
#include "sampling/MenuBarAuto.h"

#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnel {
namespace {

using Series = MenuBarAuto::Series;
using M = MenuBarMetric;

Date t(double seconds) { return test::at(double(test::T0) + seconds); }

const std::vector<M> Everything { M::cpu, M::memory, M::gpu, M::network, M::temperature, M::gpuTemperature, M::battery,
    M::servers };

// Live means the test sets per series and window; unset means absent.
struct Means {
    // Keyed by series and window length in seconds. The lookup needs the exact window, so a mean
    // set for 60 s is not found when 20 s is asked for.
    std::map<std::pair<Series, double>, double> values;
    // The returned function holds a pointer to this object and reads the map at call time, so the
    // object must outlive it. A temporary Means passed to update is fine, as it lives until the
    // end of that full expression.
    MenuBarAuto::Average function() const
    {
        return [this](Series series, double seconds) -> std::optional<double> {
            auto found = values.find({ series, seconds });
            if (found == values.end())
                return std::nullopt;
            return found->second;
        };
    }
};

TEST(MenuBarAutoTest, ProcessorComesAtOnceAndGoesAfterCalmAndAPause)
{
    MenuBarAuto automatic;
    Means means;
    const Snapshot calm;
    means.values = { { { Series::cpu, 60 }, 0.9 }, { { Series::cpu, 20 }, 0.9 } };
    EXPECT_EQ(automatic.update(calm, { M::cpu }, t(0), means.function()), std::vector<M> { M::cpu });
    // Calm begins at 25 s with these means. The metric is still shown at 40 s and leaves at 45 s,
    // after 20 s of calm. It then stays away for 300 s however high the load is: 344 s is one
    // second too early, 345 s is enough.
    means.values = { { { Series::cpu, 60 }, 0.7 }, { { Series::cpu, 20 }, 0.5 } };
    EXPECT_EQ(automatic.update(calm, { M::cpu }, t(25), means.function()), std::vector<M> { M::cpu });
    EXPECT_EQ(automatic.update(calm, { M::cpu }, t(40), means.function()), std::vector<M> { M::cpu });
    EXPECT_EQ(automatic.update(calm, { M::cpu }, t(45), means.function()), std::vector<M> {});
    means.values = { { { Series::cpu, 60 }, 0.95 }, { { Series::cpu, 20 }, 0.95 } };
    EXPECT_EQ(automatic.update(calm, { M::cpu }, t(344), means.function()), std::vector<M> {});
    EXPECT_EQ(automatic.update(calm, { M::cpu }, t(345), means.function()), std::vector<M> { M::cpu });
    // Too few live points: the unusual test is false and absent counts as calm.
    MenuBarAuto fresh;
    EXPECT_EQ(fresh.update(calm, { M::cpu }, t(0), Means {}.function()), std::vector<M> {});
}

TEST(MenuBarAutoTest, MemoryNeedsAnUnbrokenMinuteOfPressure)
{
    MenuBarAuto automatic;
    Snapshot tight;
    tight.memory.pressure = MemoryPressure::warning;
    const Snapshot normal;
    const Means none;
    automatic.update(tight, { M::memory }, t(0), none.function());
    EXPECT_TRUE(automatic.update(tight, { M::memory }, t(59), none.function()).empty());
    // One normal reading at 60 s starts the count again. Pressure then runs from 61 s, so 120 s is
    // only 59 s into it and 121 s completes the minute.
    automatic.update(normal, { M::memory }, t(60), none.function());
    automatic.update(tight, { M::memory }, t(61), none.function());
    EXPECT_TRUE(automatic.update(tight, { M::memory }, t(120), none.function()).empty());
    EXPECT_EQ(automatic.update(tight, { M::memory }, t(121), none.function()), std::vector<M> { M::memory });
}

TEST(MenuBarAutoTest, BatteryHasItsOwnBandAndNoWaiting)
{
    struct Case {
        const char* name;
        bool present, onAC;
        double percent;
        std::optional<int64_t> minutes;
        bool shownAfter; // starting from shown
    };
    for (const Case& c : {
             Case { "15 % unplugged is unusual", true, false, 15, std::nullopt, true },
             Case { "18 % with 25 minutes stays as it was", true, false, 18, 25, true },
             Case { "21 % unplugged is normal again", true, false, 21, std::nullopt, false },
             Case { "plugged in is normal again", true, true, 10, 5, false },
         }) {
        SCOPED_TRACE(c.name);
        MenuBarAuto automatic;
        // Each case starts from a new object that already shows the battery, because the band
        // between unusual and normal can only be told from normal when something is there to keep.
        // With 18 % and 25 minutes left the battery stays, and 21 % takes it away on the next
        // update.
        Snapshot low;
        low.battery.present = true;
        low.battery.onAC = false;
        low.battery.percent = 10;
        ASSERT_EQ(automatic.update(low, { M::battery }, t(0), Means {}.function()), std::vector<M> { M::battery });
        Snapshot next;
        next.battery.present = c.present;
        next.battery.onAC = c.onAC;
        next.battery.percent = c.percent;
        next.battery.minutesRemaining = c.minutes;
        EXPECT_EQ(!automatic.update(next, { M::battery }, t(1), Means {}.function()).empty(), c.shownAfter);
    }
}

TEST(MenuBarAutoTest, NetworkUsesTheLargerDirection)
{
    MenuBarAuto automatic;
    Means means;
    means.values = { { { Series::netIn, 30 }, 9e6 } };
    const Snapshot s;
    EXPECT_EQ(automatic.update(s, { M::network }, t(0), means.function()), std::vector<M> { M::network });
    // This replaces the whole map, so the incoming direction has no mean any more and 1e6 outgoing
    // counts as calm. Calm runs from 10 s, and the metric leaves at 20 s, not yet at 19 s.
    means.values = { { { Series::netOut, 10 }, 1e6 } };
    EXPECT_EQ(automatic.update(s, { M::network }, t(10), means.function()), std::vector<M> { M::network });
    EXPECT_EQ(automatic.update(s, { M::network }, t(19), means.function()), std::vector<M> { M::network });
    EXPECT_EQ(automatic.update(s, { M::network }, t(20), means.function()), std::vector<M> {});
}

TEST(MenuBarAutoTest, AtMostTwoInOrderOfImportance)
{
    MenuBarAuto automatic;
    Snapshot s;
    s.memory.pressure = MemoryPressure::critical;
    s.battery.present = true;
    s.battery.onAC = false;
    s.battery.percent = 5;
    s.thermal = ThermalState::serious;
    Project server;
    server.processes.push_back(test::listening(1, { 3000 }));
    s.projects = { server };
    Means means;
    means.values = { { { Series::cpu, 60 }, 0.9 }, { { Series::cpu, 20 }, 0.9 } };
    // Battery, servers and cpu qualify at once, but only two fit, so cpu is cut. Memory and
    // temperature are still waiting; by 60 s both have qualified and push the first two out, which
    // shows that they rank higher.
    EXPECT_EQ(automatic.update(s, Everything, t(0), means.function()), (std::vector<M> { M::battery, M::servers }));
    EXPECT_EQ(automatic.update(s, Everything, t(60), means.function()), (std::vector<M> { M::memory, M::temperature }));
    // The battery is plugged in: cpu, shown all along, takes its place at once.
    s.battery.onAC = true;
    s.thermal = ThermalState::nominal;
    s.projects.clear();
    EXPECT_EQ(automatic.update(s, Everything, t(61), means.function()), (std::vector<M> { M::memory, M::temperature }));
    // The thermal state turned nominal at 61 s, so temperature holds its place until 60 s of calm
    // have passed at 121 s. Only then is there room for cpu.
    EXPECT_EQ(automatic.update(s, Everything, t(121), means.function()), (std::vector<M> { M::memory, M::cpu }));

    // gpuTemperature is never looked at while temperature is allowed.
    MenuBarAuto heat;
    Snapshot hot;
    hot.thermal = ThermalState::critical;
    heat.update(hot, { M::temperature, M::gpuTemperature }, t(0), means.function());
    EXPECT_EQ(heat.update(hot, { M::temperature, M::gpuTemperature }, t(30), means.function()),
        std::vector<M> { M::temperature });
    // A metric that is no longer allowed goes at once, although the machine is still just as hot.
    EXPECT_TRUE(heat.update(hot, {}, t(31), means.function()).empty());
}

} // namespace
} // namespace tarnel
