/*
 * Checks the snapshot model without sampling a live system, apart from the core count and memory
 * size that the placeholder takes from sysconf. The first tests cover the placeholder, the strain
 * level worked out from processor, memory pressure and heat, and the conversion of stored integers
 * to enums. The rest build small disk, Bluetooth, process and sleep blocker values by hand and
 * check the figures derived from them. The tests share no state and can run in any order.
 */
#include "model/Snapshot.h"

#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnel;
using namespace std::chrono_literals;

TEST(Snapshot, PlaceholderHoldsTheEmptyValues)
{
    // The placeholder stamps itself with the current time, so its date can only be pinned between
    // two clock readings taken around the call.
    const Date before = currentDate();
    const Snapshot s = Snapshot::placeholder();
    const Date after = currentDate();
    EXPECT_GE(s.date, before);
    EXPECT_LE(s.date, after);
    EXPECT_EQ(s.cpu.logicalCores, ::sysconf(_SC_NPROCESSORS_ONLN));
    // Each factor is widened before multiplying, because the product of pages and page size can
    // overflow a 32-bit long.
    EXPECT_EQ(s.memory.total, uint64_t(::sysconf(_SC_PHYS_PAGES)) * uint64_t(::sysconf(_SC_PAGESIZE)));
    EXPECT_GT(s.memory.total, 0u);
    EXPECT_TRUE(s.cpu.perCore.empty());
    // With both dates equal, an uptime worked out as date minus bootDate is zero.
    EXPECT_EQ(s.cpu.bootDate, s.date);
    EXPECT_EQ(s.memory.pressure, MemoryPressure::normal);
    EXPECT_EQ(s.network.interfaceName, "\u2014");
    EXPECT_EQ(s.network.interfaceBSD, "");
    EXPECT_FALSE(s.battery.present);
    EXPECT_TRUE(s.battery.onAC);
    EXPECT_TRUE(s.battery.chargeCapable);
    EXPECT_FALSE(s.battery.isCharging || s.battery.fullyCharged || s.battery.needsService
        || s.battery.chargingSlowly || s.battery.temperaturePause);
    EXPECT_FALSE(s.battery.minutesRemaining || s.battery.health || s.battery.charger || s.battery.powerDraw);
    EXPECT_FALSE(s.sensors.cpuTemperature || s.sensors.systemPower);
    EXPECT_EQ(s.containers.message, std::optional<std::string>("Checking Docker\u2026"));
    EXPECT_EQ(s.containers.message->size(), 15u + 3u); // 15 ASCII characters and the ellipsis
    EXPECT_FALSE(s.containers.sampledAt);
    EXPECT_TRUE(s.containers.containers.empty());
    EXPECT_EQ(s.thermal, ThermalState::nominal);
    EXPECT_TRUE(s.appsFresh);
    EXPECT_FALSE(s.quality);
    EXPECT_TRUE(s.ports.empty() && s.apps.empty() && s.projects.empty() && s.sleepBlockers.empty());
    EXPECT_FALSE(s.gpu.utilization || s.gpu.memoryInUse);
}

TEST(Snapshot, StrainLevelRulesInOrder)
{
    struct Case {
        const char* name;
        double user, system;
        MemoryPressure pressure;
        ThermalState thermal;
        HealthLevel expected;
    };
    using P = MemoryPressure;
    using T = ThermalState;
    using L = HealthLevel;
    // User and system are added before the limits apply: 0.5 + 0.46 = 0.96 is above 0.95 and gives
    // warning, while 0.95 alone is only above 0.85 and gives notice. The order of the rules shows
    // where two apply: warning pressure with critical heat stays at notice, although critical heat
    // alone gives warning, and 0.9 + 0.09 = 0.99 gives warning although warning pressure alone
    // would give notice.
    const Case cases[] = {
        { "busy processor", 0.5, 0.46, P::normal, T::nominal, L::warning },
        { "0.95 is not above 0.95", 0.95, 0, P::normal, T::nominal, L::notice },
        { "0.85 is not above 0.85", 0.85, 0, P::normal, T::nominal, L::good },
        { "pressure warning wins over thermal critical", 0.1, 0, P::warning, T::critical, L::notice },
        { "thermal critical alone", 0.1, 0.1, P::normal, T::critical, L::warning },
        { "thermal serious", 0.1, 0.1, P::normal, T::serious, L::notice },
        { "thermal fair", 0.1, 0.1, P::normal, T::fair, L::good },
        { "critical pressure, idle processor", 0, 0, P::critical, T::nominal, L::warning },
        { "busy processor with warning pressure", 0.9, 0.09, P::warning, T::nominal, L::warning },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh snapshot for each row keeps one row's values out of the next; only these four
        // inputs differ between rows.
        Snapshot s;
        s.cpu.user = c.user;
        s.cpu.system = c.system;
        s.memory.pressure = c.pressure;
        s.thermal = c.thermal;
        EXPECT_EQ(s.strainLevel(), c.expected);
    }
}

