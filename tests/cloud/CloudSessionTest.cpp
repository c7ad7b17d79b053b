/*
 * Checks when a CloudSession renews its access token and what it does when a service refuses. A
 * call to send may first renew at the token endpoint, then makes the API request with the bearer
 * token, and may renew and repeat after a 401. Each new token is also handed to a callback.
 * TokenService plays both endpoints on a local server and counts the tokens it issues, so the
 * tests can tell from request counts how often the session renewed. Most sessions get a fixed
 * clock, which makes the expiry limits exact.
 */
#include "FakeCloudServer.h"

#include "cloud/CloudError.h"
#include "cloud/CloudSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;

namespace {

constexpr double Now = 1'000'000;

// A service whose API answers "ok" to the current token and 401 to any other,
// and whose token endpoint hands out numbered tokens.
struct TokenService {
    // Atomic because the server answers while the test's own thread is waiting in send. The number
    // also decides which access token is current: at 0 the API accepts "access0".
    std::atomic<int> issued { 0 };
    // With a status other than 200 the token endpoint refuses and the count stays as it is.
    std::atomic<int> refreshStatus { 200 };
    bool rotateRefresh = true;
    // Declared last so that the counters exist before the server can answer and outlive it at the
    // end. The handler keeps a pointer to this object, so it must stay where it was built.
    FakeCloudServer server { [this](const FakeCloudServer::Request& request) { return answer(request); } };

    FakeCloudServer::Response answer(const FakeCloudServer::Request& request)
    {
        // Checked before the authorization header, because a renewal has to work with a stale
        // access token.
        if (request.path().find("/token") != std::string::npos) {
            if (refreshStatus != 200)
                return jsonResponse(R"({"error":"invalid_grant","error_description":"revoked"})", refreshStatus);
            // Issuing a token outdates the one before it at once. With issued at 1, the next
            // answer carries "access2" and "refresh2", and "access1" then gets a 401.
            const int n = ++issued;
            std::string body = R"({"access_token":"access)" + std::to_string(n) + R"(","expires_in":3600)";
            if (rotateRefresh)
                body += R"(,"refresh_token":"refresh)" + std::to_string(n) + "\"";
            return jsonResponse(body + "}");
        }
        const std::string expected = "Bearer access" + std::to_string(issued.load());
        const auto it = request.headers.find("authorization");
        if (it == request.headers.end() || it->second != expected)
            return jsonResponse(R"({"error":"expired"})", 401);
        // Longer than the part of an answer that an error keeps, so the test can see where it is
        // cut.
        if (request.path() == "/conflict")
            return jsonResponse(std::string(400, 'x'), 409);
        return jsonResponse(R"("ok")");
    }
    // Counts refused renewals as well, since it goes by the requests and not by the tokens issued.
    size_t refreshes() const
    {
        size_t n = 0;
        for (const auto& request : server.requests())
            n += request.path().find("/token") != std::string::npos;
        return n;
    }
};

} // namespace

