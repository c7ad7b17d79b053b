/*
 * Checks desktop notifications end to end over a D-Bus session of the test's own. The fixture
 * starts a bus and a Python server on it, which writes the calls it gets as JSON lines to a file
 * in a temporary directory; the tests learn what was sent by reading that file. The main test
 * posts an insight twice, sends a forged click and a real one, and finally withdraws what is still
 * shown. A second test makes do without a bus.
 */
#include "sampling/FreedesktopPoster.h"

#include "sampling/InsightNotifications.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <sys/wait.h>

namespace tarnel::test {
namespace {

// A private bus with the stand-in server on it, started and stopped by the test.
class FreedesktopPosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
            GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
        // The bus has to come first, because the server is started with the address that this call
        // fills in.
        daemon = spawnPrivateBus(dir / "bus", address);
        server = spawnQuiet({ "/usr/bin/python3", Script, address, calls.string() });
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp has skipped the test. Both pids are then still
        // -1, so stopChild has to cope with that value. The server goes before the bus it is
        // connected to.
        stopChild(server);
        stopChild(daemon);
    }

    // Reads the whole file again on each call, and gives an empty list while it does not exist
    // yet. Parsing is set not to throw, because the server may be in the middle of writing a line.
    std::vector<nlohmann::json> recorded() const
    {
        std::vector<nlohmann::json> out;
        std::ifstream in(calls);
        std::string line;
        while (std::getline(in, line))
            out.push_back(nlohmann::json::parse(line, nullptr, false));
        return out;
    }

    // Posts until the server has come up and answered (it may still be starting).
    void postWhenReady(FreedesktopPoster& poster, const NotificationRequest& request)
    {
        // Tries for about 30 s, 600 times 50 ms. More than one post may get through before the
        // first record is seen, which is why the test counts from the size it finds and not from
        // 1.
        for (int i = 0; i < 600 && recorded().empty(); ++i) {
            poster.post(request);
            if (recorded().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void runScript(const std::vector<std::string>& extra)
    {
        std::vector<std::string> arguments { "/usr/bin/python3", Script, address, calls.string() };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        runQuiet(arguments);
    }

    static constexpr const char* Script = TARNEL_FIXTURES "/sampling/fake-notifications.py";
    // Has to stay above calls, whose initializer uses it: members are initialized in the order
    // they are declared.
    TempDir dir;
    std::filesystem::path calls = dir / "calls.jsonl";
    std::string address;
    pid_t daemon = -1;
    pid_t server = -1;
};

TEST_F(FreedesktopPosterTest, PostsReplacesAndTakesActionsOnlyFromTheServer)
{
    FreedesktopPoster poster(address);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> actions;
    poster.setActionHandler([&](const std::string& action, const std::map<std::string, std::string>& payload) {
        // A handler may post at once, as the app does after a stop.
        notifications::postNotification(poster, "Stopped shop", "Port 3000 is free.", Pane::projects);
        // Taken only after the post above, so the test can never see the action without the
        // "Stopped shop" post having been made first. The post also runs without the lock held.
        std::lock_guard guard(mutex);
        actions.emplace_back(action, payload);
        arrived.notify_all();
    });
    notifications::registerNotificationCategories(poster);

    Insight leak;
    leak.id = Uuid::random();
    leak.kind = Insight::Kind::leak;
    leak.appID = "project:/home/u/shop";
    // A folder named with a right-to-left override must not turn the alert around.
    leak.title = ":3000 shop\u202Egnp is leaking memory";
    leak.detail = "Vite grew by <600 MB> & more in shop\u202Egnp";
    postWhenReady(poster, notifications::insightRequest(leak));
    const size_t before = recorded().size();
    ASSERT_GE(before, 1u) << "the stand-in server never answered";
    notifications::postInsightNotification(poster, leak); // the same insight again
    auto all = recorded();
    ASSERT_EQ(all.size(), before + 1);
    // The last record from before the second post, so the one whose id that post should replace.
    const auto& first = all[before - 1];
    const auto& second = all.back();
    EXPECT_EQ(first["summary"], ":3000 shop\uFFFDgnp is leaking memory");
    // The body may hold markup, so <, > and & are escaped. The override character is replaced in
    // both summary and body.
    EXPECT_EQ(first["body"], "Vite grew by &lt;600 MB&gt; &amp; more in shop\uFFFDgnp");
    // A flat list of key and label pairs; the key is what a click sends back.
    EXPECT_EQ(first["actions"], nlohmann::json({ "default", "Open", "server-details", "Details", "server-stop", "Stop",
                                     "server-snooze", "Snooze" }));
    EXPECT_EQ(second["replaces"], first["id"]) << "posting the same insight replaces its notification";
    EXPECT_EQ(first["icon"], "tarnel");
    EXPECT_EQ(first["desktop-entry"], "tarnel");
    const uint32_t id = second["id"];

    // A forged click from another connection is ignored; the server's own is taken.
    runScript({ "forge", std::to_string(id), "server-stop" });
    {
        // Ask the server to click "Details" through its own connection.
        runQuiet({ "/usr/bin/gdbus", "call", "--address", address, "--dest", "org.freedesktop.Notifications",
            "--object-path", "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Click",
            std::to_string(id), "server-details" });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !actions.empty(); }));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].first, "server-details");
    // The path is the insight's appID without its "project:" prefix.
    EXPECT_EQ(actions[0].second.at("project"), "/home/u/shop");
    EXPECT_EQ(recorded().back()["summary"], "Stopped shop");
    const uint32_t stoppedId = recorded().back()["id"];
    // Released before the poster is used again, so a handler called meanwhile would not block on
    // it.
    lock.unlock();

    // At quit every notification still shown is taken away: its actions would reach nobody.
    poster.withdrawAll();
    std::set<uint32_t> closed;
    // Closing is seen only through the server's file, so this polls for up to 30 s. If fewer than
    // two ids turn up, the comparison after the loop fails.
    for (int i = 0; i < 600; ++i) {
        closed.clear();
        for (const auto& call : recorded())
            if (call.contains("closed"))
                closed.insert(call["closed"].get<uint32_t>());
        if (closed.size() >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(closed, (std::set<uint32_t> { id, stoppedId }));
}

TEST(FreedesktopPoster, WithoutABusNothingIsShownAndNothingFails)
{
    // No socket exists at this path. The test passes as long as neither the constructor nor the
    // post throws or crashes.
    FreedesktopPoster poster("unix:path=/nonexistent/bus");
    notifications::postNotification(poster, "Title", "Body", Pane::cpu);
    SUCCEED();
}

} // namespace
} // namespace tarnel::test