TEST(Snapshot, IntegerChoicesAcceptOnlyTheirValues)
{
    EXPECT_EQ(memoryPressureFromValue(4), MemoryPressure::critical);
    EXPECT_EQ(memoryPressureValue(MemoryPressure::critical), 4);
    EXPECT_EQ(memoryPressureFromValue(1), MemoryPressure::normal);
    EXPECT_EQ(memoryPressureFromValue(2), MemoryPressure::warning);
    // The accepted values are 1, 2 and 4, so 3 lies inside the range and must still be refused,
    // not rounded to a neighbour.
    EXPECT_EQ(memoryPressureFromValue(3), std::nullopt);
    EXPECT_EQ(memoryPressureFromValue(0), std::nullopt);
    EXPECT_EQ(healthLevelFromValue(2), HealthLevel::warning);
    EXPECT_EQ(healthLevelFromValue(3), std::nullopt);
    EXPECT_EQ(healthLevelFromValue(-1), std::nullopt);
    // The levels are ordered by severity, so code may compare them with less-than.
    EXPECT_LT(HealthLevel::good, HealthLevel::notice);
}

TEST(DiskStats, RootVolumeIsTheFirstRootElseTheFirst)
{
    const VolumeInfo a { "A", "/a", 1, 1, 1, false };
    const VolumeInfo b { "B", "/", 2, 2, 2, true };
    const VolumeInfo c { "C", "/c", 3, 3, 3, true };
    // Both b and c carry the true flag, so the earlier one wins, even though a stands ahead of
    // them. With no flag set the first volume is taken, and an empty list gives no volume at all.
    const DiskStats withRoots { 0, 0, { a, b, c } };
    const DiskStats withoutRoot { 0, 0, { a, { "B", "/b", 2, 2, 2, false } } };
    EXPECT_EQ(withRoots.rootVolume(), b);
    EXPECT_EQ(withoutRoot.rootVolume(), a);
    EXPECT_EQ(DiskStats().rootVolume(), std::nullopt);
}

TEST(BluetoothBattery, LowestPercentSkipsTheCase)
{
    using Level = BluetoothBattery::Level;
    struct Case {
        const char* name;
        std::vector<Level> levels;
        int64_t expected;
    };
    // The case is left out only when something else has a level: 80, 35 and a case at 10 give 35,
    // but a case alone at 60 gives 60. The label must match "Case" exactly, so "case" at 5 counts.
    // No levels gives 0, which a caller can't tell from a battery that is really empty.
    const Case cases[] = {
        { "earphones", { { "Left", 80 }, { "Right", 35 }, { "Case", 10 } }, 35 },
        { "case alone", { { "Case", 60 } }, 60 },
        { "zero counts", { { "Main", 0 }, { "Case", 90 } }, 0 },
        { "no levels", {}, 0 },
        { "lower-case case is ordinary", { { "case", 5 }, { "Main", 50 } }, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((BluetoothBattery { "Buds", "Headphones", c.levels }.lowestPercent()), c.expected);
    }
}

TEST(AppUsage, AddSumsFiguresAndCollectsHosts)
{
    AppUsage app;
    ProcessUsage first;
    first.pid = 1;
    first.cpu = 0.5;
    first.memory = 100;
    first.powerEstimated = true;
    first.netIn = 10;
    first.host = "/usr/share/applications/code.desktop";
    // Copying keeps the same host, memory and netIn, so the sums double while the host must be
    // collected just once.
    ProcessUsage second = first;
    second.pid = 2;
    second.cpu = 1.25;
    second.powerEstimated = false;
    // Has a pid and otherwise default values: it joins the process list but adds nothing to the
    // sums or hosts.
    ProcessUsage third;
    third.pid = 3;
    app.add(first);
    app.add(second);
    app.add(third);
    EXPECT_DOUBLE_EQ(app.cpu, 1.75);
    EXPECT_EQ(app.memory, 200u);
    EXPECT_DOUBLE_EQ(app.netIn, 20);
    // One estimated process marks the whole app as estimated; adding the second, which is not,
    // doesn't clear it.
    EXPECT_TRUE(app.powerEstimated);
    EXPECT_EQ(app.hosts.size(), 1u);
    ASSERT_EQ(app.processes.size(), 3u);
    EXPECT_EQ(app.processes[2].pid, 3);
    // Adding processes does not choose a main one.
    EXPECT_FALSE(app.mainPID);
}

TEST(ProcessUsage, EqualityCoversEveryField)
{
    ProcessUsage a;
    a.pid = 7;
    ProcessUsage b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ProcessUsage>()(a), std::hash<ProcessUsage>()(b));
    // The pid still matches, so this fails if equality ever goes by pid alone.
    b.netIn = 1;
    EXPECT_NE(a, b);
}

TEST(SleepBlocker, IdJoinsPidAndAssertion)
{
    SleepBlocker blocker;
    blocker.pid = 812;
    blocker.assertionID = 4242;
    EXPECT_EQ(blocker.id(), "812:4242");
}
