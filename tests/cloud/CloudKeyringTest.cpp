#include "cloud/CloudError.h"
#include "cloud/CloudStore.h"
#include "platform/SystemBus.h"
#include "support/KeyringSession.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

using namespace tarnel;

// Every test of the real keyring needs the private Secret Service.
class RealKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::KeyringSession::shared().running())
            GTEST_SKIP() << test::KeyringSession::shared().skipReason();
    }
};

TEST_F(RealKeyring, KeepsCredentialsAndTokensPerItem)
{
    const CloudStore store = CloudStore::keyring();
    store.saveCredentials(CloudService::dropbox, { "first", "" });
    store.saveCredentials(CloudService::dropbox, { "second", "s" });
    EXPECT_EQ(store.credentials(CloudService::dropbox), (CloudCredentials { "second", "s" }));
    EXPECT_FALSE(store.credentials(CloudService::box));

    const CloudToken one { "a1", "r1", 1.0e9 };
    const CloudToken two { "a2", std::nullopt, std::nullopt };
    store.saveToken(one, "box:1");
    store.saveToken(two, "box:2");
    store.saveToken(two, "box:");
    EXPECT_EQ(store.token("box:1"), one);
    EXPECT_EQ(store.token("box:2"), two);
    EXPECT_EQ(store.load("token:box:"), R"({"accessToken":"a2"})");
    store.saveToken(std::nullopt, "box:2");
    EXPECT_FALSE(store.token("box:2"));
    EXPECT_EQ(store.token("box:1"), one);
    // Deleting what is not there is no error.
    EXPECT_NO_THROW(store.saveToken(std::nullopt, "box:none"));
}

TEST_F(RealKeyring, DataThatIsNotTheRecordReadsAsNone)
{
    const CloudStore store = CloudStore::keyring();
    store.save("token:dropbox:bad", "not json");
    EXPECT_FALSE(store.token("dropbox:bad"));
    store.save("credentials:googleDrive", R"({"clientID":"only id"})");
    EXPECT_FALSE(store.credentials(CloudService::googleDrive));
    store.remove("credentials:googleDrive");
}

TEST(NoKeyring, WithoutASecretServiceTheStoreIsUnavailable)
{
    // In a fresh process, so that no earlier bus connection is reused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnel-test-bus", 1);
            ::unsetenv("DISPLAY");
            int code = 2;
            try {
                CloudStore::keyring().credentials(CloudService::box);
            } catch (const CloudError& error) {
                code = error == CloudError::keyringUnavailable() ? 0 : 3;
            }
            try {
                CloudStore::keyring().saveToken(CloudToken { "a", {}, {} }, "box:1");
                code = 4;
            } catch (const CloudError&) {
            }
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// A keyring service that holds its name but will not serve (a locked keyring, a closed
// password prompt) is not told to the user as a missing one.
TEST(NoKeyring, AServiceThatWillNotServeIsNotCalledMissing)
{
    // The death test's child runs this test again from the start: it uses the parent's bus,
    // for what it started itself would outlive it and hold its output open.
    constexpr const char* Given = "TARNEL_TEST_REFUSING_KEYRING_BUS";
    const char* given = std::getenv(Given);
    // Only the parent has a folder: the child ends with std::exit, which would leave its own behind.
    std::optional<test::TempDir> dir;
    std::string address = given ? given : "";
    pid_t bus = -1, standIn = -1;
    if (!given) {
        dir.emplace();
        bus = test::spawnPrivateBus(*dir / "bus", address);
        if (bus <= 0)
            GTEST_SKIP() << "no dbus-daemon";
        // Holds the Secret Service's name and answers every call with an error.
        standIn = test::spawnQuiet({ "/usr/bin/python3", "-c",
            "import sys, dbus, dbus.service, dbus.mainloop.glib\n"
            "from gi.repository import GLib\n"
            "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
            "bus = dbus.bus.BusConnection(sys.argv[1])\n"
            "name = dbus.service.BusName('org.freedesktop.secrets', bus)\n"
            "GLib.MainLoop().run()\n",
            address });
    }
    bool held = false;
    for (int i = 0; i < 300 && !held; ++i) {
        held = systembus::sessionNameHasOwner("org.freedesktop.secrets", address).value_or(false);
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!held) {
        test::stopChild(standIn);
        test::stopChild(bus);
        GTEST_SKIP() << "python3's dbus module could not hold the name";
    }
    ::setenv(Given, address.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            int code = 2;
            try {
                CloudStore::keyring().saveCredentials(CloudService::box, { "id", "secret" });
            } catch (const CloudError& error) {
                code = error == CloudError::keyringRefused() ? 0 : 3;
            }
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
    if (!given) {
        ::unsetenv(Given);
        test::stopChild(standIn);
        test::stopChild(bus);
    }
}
