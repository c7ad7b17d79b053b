/*
 * Runs measuredComputerPower over a table of snapshots and checks both of its results: the whole
 * computer's power and the apps' sum.
 */
#include "model/ComputerPower.h"

#include "model/Snapshot.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// A power of 0 with estimated false stands for an app without a reading; with estimated true the
// same 0 is a real figure.
AppUsage app(double power, bool estimated = false)
{
    AppUsage usage;
    usage.power = power;
    usage.powerEstimated = estimated;
    return usage;
}

} // namespace

TEST(MeasuredComputerPower, MachineFigureElseMeasuredAppsElseNothing)
{
    struct Case {
        const char* what;
        std::optional<double> system;
        std::vector<AppUsage> apps;
        std::optional<double> computer;
        std::optional<double> apps_;
    } cases[] = {
        { "nothing at all", std::nullopt, {}, std::nullopt, std::nullopt },
        { "apps that report no power", std::nullopt, { app(0), app(0) }, std::nullopt, std::nullopt },
        { "an estimate of zero still counts", std::nullopt, { app(0, true) }, 0.0, 0.0 },
        { "the apps add up", std::nullopt, { app(2.5), app(0), app(1.25) }, 3.75, 3.75 },
        { "the machine's figure wins", 20.0, { app(2.5) }, 20.0, 2.5 },
        { "the machine's figure alone", 7.5, { app(0) }, 7.5, std::nullopt },
    };
    for (const Case& c : cases) {
        Snapshot snapshot;
        snapshot.sensors.systemPower = c.system;
        snapshot.apps = c.apps;
        // Both results come from one call because they can differ: with a system figure of 20 and
        // one app at 2.5, computer is 20 and apps stays 2.5.
        const MeasuredPower power = measuredComputerPower(snapshot);
        EXPECT_EQ(power.computer, c.computer) << c.what;
        EXPECT_EQ(power.apps, c.apps_) << c.what;
    }
}
