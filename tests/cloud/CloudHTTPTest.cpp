/*
 * Tests how CloudHTTP sends a request to a loopback server: which answers are tried again and
 * after what waits, what is handed back as it came, and how a stop ends a call. RecordingClient
 * replaces the wait between attempts with one that only notes its length, so the retry cases take
 * no real waiting. The last two tests run send() on a second thread and let the server count the
 * request first, so that the stop falls inside the exchange or the wait and not before it.
 */
#include "FakeCloudServer.h"

#include "cloud/CloudError.h"
#include "cloud/CloudHTTP.h"
#include "storage/StorageError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// A client for the loopback stand-in whose waits are recorded, not slept.
struct RecordingClient {
    // The mutex and the list are declared before the client, whose wait function writes to them
    // through `this`; the object must therefore stay where it was built.
    std::mutex mutex;
    std::vector<double> waits;
    CloudHTTP http;
    RecordingClient()
        : http(CloudHTTP::Options { [this](double seconds, std::stop_token) {
                                       std::lock_guard lock(mutex);
                                       waits.push_back(seconds);
                                   },
              true, {} })
    {
    }
};

} // namespace

TEST(CloudHTTP, RetriesPassingTroubleAtMostFiveTimes)
{
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        size_t exchanges;
        std::vector<double> waits;
    };
    // Five exchanges have four waits between them. Without a usable Retry-After the wait starts at
    // 1 second and doubles; 120 is cut to 60, 1.5 is taken as it is, and a date counts as no
    // value. A 501 is not repeated although a 503 is.
    const Case cases[] = {
        { "503 throughout", 503, {}, 5, { 1, 2, 4, 8 } },
        { "429 asking for 120 s", 429, { { "Retry-After", "120" } }, 5, { 60, 60, 60, 60 } },
        { "429 asking for 1.5 s", 429, { { "Retry-After", "1.5" } }, 5, { 1.5, 1.5, 1.5, 1.5 } },
        { "429 with a date", 429, { { "Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT" } }, 5, { 1, 2, 4, 8 } },
        { "501 is final", 501, {}, 1, {} },
        { "404 is final", 404, {}, 1, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloudServer server([&](const FakeCloudServer::Request&) {
            FakeCloudServer::Response response;
            response.status = c.status;
            response.headers = c.headers;
            response.body = "busy";
            return response;
        });
        RecordingClient client;
        // When the attempts run out, the last answer is returned with its status and body; nothing
        // is thrown.
        const CloudResponse response = client.http.send(cloudGet(server.base() + "/x"), {});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, "busy");
        EXPECT_EQ(server.requestCount(), c.exchanges);
        EXPECT_EQ(client.waits, c.waits);
    }
}

TEST(CloudHTTP, ReturnsTheAnswerAsItCame)
{
    FakeCloudServer server([](const FakeCloudServer::Request& request) {
        FakeCloudServer::Response response;
        if (request.path() == "/moved") {
            response.status = 302;
            response.headers.emplace_back("Location", "http://127.0.0.1:9/elsewhere");
        } else {
            response.status = 204;
        }
        return response;
    });
    RecordingClient client;
    const CloudResponse empty = client.http.send(cloudGet(server.base() + "/empty"), {});
    EXPECT_EQ(empty.status, 204);
    EXPECT_EQ(empty.body, "");
    // A redirect is never followed: the token would go with it.
    const CloudResponse moved = client.http.send(cloudGet(server.base() + "/moved"), {});
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(CloudHTTP, SpeaksOnlyHTTPSUnlessATestSaysOtherwise)
{
    FakeCloudServer server([](const FakeCloudServer::Request&) { return jsonResponse("{}"); });
    // Built with its defaults, the client refuses the plain address before a request goes out, and
    // reports it as a transport error.
    CloudHTTP program;
    try {
        program.send(cloudGet(server.base() + "/x"), {});
        ADD_FAILURE() << "plain http was spoken";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.kind(), CloudError::Kind::transport);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CloudHTTP, AStoppedCallSendsNothing)
{
    FakeCloudServer server([](const FakeCloudServer::Request&) { return jsonResponse("{}"); });
    RecordingClient client;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(client.http.send(cloudGet(server.base() + "/x"), stop.get_token()), StorageCancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CloudHTTP, AStopEndsAHungExchangePromptly)
{
    FakeCloudServer server([](const FakeCloudServer::Request&) {
        FakeCloudServer::Response response;
        response.hang = true;
        return response;
    });
    RecordingClient client;
    std::stop_source stop;
    // Returns the moment the cancel came through, or the zero time point if send() returned
    // normally, which the check on `ended` turns into a failure. Any other exception comes out of
    // get().
    auto call = std::async(std::launch::async, [&] {
        try {
            client.http.send(cloudGet(server.base() + "/hang"), stop.get_token());
        } catch (const StorageCancelled&) {
            return std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::time_point {};
    });
    for (int i = 0; i < 200 && server.requestCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    const auto ended = call.get();
    ASSERT_NE(ended, std::chrono::steady_clock::time_point {});
    EXPECT_LT(ended - asked, std::chrono::seconds(2));
}

TEST(CloudHTTP, TheWaitBetweenAttemptsEndsOnAStop)
{
    FakeCloudServer server([](const FakeCloudServer::Request&) {
        FakeCloudServer::Response response;
        response.status = 429;
        response.headers.emplace_back("Retry-After", "60");
        return response;
    });
    // The first option is empty, so the client's own wait is used and the 60 seconds asked for
    // would really pass.
    CloudHTTP http(CloudHTTP::Options { {}, true, {} });
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] {
        try {
            http.send(cloudGet(server.base() + "/x"), stop.get_token());
        } catch (const StorageCancelled&) {
            return std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::time_point {};
    });
    for (int i = 0; i < 200 && server.requestCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The count can rise before the client has read the 429; this pause lets it get into its wait,
    // so that the stop has a wait to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    const auto ended = call.get();
    ASSERT_NE(ended, std::chrono::steady_clock::time_point {});
    EXPECT_LT(ended - asked, std::chrono::seconds(2));
    // The stopped wait does not lead to a second attempt.
    EXPECT_EQ(server.requestCount(), 1u);
}
