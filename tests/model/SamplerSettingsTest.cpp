/*
 * Pins the values that a default-constructed SamplerSettings carries, so a changed default fails
 * here. The core count is compared with what sysconf reports rather than a fixed number, which
 * lets the test hold on machines of different sizes.
 */
#include "model/SamplerSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnel;

TEST(SamplerSettings, DefaultsAreTheBuiltInRules)
{
    const SamplerSettings settings;
    const AlertSettings& alerts = settings.alerts;
    EXPECT_TRUE(alerts.enabled && alerts.notify && alerts.cpuEnabled && alerts.memoryEnabled && alerts.diskEnabled
        && alerts.networkEnabled && alerts.diskFullEnabled && alerts.serverLeakEnabled);
    EXPECT_DOUBLE_EQ(alerts.cpuThreshold, 0.8);
    EXPECT_EQ(alerts.cpuMinutes, 10);
    EXPECT_DOUBLE_EQ(alerts.memoryGrowthGB, 1.0);
    EXPECT_DOUBLE_EQ(alerts.diskGB, 2.0);
    EXPECT_DOUBLE_EQ(alerts.networkGB, 2.0);
    EXPECT_TRUE(alerts.muted.empty() && alerts.snoozedServers.empty());
    EXPECT_FALSE(alerts.cpuPerCore);
    EXPECT_EQ(alerts.coreCount, ::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_FALSE(settings.containersVisible);

    const auto& names = defaultProtectedProcesses();
    // Order matters too: the names are copied in iteration order and compared with a sorted list.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
        (std::vector<std::string> { "mariadbd", "mongod", "mysql", "mysqld", "mysqld_safe", "postgres", "postmaster",
            "redis-server" }));
    // The upper bound is inclusive, and 49152 is where the dynamic ports begin.
    EXPECT_TRUE(settings.projects.portRange.contains(49151));
    EXPECT_FALSE(settings.projects.portRange.contains(49152));
}