TEST(CloudSession, RenewsATokenThatRunsOutWithinAMinute)
{
    struct Case {
        const char* name;
        std::optional<double> expiresIn;
        size_t refreshes;
    };
    // A token is renewed when fewer than 60 seconds are left, so 59 renews and exactly 60 does
    // not. A token without a lifetime is used as it is.
    const Case cases[] = {
        { "59 s left", 59, 1 },
        { "60 s left", 60, 0 },
        { "61 s left", 61, 0 },
        { "expired an hour ago", -3600, 1 },
        { "no lifetime", std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenService service;
        service.issued = 0; // the first token the session holds is "access0"
        const CloudHTTP http = loopbackCloudClient();
        std::vector<CloudToken> handed;
        const CloudToken start { "access0", "refresh0",
            c.expiresIn ? std::optional<double>(Now + *c.expiresIn) : std::nullopt };
        CloudSession session(CloudService::dropbox, { "id", "" }, http, CloudEndpoints::allAt(service.server.base()), start,
            [&](const CloudToken& token) { handed.push_back(token); }, [] { return Now; });
        // Succeeds on both paths: without a renewal the server still expects "access0", and after
        // one both sides have moved on to "access1".
        EXPECT_EQ(session.send(cloudGet(service.server.base() + "/x"), {}), R"("ok")");
        EXPECT_EQ(service.refreshes(), c.refreshes);
        EXPECT_EQ(handed.size(), c.refreshes);
    }
}

TEST(CloudSession, WithoutARefreshTokenAnExpiredSessionSendsNothing)
{
    TokenService service;
    const CloudHTTP http = loopbackCloudClient();
    CloudSession session(CloudService::oneDrive, { "id", "" }, http, CloudEndpoints::allAt(service.server.base()),
        { "access0", std::nullopt, Now - 10 }, {}, [] { return Now; });
    try {
        session.send(cloudGet(service.server.base() + "/x"), {});
        ADD_FAILURE() << "sent";
    } catch (const CloudError& error) {
        EXPECT_EQ(error, CloudError::notSignedIn("OneDrive"));
    }
    // The session has to see for itself that it can't renew, before any request leaves.
    EXPECT_EQ(service.server.requestCount(), 0u);
}

TEST(CloudSession, A401IsAnsweredByOneRenewalAndOneRepeat)
{
    TokenService service;
    service.issued = 1; // the API expects "access1"; the session holds a stale one
    const CloudHTTP http = loopbackCloudClient();
    std::vector<CloudToken> handed;
    CloudSession session(CloudService::box, { "id", "secret" }, http, CloudEndpoints::allAt(service.server.base()),
        { "stale", "refresh0", std::nullopt }, [&](const CloudToken& token) { handed.push_back(token); },
        [] { return Now; });
    EXPECT_EQ(session.send(cloudGet(service.server.base() + "/x"), {}), R"("ok")");
    // The refused call, the renewal and the repeated call.
    EXPECT_EQ(service.server.requestCount(), 3u);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].accessToken, "access2");
    EXPECT_EQ(handed[0].refreshToken, "refresh2");
    EXPECT_EQ(handed[0].expiresAt, Now + 3600);

    // A 409 is judged like any other refusal, with the start of the answer.
    try {
        // The token from the renewal above is still current, so this request gets past the
        // authorization check and reaches the 409.
        session.send(cloudGet(service.server.base() + "/conflict"), {});
        ADD_FAILURE() << "accepted";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.status(), 409);
        // The answer was 400 characters long and the error keeps the first 300.
        EXPECT_EQ(error.text(), std::string(300, 'x'));
    }
}

TEST(CloudSession, ASecond401IsAnError)
{
    // Grants every renewal but refuses every API call. A session that renewed after each 401 would
    // never come to an end here.
    FakeCloudServer server([](const FakeCloudServer::Request& request) {
        if (request.path().find("/token") != std::string::npos)
            return jsonResponse(R"({"access_token":"new"})");
        return jsonResponse("denied", 401);
    });
    const CloudHTTP http = loopbackCloudClient();
    // The empty callback is deliberate: a renewal has to work when nobody wants to be told of the
    // new token.
    CloudSession session(CloudService::dropbox, { "id", "" }, http, CloudEndpoints::allAt(server.base()),
        { "old", "r", std::nullopt }, {});
    try {
        session.send(cloudGet(server.base() + "/x"), {});
        ADD_FAILURE() << "accepted";
    } catch (const CloudError& error) {
        EXPECT_EQ(error, CloudError::http(401, "denied"));
    }
    EXPECT_EQ(server.requestCount(), 3u);
    // A renewal answered without a refresh token keeps the old one.
    EXPECT_EQ(session.token(), (CloudToken { "new", "r", std::nullopt }));
}

