#include "platform/SystemBus.h"

#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>


using namespace tarnel;

namespace {

// A private bus with a stand-in for logind, BlueZ and UPower on it, started
// and stopped by the test.
class FakeSystemBus : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
            GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
        startBus();
    }

    void startBus()
    {
        std::string socket = (m_dir / "bus").string();
        m_address = "unix:path=" + socket;
        m_daemon = test::spawnQuiet({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_address });
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_fake = test::spawnQuiet({ "/usr/bin/python3", TARNEL_FIXTURES "/readers/fake-system-bus.py", m_address });
        // Ready once the last name it takes answers.
        for (int i = 0; i < 600 && !systembus::readUPowerEstimate(m_address); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    void TearDown() override { stopBus(); }

    void stopBus()
    {
        for (pid_t pid : { m_fake, m_daemon })
            test::stopChild(pid);
        m_fake = m_daemon = -1;
        std::filesystem::remove(m_dir / "bus");
    }

    test::TempDir m_dir;
    std::string m_address;
    pid_t m_daemon = -1;
    pid_t m_fake = -1;
};

} // namespace

TEST_F(FakeSystemBus, ReadsInhibitorsBatteriesAndEstimates)
{
    auto inhibitors = systembus::listInhibitors(m_address);
    ASSERT_TRUE(inhibitors);
    ASSERT_EQ(inhibitors->size(), 3u);
    EXPECT_EQ((*inhibitors)[0].what, "sleep");
    EXPECT_EQ((*inhibitors)[0].why, "Installing updates");
    EXPECT_EQ((*inhibitors)[0].pid, 812u);
    EXPECT_EQ((*inhibitors)[1].uid, 1000u);
    EXPECT_EQ((*inhibitors)[2].mode, "delay");

    auto devices = systembus::listBluezBatteries(m_address);
    ASSERT_TRUE(devices);
    // Devices without a battery and the adapter are not listed; one that is
    // not connected is, with its state.
    ASSERT_EQ(devices->size(), 3u);
    EXPECT_EQ((*devices)[0].name, "Mouse"); // the alias wins over the name
    EXPECT_EQ((*devices)[0].icon, "input-mouse");
    EXPECT_TRUE((*devices)[0].connected);
    EXPECT_EQ((*devices)[0].percent, 76);
    EXPECT_FALSE((*devices)[1].connected);
    EXPECT_EQ((*devices)[2].name, "Earbuds"); // Battery1 listed before Device1
    EXPECT_EQ((*devices)[2].percent, 40);

    auto desktop = systembus::listDesktopInhibitors(m_address);
    ASSERT_TRUE(desktop);
    ASSERT_EQ(desktop->size(), 3u); // the fourth path has gone away
    EXPECT_EQ((*desktop)[0].appId, "org.gnome.Totem");
    EXPECT_EQ((*desktop)[0].reason, "Playing a video");
    EXPECT_EQ((*desktop)[0].flags, 8u);
    EXPECT_EQ((*desktop)[0].pid, 4242u);
    EXPECT_EQ((*desktop)[1].pid, 0u); // not a registered client
    EXPECT_EQ((*desktop)[2].flags, 1u);

    auto estimate = systembus::readUPowerEstimate(m_address);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->timeToEmpty, 5400);
    EXPECT_EQ(estimate->timeToFull, 0);
}

// The inhibitor lists keep their connection between readings; a bus that
// went away and came back at the same address is reached on a new one.
TEST_F(FakeSystemBus, InhibitorsAreReadAgainFromABusThatRestarted)
{
    ASSERT_TRUE(systembus::listInhibitors(m_address));
    ASSERT_TRUE(systembus::listDesktopInhibitors(m_address));
    stopBus();
    EXPECT_FALSE(systembus::listInhibitors(m_address));
    startBus();
    auto inhibitors = systembus::listInhibitors(m_address);
    ASSERT_TRUE(inhibitors);
    EXPECT_EQ(inhibitors->size(), 3u);
    auto desktop = systembus::listDesktopInhibitors(m_address);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->size(), 3u);
}

TEST(SystemBus, NoBusAnswersNothing)
{
    EXPECT_FALSE(systembus::listInhibitors("unix:path=/nonexistent/socket"));
    EXPECT_FALSE(systembus::listBluezBatteries("unix:path=/nonexistent/socket"));
    EXPECT_FALSE(systembus::readUPowerEstimate("unix:path=/nonexistent/socket"));
    EXPECT_FALSE(systembus::listDesktopInhibitors("unix:path=/nonexistent/socket"));
    EXPECT_FALSE(systembus::listInhibitors("not an address"));
}
