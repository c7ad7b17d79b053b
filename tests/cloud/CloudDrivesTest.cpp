/*
 * Runs CloudDrives against a loopback server that answers as Dropbox, with memory in place of the
 * keyring and a function in place of the browser. A test makes a call on the main thread and then
 * pumps the main loop until the message, account list or scan state it expects shows up, because
 * outcomes arrive through that loop. Credentials and faults are put in place before the call under
 * test. DrivesFixture keeps the stored items and the defaults across start(), which lets a test
 * see what a new model reads back.
 */
#include "FakeCloudServer.h"

#include "base/MainThread.h"
#include "cloud/CloudDrives.h"
#include "cloud/CloudError.h"
#include "cloud/CloudOAuth.h"
#include "projects/UrlText.h"
#include "platform/UserDefaults.h"
#include "storage/StorageModel.h"
#include "support/MemoryCloudStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;
using namespace std::chrono_literals;

namespace {

// Work posted to the main loop runs only while the loop is pumped, so state changed by such work
// stays put between two waits. The default limit of 20 seconds is shorter than the fixture's
// 60-second sign-in limit: a stuck sign-in fails the wait before it can time out by itself.
bool pumpCloudUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s)
{
    return RunLoop::main().runUntil(done, timeout);
}

// Dropbox as far as the model needs it: the code exchange, renewals, the account and a small listing.
struct DriveService {
    // Declared before the server, whose handler counts here: members are destroyed in reverse
    // order, so the counter outlives the server.
    std::atomic<int> renewals { 0 };
    FakeCloudServer server { [this](const FakeCloudServer::Request& request) { return answer(request); } };

    FakeCloudServer::Response answer(const FakeCloudServer::Request& request)
    {
        const std::string path = request.path();
        if (path == "/oauth2/token") {
            const auto form = decodedForm(request.body);
            // The two grants answer with different tokens, so the stored one tells whether it came
            // from a sign-in (A1) or from a renewal (A2).
            if (form.at("grant_type") == "refresh_token") {
                ++renewals;
                return jsonResponse(R"({"access_token":"A2","refresh_token":"R2","expires_in":3600})");
            }
            return jsonResponse(R"({"access_token":"A1","refresh_token":"R1","expires_in":3600})");
        }
        if (path == "/2/users/get_current_account")
            return jsonResponse(R"({"account_id":"dbid:1","email":"ann@example.com"})");
        if (path == "/2/users/get_space_usage")
            return jsonResponse(R"({"used":5,"allocation":{"allocated":100}})");
        if (path == "/2/files/list_folder")
            return jsonResponse(R"({"entries":[{".tag":"file","name":"a.txt","path_lower":"/a.txt","id":"id:1","size":3}],
                "cursor":"c","has_more":false})");
        return jsonResponse("{}", 404);
    }
};

struct DrivesFixture {
    TempDir dir;
    UserDefaults defaults { dir.path() / "defaults.json" };
    std::shared_ptr<MemoryCloudItems> items = std::make_shared<MemoryCloudItems>();
    DriveService service;
    // When this is off, the fake browser takes the address and does not come back, which leaves
    // the sign-in waiting. Set it before connectCloud, since the sign-in's worker reads it.
    std::atomic<bool> followRedirect { true };
    // The last sign-in's way to tell that no browser opened its page, set on the sign-in's worker.
    std::mutex openedLock;
    std::function<void()> notOpened;
    // Returns a copy made under the lock, so the caller can run it without holding the lock and
    // still has it when a later sign-in replaces the member.
    std::function<void()> lastNotOpened()
    {
        std::lock_guard lock(openedLock);
        return notOpened;
    }
    std::unique_ptr<StorageModel> storage;
    std::unique_ptr<CloudDrives> drives;

    DrivesFixture() { start(); }
    void start()
    {
        // The old drives go first because they were given the storage model that is replaced
        // below. The items and the defaults stay, so a second call acts like a restart of the
        // program with its saved state.
        drives.reset();
        StorageModel::Options options;
        options.home = dir.path().string();
        storage = std::make_unique<StorageModel>(options, StorageModel::Services {});
        CloudDrives::Services services;
        services.store = memoryCloudStore(items);
        services.http = std::make_shared<CloudHTTP>(loopbackCloudClient());
        services.endpoints = CloudEndpoints::allAt(service.server.base());
        // Port 0 lets the system pick a free one; the fake browser therefore takes the address
        // from `redirect_uri`.
        services.redirectPort = 0;
        services.signInTimeout = 60;
        services.openInBrowser = [this](const std::string& url, std::function<void()> told) {
            {
                // The lock ends with this block, before the redirect is sent, so the main thread
                // can read the callback during that exchange.
                std::lock_guard lock(openedLock);
                notOpened = std::move(told);
            }
            // A test waiting on the main loop for the page to be asked for wakes now, not at its time-out.
            postToMain([] {});
            if (!followRedirect)
                return;
            // Plays the user's consent: a code goes to the address the sign-in named, together
            // with the state it sent. The state comes out of the query decoded and has to be
            // encoded again for the new one.
            const auto query = decodedForm(url.substr(url.find('?') + 1));
            const std::string redirect = query.at("redirect_uri");
            loopbackCloudClient().send(cloudGet(redirect + "?code=C&state=" + percentEncoded(query.at("state"))), {});
        };
        drives = std::make_unique<CloudDrives>(*storage, &defaults, std::move(services));
    }
    CloudStore store() const { return memoryCloudStore(items); }
    void connect(CloudService service)
    {
        // The wait also ends when the sign-in is refused, so callers check the message or the
        // accounts for the outcome.
        drives->connectCloud(service);
        EXPECT_TRUE(pumpCloudUntil([&] { return !drives->cloudConnecting(); }));
    }
};

} // namespace