TEST(CloudSession, RenewalFormsFollowTheService)
{
    struct Case {
        CloudService service;
        bool secret;
        bool scope;
        const char* path;
    };
    const Case cases[] = {
        { CloudService::dropbox, false, false, "/oauth2/token" },
        { CloudService::googleDrive, true, false, "/token" },
        { CloudService::oneDrive, false, true, "/common/oauth2/v2.0/token" },
        { CloudService::box, true, false, "/oauth2/token" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.service));
        FakeCloudServer server([](const FakeCloudServer::Request&) { return jsonResponse(R"({"access_token":"a"})"); });
        const CloudHTTP http = loopbackCloudClient();
        // Each service is given a secret, so a form without one shows that the session left it
        // out. The space and the "&" would break the form if they weren't encoded.
        CloudSession session(c.service, { "client", "sec ret" }, http, CloudEndpoints::allAt(server.base()),
            { "old", "r&1", std::nullopt }, {});
        // Called directly and not through send, so the renewal is the single request the server
        // sees.
        session.refresh({});
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path(), c.path);
        EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
        const auto form = decodedForm(requests[0].body);
        EXPECT_EQ(form.at("client_id"), "client");
        EXPECT_EQ(form.at("grant_type"), "refresh_token");
        EXPECT_EQ(form.at("refresh_token"), "r&1");
        EXPECT_EQ(form.count("client_secret") == 1, c.secret);
        if (c.secret) {
            EXPECT_EQ(form.at("client_secret"), "sec ret");
        }
        EXPECT_EQ(form.count("scope") == 1, c.scope);
        if (c.scope) {
            EXPECT_EQ(form.at("scope"), "offline_access User.Read Files.ReadWrite.All");
        }
        // The redirect address belongs to the first exchange of a code and has no place in a
        // renewal.
        EXPECT_EQ(form.count("redirect_uri"), 0u);
    }
}

TEST(CloudSession, ARefusedRenewalAsksToConnectAgain)
{
    TokenService service;
    service.refreshStatus = 400;
    const CloudHTTP http = loopbackCloudClient();
    bool handed = false;
    // The token expires at this very moment, so the session tries to renew before it calls the
    // API. The service's 400 then comes out as a request to sign in again, not as an HTTP error.
    CloudSession session(CloudService::googleDrive, { "id", "s" }, http, CloudEndpoints::allAt(service.server.base()),
        { "old", "r", Now }, [&](const CloudToken&) { handed = true; }, [] { return Now; });
    try {
        session.send(cloudGet(service.server.base() + "/x"), {});
        ADD_FAILURE() << "accepted";
    } catch (const CloudError& error) {
        EXPECT_EQ(error, CloudError::notSignedIn("Google Drive"));
    }
    // A failed renewal must not pass on a token or change the one held.
    EXPECT_FALSE(handed);
    EXPECT_EQ(session.token().accessToken, "old");
}

TEST(CloudSession, ConcurrentRequestsRenewOnce)
{
    // Services that rotate refresh tokens refuse a used one: two renewals from
    // one expiring token would leave the account signed out.
    TokenService service;
    const CloudHTTP http = loopbackCloudClient();
    std::atomic<int> handed { 0 };
    // With 10 seconds left, each of the four threads finds the token due for renewal. The first to
    // renew has to make the others wait and then use its result.
    CloudSession session(CloudService::box, { "id", "s" }, http, CloudEndpoints::allAt(service.server.base()),
        { "access0", "refresh0", Now + 10 }, [&](const CloudToken&) { ++handed; }, [] { return Now; });
    std::vector<std::thread> threads;
    std::atomic<int> ok { 0 };
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (session.send(cloudGet(service.server.base() + "/x"), {}) == R"("ok")")
                ++ok;
        });
    // Joined before the counters are read, and before the session and server that the threads
    // refer to go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ok, 4);
    // A second renewal would also outdate "access1" while other threads might still be sending it.
    EXPECT_EQ(service.refreshes(), 1u);
    EXPECT_EQ(handed, 1);
}
