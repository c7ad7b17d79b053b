#include "FakeCloudServer.h"

#include "cloud/CloudDrives.h"
#include "cloud/CloudError.h"
#include "cloud/CloudOAuth.h"
#include "projects/UrlText.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// The names of a query in order.
std::vector<std::string> signInQueryNames(const std::string& url)
{
    // For "u?a=1&b=2" this gives "a" and "b", and for a URL without a question mark nothing. Names
    // are taken as sent, without decoding.
    std::vector<std::string> names;
    const auto mark = url.find('?');
    if (mark == std::string::npos)
        return names;
    size_t start = mark + 1;
    // The equal case matters: a trailing "&" then yields an empty name, so a stray separator shows
    // up in the comparison.
    while (start <= url.size()) {
        auto end = url.find('&', start);
        if (end == std::string::npos)
            end = url.size();
        const std::string item = url.substr(start, end - start);
        names.push_back(item.substr(0, item.find('=')));
        start = end + 1;
    }
    return names;
}

// A stand-in service: token endpoints that take the one code, and each service's account calls.
struct SignInService {
    std::string tokenStatusBody; // a refusal when set
    // Declared after the refusal text because the handler reads it. A test sets that text before
    // signing in, while no request is under way.
    FakeCloudServer server { [this](const FakeCloudServer::Request& request) { return answer(request); } };

    FakeCloudServer::Response answer(const FakeCloudServer::Request& request)
    {
        const std::string path = request.path();
        // Dropbox and Box share the first path; the other two belong to Google Drive and OneDrive.
        if (path == "/oauth2/token" || path == "/token" || path == "/common/oauth2/v2.0/token") {
            if (!tokenStatusBody.empty())
                return jsonResponse(tokenStatusBody, 400);
            // A missing or different code is refused, so a sign-in succeeds only if the code from
            // the redirect arrives here unchanged.
            const auto form = decodedForm(request.body);
            if (form.count("code") && form.at("code") == "THE-CODE")
                return jsonResponse(R"({"access_token":"A1","refresh_token":"R1","expires_in":3600})");
            return jsonResponse(R"({"error":"invalid_grant"})", 400);
        }
        if (path == "/2/users/get_current_account")
            return jsonResponse(R"({"account_id":"dbid:1","email":"ann@example.com"})");
        // Dropbox reports its quota in a call of its own, so the account is put together from two
        // answers.
        if (path == "/2/users/get_space_usage")
            return jsonResponse(R"({"used":5,"allocation":{"allocated":100}})");
        if (path == "/drive/v3/about")
            return jsonResponse(R"({"user":{"permissionId":"g1","emailAddress":"ann@gmail.example"}})");
        // This id must not end up as the account's id. The drive supplies the quota, and the user
        // call below supplies "ms1".
        if (path == "/v1.0/me/drive")
            return jsonResponse(R"({"id":"drive1","quota":{"total":10,"used":1}})");
        if (path == "/v1.0/me")
            return jsonResponse(R"({"id":"ms1","mail":"ann@outlook.example"})");
        if (path == "/2.0/users/me")
            return jsonResponse(R"({"id":"b1","login":"ann@box.example"})");
        return jsonResponse("{}", 404);
    }
    // Finds the first code exchange among the requests. Without one it returns an empty request,
    // and the lookups in its form then fail the test.
    FakeCloudServer::Request tokenRequest() const
    {
        for (const auto& request : server.requests())
            if (request.method == "POST" && request.body.find("grant_type=authorization_code") != std::string::npos)
                return request;
        return {};
    }
};

// A browser that follows the authorize page straight back to the redirect URI
// with the given code and the state it was sent, after any forged redirects.
struct SignInBrowser {
    std::string code = "THE-CODE";
    std::vector<std::string> forgedStatesFirst;
    // The authorize URL as received, kept for the test to inspect afterwards.
    std::string opened;
    CloudHTTP http = loopbackCloudClient();
    void operator()(const std::string& url)
    {
        // The redirect is requested from within this call, so the listener has to be up before the
        // browser is opened.
        opened = url;
        const auto query = decodedForm(url.substr(url.find('?') + 1));
        const std::string redirect = query.at("redirect_uri");
        // Sent first and one after another, so the sign-in has met each forged state before the
        // genuine one arrives.
        for (const auto& forged : forgedStatesFirst)
            http.send(cloudGet(redirect + "?code=FORGED&state=" + percentEncoded(forged)), {});
        http.send(cloudGet(redirect + "?code=" + percentEncoded(code) + "&state=" + percentEncoded(query.at("state"))),
            {});
    }
};

} // namespace