TEST(CloudDrives, ConnectingNeedsCompleteCredentials)
{
    DrivesFixture f;
    f.connect(CloudService::dropbox);
    EXPECT_EQ(f.drives->cloudMessage(), "Dropbox isn't set up. Enter its client ID in cloud settings.");
    // A secret of one space counts as missing for Google Drive, while Dropbox signs in with an
    // empty one in the next test.
    f.store().saveCredentials(CloudService::googleDrive, { "id", " " });
    f.connect(CloudService::googleDrive);
    EXPECT_EQ(f.drives->cloudMessage(), "Google Drive isn't set up. Enter its client ID in cloud settings.");
    EXPECT_TRUE(f.drives->cloudAccounts().empty());
    EXPECT_EQ(f.service.server.requestCount(), 0u);
}

TEST(CloudDrives, ASignInAddsTheAccountAndKeepsItsToken)
{
    DrivesFixture f;
    f.store().saveCredentials(CloudService::dropbox, { "id", "" });
    f.connect(CloudService::dropbox);
    EXPECT_EQ(f.drives->cloudMessage(), "Connected Dropbox as ann@example.com.");
    ASSERT_EQ(f.drives->cloudAccounts().size(), 1u);
    const CloudAccount account = f.drives->cloudAccounts()[0];
    // The service's name and the provider's own id, joined by a colon; that id may hold a colon
    // too. The token is stored under this key.
    EXPECT_EQ(account.id(), "dropbox:dbid:1");
    EXPECT_EQ(f.store().token("dropbox:dbid:1")->accessToken, "A1");
    const auto saved = f.defaults.object("storageCloudAccounts");
    ASSERT_TRUE(saved);
    EXPECT_EQ(decodeAccountList(*saved).accounts, f.drives->cloudAccounts());

    // Connecting the same account again replaces it; a new model reads the list back.
    f.connect(CloudService::dropbox);
    EXPECT_EQ(f.drives->cloudAccounts().size(), 1u);
    f.start();
    EXPECT_EQ(f.drives->cloudAccounts(), std::vector<CloudAccount> { account });

    // Disconnecting forgets the account and its token, not the app's credentials.
    f.drives->disconnectCloud(account);
    EXPECT_TRUE(pumpCloudUntil([&] { return f.drives->cloudAccounts().empty(); }));
    EXPECT_EQ(f.drives->cloudMessage(), "Disconnected ann@example.com. Tarnel no longer has access; you can also revoke it "
                                        "in your Dropbox account settings.");
    EXPECT_FALSE(f.store().token("dropbox:dbid:1"));
    EXPECT_TRUE(f.store().credentials(CloudService::dropbox));
    // The key stays in the defaults with an empty list; it is not removed.
    EXPECT_EQ(decodeAccountList(*f.defaults.object("storageCloudAccounts")).accounts.size(), 0u);
}

TEST(CloudDrives, ATokenTheKeyringRefusesAddsNoAccount)
{
    DrivesFixture f;
    f.store().saveCredentials(CloudService::dropbox, { "id", "" });
    // Set after the credentials are saved, since that save writes to the same items.
    f.items->refuseWrites = true;
    f.connect(CloudService::dropbox);
    EXPECT_TRUE(f.drives->cloudAccounts().empty());
    ASSERT_TRUE(f.drives->cloudMessage());
    EXPECT_NE(f.drives->cloudMessage()->find("no account was added"), std::string::npos);
    EXPECT_FALSE(f.defaults.object("storageCloudAccounts"));
}

