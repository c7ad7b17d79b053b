#include "cloud/CloudError.h"
#include "cloud/CloudStore.h"
#include "support/KeyringSession.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