TEST(CloudSignIn, EachServiceSignsInThroughTheBrowser)
{
    struct Case {
        CloudService service;
        std::vector<std::string> authorizeNames;
        std::vector<std::string> tokenNames;
        CloudAccount account;
    };
    const std::vector<std::string> pkce { "client_id", "response_type", "redirect_uri", "state", "code_challenge",
        "code_challenge_method", "scope" };
    // Takes the list by value, so the shared base lists stay as they are.
    auto plus = [](std::vector<std::string> names, std::initializer_list<std::string> more) {
        names.insert(names.end(), more);
        return names;
    };
    const std::vector<std::string> exchange { "client_id", "grant_type", "code", "redirect_uri" };
    // The names are listed in the order they are sent. Box gets no code challenge and relies on
    // its secret, Google Drive uses both, and Dropbox and OneDrive use the challenge alone. Where
    // the service reports no quota, the account has none.
    const Case cases[] = {
        { CloudService::dropbox, plus(pkce, { "token_access_type" }), plus(exchange, { "code_verifier" }),
            { CloudService::dropbox, "dbid:1", "ann@example.com", 100, 5 } },
        { CloudService::googleDrive, plus(pkce, { "access_type", "prompt" }),
            plus(exchange, { "code_verifier", "client_secret" }),
            { CloudService::googleDrive, "g1", "ann@gmail.example", std::nullopt, std::nullopt } },
        { CloudService::oneDrive, plus(pkce, { "response_mode" }), plus(exchange, { "code_verifier", "scope" }),
            { CloudService::oneDrive, "ms1", "ann@outlook.example", 10, 1 } },
        { CloudService::box, { "client_id", "response_type", "redirect_uri", "state" }, plus(exchange, { "client_secret" }),
            { CloudService::box, "b1", "ann@box.example", std::nullopt, std::nullopt } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.service));
        SignInService service;
        SignInBrowser browser;
        const CloudHTTP http = loopbackCloudClient();
        // The browser goes in by reference. A copy would keep the opened URL to itself, and the
        // checks below would find an empty string.
        const auto [account, token] = CloudDrives::cloudSignIn(c.service, { "client id", "secret" }, 0, http,
            CloudEndpoints::allAt(service.server.base()), std::ref(browser), 30, {});
        EXPECT_EQ(account, c.account);
        EXPECT_EQ(token.accessToken, "A1");
        EXPECT_EQ(token.refreshToken, "R1");
        EXPECT_EQ(signInQueryNames(browser.opened), c.authorizeNames);
        const auto authorize = decodedForm(browser.opened.substr(browser.opened.find('?') + 1));
        EXPECT_EQ(authorize.at("client_id"), "client id");
        EXPECT_EQ(authorize.at("response_type"), "code");
        // 22 characters are 16 bytes in unpadded Base64.
        EXPECT_EQ(authorize.at("state").size(), 22u);
        const auto request = service.tokenRequest();
        // The helper looks for a question mark, which a form body doesn't have, so one is put in
        // front.
        EXPECT_EQ(signInQueryNames("?" + request.body), c.tokenNames);
        const auto form = decodedForm(request.body);
        // OAuth requires the exchange to repeat the redirect address of the authorize request
        // exactly.
        EXPECT_EQ(form.at("redirect_uri"), authorize.at("redirect_uri"));
        if (usesPKCE(c.service)) {
            // The challenge goes out first and its verifier only with the code. Computing one from
            // the other shows that both come from the same sign-in.
            EXPECT_EQ(authorize.at("code_challenge"), pkceChallenge(form.at("code_verifier")));
            EXPECT_EQ(authorize.at("code_challenge_method"), "S256");
        }
        if (c.service == CloudService::oneDrive) {
            EXPECT_EQ(form.at("scope"), "offline_access User.Read Files.ReadWrite.All");
        }
        // Each case is given a secret. The name lists above make sure that it isn't sent where it
        // isn't needed.
        if (needsClientSecret(c.service)) {
            EXPECT_EQ(form.at("client_secret"), "secret");
        }
    }
}

TEST(CloudSignIn, FailuresSayWhatHappened)
{
    {
        SignInService service;
        // The description alone is 300 characters, so the body is longer than what the error
        // keeps.
        service.tokenStatusBody = R"({"error":"invalid_client","error_description":")" + std::string(300, 'x') + "\"}";
        SignInBrowser browser;
        const CloudHTTP http = loopbackCloudClient();
        try {
            CloudDrives::cloudSignIn(CloudService::dropbox, { "id", "" }, 0, http,
                CloudEndpoints::allAt(service.server.base()), std::ref(browser), 30, {});
            ADD_FAILURE() << "signed in";
        } catch (const CloudError& error) {
            // The error carries the first 200 characters of the raw answer, not a description
            // picked out of it.
            EXPECT_EQ(error, CloudError::authorization(service.tokenStatusBody.substr(0, 200)));
        }
    }
}

TEST(CloudSignIn, AForgedRedirectIsIgnoredAndTheGenuineOneSignsIn)
{
    SignInService service;
    SignInBrowser browser;
    // One wrong state and one empty one. The listener has to keep waiting after both, or the
    // genuine redirect would find nobody there.
    browser.forgedStatesFirst = { "forged", "" };
    const CloudHTTP http = loopbackCloudClient();
    const auto [account, token] = CloudDrives::cloudSignIn(CloudService::box, { "id", "s" }, 0, http,
        CloudEndpoints::allAt(service.server.base()), std::ref(browser), 30, {});
    EXPECT_EQ(account.accountID, "b1");
    // Only the genuine code was exchanged.
    EXPECT_EQ(decodedForm(service.tokenRequest().body).at("code"), "THE-CODE");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the port open.
    EXPECT_EQ(decodedForm(service.tokenRequest().body).at("redirect_uri").rfind("http://127.0.0.1:", 0), 0u);
}