TEST(CloudDrives, SettingsTheKeyringRefusedAreSaidUntilASaveGoesThrough)
{
    DrivesFixture f;
    f.store().saveCredentials(CloudService::dropbox, { "kept", "" });
    f.items->refuseWrites = true;
    f.drives->saveCredentials({ { CloudService::box, { "id", "s" } } });
    ASSERT_TRUE(pumpCloudUntil([&] { return f.drives->cloudMessage().has_value(); }));
    EXPECT_TRUE(f.drives->cloudMessage()->starts_with("Cloud settings couldn't be saved."));
    // Saved on the next try (the keyring unlocked): the old failure is not left standing.
    f.items->refuseWrites = false;
    f.drives->saveCredentials({ { CloudService::box, { "id", "s" } } });
    EXPECT_TRUE(pumpCloudUntil([&] { return !f.drives->cloudMessage(); }));
    EXPECT_EQ(f.store().credentials(CloudService::box), (CloudCredentials { "id", "s" }));
    // A service the save was not given is left as stored.
    EXPECT_EQ(f.store().credentials(CloudService::dropbox), (CloudCredentials { "kept", "" }));
}

// Each keyring call may put up its password prompt: one that would not open is asked once.
TEST(CloudDrives, AKeyringThatWillNotOpenIsAskedOnce)
{
    DrivesFixture f;
    f.items->unavailable = true;
    // Being optional, it tells a callback that has not run yet from an answer in which nothing is
    // set up. Here the answer lists the full set of services, with false for each.
    std::optional<std::map<CloudService, bool>> setUp;
    f.drives->loadSetUpServices([&](std::map<CloudService, bool> found) { setUp = found; });
    ASSERT_TRUE(pumpCloudUntil([&] { return setUp.has_value(); }));
    EXPECT_EQ(setUp->size(), AllCloudServices.size());
    EXPECT_EQ(std::count_if(setUp->begin(), setUp->end(), [](const auto& entry) { return entry.second; }), 0);
    EXPECT_EQ(f.items->asked, 1);

    f.items->asked = 0;
    // Two services are given in one save, but after the first failure the second is not tried.
    f.drives->saveCredentials({ { CloudService::dropbox, { "a", "" } }, { CloudService::box, { "b", "s" } } });
    ASSERT_TRUE(pumpCloudUntil([&] { return f.drives->cloudMessage().has_value(); }));
    EXPECT_EQ(f.items->asked, 1);
}

TEST(CloudDrives, CancelEndsASignInPromptly)
{
    DrivesFixture f;
    f.followRedirect = false;
    f.store().saveCredentials(CloudService::dropbox, { "id", "" });
    f.drives->connectCloud(CloudService::dropbox);
    EXPECT_EQ(f.drives->cloudConnecting(), CloudService::dropbox);
    // A second sign-in is not started meanwhile.
    f.drives->connectCloud(CloudService::box);
    EXPECT_EQ(f.drives->cloudConnecting(), CloudService::dropbox);
    // Gives the worker time to reach its wait for the redirect, so that the cancel has to break a
    // wait under way.
    std::this_thread::sleep_for(300ms);
    const auto asked = std::chrono::steady_clock::now();
    f.drives->cancelSignIn();
    EXPECT_TRUE(pumpCloudUntil([&] { return !f.drives->cloudConnecting(); }));
    // Far below the 60-second sign-in limit, so waiting for that limit cannot pass for a cancel.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    EXPECT_EQ(f.drives->cloudMessage(), "Sign-in cancelled.");
    EXPECT_TRUE(f.drives->cloudAccounts().empty());
}

// No browser opened the sign-in page: the sign-in, which would have waited minutes for it with
// a toast over its Cancel button, ends and says why; told late, it leaves a new sign-in alone.
TEST(CloudDrives, ASignInPageNoBrowserOpenedEndsTheSignIn)
{
    DrivesFixture f;
    f.followRedirect = false;
    f.store().saveCredentials(CloudService::dropbox, { "id", "" });
    f.drives->connectCloud(CloudService::dropbox);
    ASSERT_TRUE(pumpCloudUntil([&] { return f.lastNotOpened() != nullptr; }));
    const auto firstNotOpened = f.lastNotOpened();
    // Runs off the main thread, so the callback must itself bring the outcome to the main loop,
    // where the wait below sees it.
    std::thread([told = firstNotOpened] { told(); }).join();
    ASSERT_TRUE(pumpCloudUntil([&] { return !f.drives->cloudConnecting(); }));
    EXPECT_EQ(f.drives->cloudMessage(),
        "No browser opened the sign-in page, so the sign-in stopped. Set a default web browser, then connect again.");
    EXPECT_EQ(f.drives->cloudMessageService(), CloudService::dropbox);

    {
        std::lock_guard lock(f.openedLock);
        // Cleared so that the next wait is met by the second sign-in's callback; the first one, if
        // still stored, would end it at once.
        f.notOpened = nullptr;
    }
    f.drives->connectCloud(CloudService::dropbox);
    ASSERT_TRUE(pumpCloudUntil([&] { return f.lastNotOpened() != nullptr; }));
    // The first sign-in's word comes late; whatever it did has been done once a work
    // posted after it has run.
    firstNotOpened();
    bool after = false;
    postToMain([&] { after = true; });
    ASSERT_TRUE(pumpCloudUntil([&] { return after; }));
    EXPECT_EQ(f.drives->cloudConnecting(), CloudService::dropbox);
    f.drives->cancelSignIn();
    ASSERT_TRUE(pumpCloudUntil([&] { return !f.drives->cloudConnecting(); }));
    EXPECT_EQ(f.drives->cloudMessage(), "Sign-in cancelled.");
}

TEST(CloudDrives, AScanNeedsTheStoredSignIn)
{
    DrivesFixture f;
    const CloudAccount account { CloudService::dropbox, "dbid:1", "Ann's Dropbox", std::nullopt, std::nullopt };
    f.store().saveCredentials(CloudService::dropbox, { "id", "" });
    // The account is passed in by hand and is not in the model's list. What stops the scan is the
    // missing token, and it does so before the view leaves the locations.
    f.drives->startCloudScan(account);
    EXPECT_TRUE(pumpCloudUntil([&] { return f.drives->cloudMessage().has_value(); }));
    EXPECT_EQ(f.drives->cloudMessage(), "Ann's Dropbox needs to be connected again.");
    EXPECT_TRUE(f.storage->lensShowingLocations());
    EXPECT_FALSE(f.storage->scanning());
}

TEST(CloudDrives, AScanShowsTheAccountAndKeepsARenewedToken)
{
    DrivesFixture f;
    const CloudAccount account { CloudService::dropbox, "dbid:1", "Ann", std::nullopt, std::nullopt };
    f.store().saveCredentials(CloudService::dropbox, { "id", "" });
    // The scan renews this token through the refresh grant, so the store ends up holding A2 in
    // place of `old`.
    f.store().saveToken(CloudToken { "old", "R0", 1.0 }, account.id());
    f.drives->startCloudScan(account);
    EXPECT_TRUE(pumpCloudUntil([&] { return f.storage->scanning().has_value(); }));
    EXPECT_FALSE(f.storage->lensShowingLocations());
    EXPECT_TRUE(pumpCloudUntil([&] { return !f.storage->scanning() && f.storage->lens(); }));
    const auto& lens = *f.storage->lens();
    // A drive gets a path made of its service and account id, and its files hang below it like
    // those of a folder.
    EXPECT_EQ(lens.root, "/.tarnel-cloud/dropbox/dbid:1");
    EXPECT_TRUE(lens.node("/.tarnel-cloud/dropbox/dbid:1/a.txt"));
    EXPECT_EQ(lens.diskUsage->total, 100u);
    EXPECT_EQ(f.storage->visited(), 1);
    EXPECT_EQ(f.service.renewals, 1);
    EXPECT_EQ(f.store().token(account.id())->accessToken, "A2");
    // The fresh name goes only to the lens, never to the list.
    EXPECT_EQ(lens.cloud->accountName, "ann@example.com");
}

TEST(CloudDrives, RemovalWithoutATokenSendsNothing)
{
    DrivesFixture f;
    f.store().saveCredentials(CloudService::box, { "id", "s" });
    try {
        // The step runs on the calling thread and reports failure by throwing, so a plain return
        // fails the test. Credentials alone are not enough: the missing token is noticed before a
        // request goes out.
        f.drives->removalStep()(CloudRemoteRef { "box", "7", "123", true });
        ADD_FAILURE() << "removed";
    } catch (const CloudError& error) {
        EXPECT_STREQ(error.what(), "Box needs to be connected again.");
    }
    EXPECT_EQ(f.service.server.requestCount(), 0u);
}

TEST(CloudDrives, ARenewedTokenTheKeyringRefusesIsSaid)
{
    DrivesFixture f;
    const CloudAccount account { CloudService::dropbox, "dbid:1", "Ann", std::nullopt, std::nullopt };
    f.store().saveCredentials(CloudService::dropbox, { "id", "" });
    f.store().saveToken(CloudToken { "old", "R0", 1.0 }, account.id());
    f.items->refuseWrites = true;
    f.drives->startCloudScan(account);
    EXPECT_TRUE(pumpCloudUntil([&] { return f.storage->scanning().has_value(); }));
    EXPECT_TRUE(pumpCloudUntil([&] { return !f.storage->scanning() && f.drives->cloudMessage(); }));
    EXPECT_NE(f.drives->cloudMessage()->find("The renewed sign-in of Ann couldn't be kept in your keyring"),
        std::string::npos);
    // What was stored stays as it was.
    EXPECT_EQ(f.store().token(account.id())->accessToken, "old");
    // The scan finishes with the renewed token although it could not be stored: the refusal costs
    // a message, not the result.
    EXPECT_TRUE(f.storage->lens());
}
