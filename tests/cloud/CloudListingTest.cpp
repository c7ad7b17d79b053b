/*
 * Checks how cloud sessions list, describe and delete remote files by running them against a fake
 * HTTP server on loopback. Most tests store canned JSON under a method and target, let a
 * CloudSession send its requests there, then compare both the parsed result and the requests the
 * server recorded. The page and account parsers are also called directly where no traffic is
 * needed. Listings must follow cursors, links and markers in the right order, and must stop with
 * an error when a service repeats itself or never finishes.
 */
#include "FakeCloudServer.h"

#include "cloud/CloudError.h"
#include "cloud/CloudPages.h"
#include "cloud/CloudSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Answers by path and query; every other request is a 404 the test will see.
struct Pages {
    // Keys are the method, a space and the target, with or without its query. The handler looks
    // here at request time, so a test may add pages after it has made its session. It is declared
    // before the server, so it is destroyed after it and the handler never reads a dead map.
    std::map<std::string, std::string> byTarget;
    // The handler holds this object's address, so a Pages must stay where it was built and not be
    // copied or moved.
    FakeCloudServer server { [this](const FakeCloudServer::Request& request) {
        // The full target is tried before the bare path. An entry with a query can therefore
        // answer one particular page while a path-only entry answers the remaining requests for
        // that path.
        auto it = byTarget.find(request.method + " " + request.target);
        if (it == byTarget.end())
            it = byTarget.find(request.method + " " + request.path());
        if (it == byTarget.end())
            return jsonResponse("no such page: " + request.target, 404);
        return jsonResponse(it->second);
    } };
    CloudHTTP http = loopbackCloudClient();
    CloudSession session(CloudService service)
    {
        // The endpoints all lead to this object's own server, so a session must not be used after
        // its Pages is gone. The access token "t" is what the tests look for in the authorization
        // header.
        return CloudSession(service, { "id", "s" }, http, CloudEndpoints::allAt(server.base()), { "t", "r", std::nullopt }, {});
    }
};

std::vector<std::string> ids(const std::vector<CloudEntry>& entries)
{
    // The order is kept, so comparing the result checks the order of the listing as well as its
    // content.
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.id);
    return out;
}

} // namespace

// The first request opens the listing and the second continues it with the cursor "c1". Entries of
// both pages end up in one list.
TEST(CloudListing, DropboxFollowsTheCursor)
{
    Pages pages;
    // The deleted entry must be dropped: it appears neither in the ids nor in the progress count.
    pages.byTarget["POST /2/files/list_folder"] = R"({"entries":[
        {".tag":"folder","name":"Photos","path_lower":"/photos","path_display":"/Photos","id":"id:1"},
        {".tag":"deleted","name":"gone","path_lower":"/gone","id":"id:9"}],
        "cursor":"c1","has_more":true})";
    // This page has a cursor too, but has_more is false, and that alone ends the listing. A
    // request with "c2" would make three requests instead of two.
    pages.byTarget["POST /2/files/list_folder/continue"] = R"({"entries":[
        {".tag":"file","name":"a b.jpg","path_lower":"/photos/a b.jpg","path_display":"/Photos/a b.jpg","id":"id:2",
         "size":12,"server_modified":"2024-05-01T10:00:00Z"}],"cursor":"c2","has_more":false})";
    std::vector<std::pair<int64_t, std::string>> progress;
    auto session = pages.session(CloudService::dropbox);
    const auto listing = session.listAll([&](int64_t n, const std::string& text) { progress.emplace_back(n, text); }, {});
    EXPECT_EQ(listing.rootID, "");
    // For Dropbox the lower-case path serves as the entry's id, while the service's own "id:2" is
    // kept apart as remoteID.
    EXPECT_EQ(ids(listing.entries), (std::vector<std::string> { "/photos", "/photos/a b.jpg" }));
    const CloudEntry& file = listing.entries[1];
    // The parent is the path without its last part: "/photos/a b.jpg" gives "/photos", and
    // "/photos" gives "", which is the rootID, so top-level entries hang below the root.
    EXPECT_EQ(file.parentID, "/photos");
    EXPECT_EQ(listing.entries[0].parentID, "");
    EXPECT_EQ(file.remoteID, "id:2");
    EXPECT_EQ(file.size, 12u);
    // 2024-05-01T10:00:00Z in seconds since 1970: 19844 days of 86400 s make 1714521600, and ten
    // hours add 36000.
    EXPECT_EQ(file.modified, 1714557600.0);
    // The test server speaks http, so its made-up link is not kept.
    EXPECT_FALSE(file.webURL);
    // Progress comes once per page with the running total of kept entries: one after the first
    // page, since the deleted one is not counted, then two.
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, std::string>> { { 1, "Listing Dropbox" }, { 2, "Listing Dropbox" } }));
    const auto requests = pages.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto first = nlohmann::json::parse(requests[0].body);
    // Both sides are parsed before they are compared, so the order of the keys in the body doesn't
    // matter.
    EXPECT_EQ(first, nlohmann::json::parse(R"({"path":"","recursive":true,"limit":2000,"include_deleted":false})"));
    // The continuation sends the cursor alone; the options of the first request are not repeated.
    EXPECT_EQ(nlohmann::json::parse(requests[1].body), nlohmann::json::parse(R"({"cursor":"c1"})"));
    EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer t");

    // Default endpoints use https, unlike the test server, so here the web link is kept. It is
    // made from path_display, with the space encoded as %20 and the slashes left alone.
    CloudEndpoints published;
    const auto withLink = dropboxEntry(nlohmann::json::parse(
        R"({".tag":"file","name":"a b.jpg","path_lower":"/photos/a b.jpg","path_display":"/Photos/a b.jpg","id":"x"})"), published);
    ASSERT_TRUE(withLink);
    EXPECT_EQ(withLink->webURL, "https://www.dropbox.com/home/Photos/a%20b.jpg");
}

// A page that lacks a needed part must fail as a whole, because reading it as an empty or last
// page would pass off a partial listing as complete.
TEST(CloudListing, PagesOfTheWrongShapeFail)
{
    const CloudEndpoints endpoints;
    struct Case {
        const char* name;
        // The parsers take different arguments, so each case wraps its own call. The wrappers
        // refer to the endpoints above, which must outlive them.
        std::function<void()> parse;
        const char* text;
    };
    // A missing cursor is an error even when has_more is false. A Graph link must agree with the
    // endpoint in both host and scheme, since the session sends its next request to wherever the
    // link points.
    const Case cases[] = {
        { "Dropbox without cursor", [&] { parseDropboxPage(R"({"entries":[],"has_more":false})", endpoints); },
            "Dropbox listing" },
        { "Google without files", [&] { parseGooglePage(R"({"nextPageToken":"x"})", endpoints); }, "Google Drive listing" },
        { "Graph array", [&] { parseGraphPage("[]", endpoints); }, "OneDrive listing" },
        { "Graph link to another host",
            [&] { parseGraphPage(R"({"value":[],"@odata.nextLink":"https://attacker.example/v1.0/next"})", endpoints); },
            "OneDrive listing" },
        { "Graph link over http",
            [&] { parseGraphPage(R"({"value":[],"@odata.nextLink":"http://graph.microsoft.com/v1.0/next"})", endpoints); },
            "OneDrive listing" },
        { "Box entries not objects", [&] { parseBoxPage(R"({"entries":[1]})", "0", endpoints); }, "Box listing" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.parse();
            // Reached only when the parser didn't throw. It records a failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const CloudError& error) {
            EXPECT_EQ(error, CloudError::invalidResponse(c.text));
        }
    }
    // The counterpart to the two refused links: with the right host and https the same link is
    // accepted and kept unchanged.
    const auto page = parseGraphPage(R"({"value":[],"@odata.nextLink":"https://graph.microsoft.com/v1.0/next"})", endpoints);
    EXPECT_EQ(page.next, "https://graph.microsoft.com/v1.0/next");
}

// The root's id is asked for first, since a file listing names parents only by id and doesn't say
// which one is the root.
TEST(CloudListing, GoogleDriveReadsTheRootThenPages)
{
    Pages pages;
    pages.byTarget["GET /drive/v3/files/root?fields=id"] = R"({"id":"ROOT"})";
    // Stored without a query, so it answers the first listing request whatever its parameters are.
    // The request with pageToken=P2 finds its own, more exact entry first.
    pages.byTarget["GET /drive/v3/files"] = R"({"files":[
        {"id":"f1","name":"notes.txt","quotaBytesUsed":"77","parents":["ROOT"],"webViewLink":"https://docs.example/f1"},
        {"id":"f2","name":"orphan"},
        {"name":"no id"}],"nextPageToken":"P2"})";
    auto session = pages.session(CloudService::googleDrive);
    // The second page answers only to its token.
    pages.byTarget["GET /drive/v3/files?q=trashed%20%3D%20false%20and%20%27me%27%20in%20owners&pageSize=1000&fields="
                   "nextPageToken%2Cfiles%28id%2Cname%2CmimeType%2Csize%2CquotaBytesUsed%2Cparents%2CmodifiedTime%"
                   "2CwebViewLink%29&pageToken=P2"]
        = R"({"files":[{"id":"d1","name":"Docs","mimeType":"application/vnd.google-apps.folder","parents":["ROOT"]}]})";
    const auto listing = session.listAll({}, {});
    EXPECT_EQ(listing.rootID, "ROOT");
    // The entry without an id is dropped, and the rest keep the order of the pages.
    EXPECT_EQ(ids(listing.entries), (std::vector<std::string> { "f1", "f2", "d1" }));
    // The size and the quota use are separate: "f1" has no size and reads as 0, while its
    // quotaBytesUsed, sent as the string "77", becomes a number.
    EXPECT_EQ(listing.entries[0].size, 0u);
    EXPECT_EQ(listing.entries[0].quotaBytes, 77u);
    EXPECT_EQ(listing.entries[0].webURL, "https://docs.example/f1");
    // A file without parents keeps no parent; it is not quietly placed under the root.
    EXPECT_FALSE(listing.entries[1].parentID);
    EXPECT_TRUE(listing.entries[2].isFolder);

    // A root answer without an id must end the listing at once. The request count of one below
    // shows that no files were asked for after it.
    Pages rootless;
    rootless.byTarget["GET /drive/v3/files/root?fields=id"] = R"({"name":"x"})";
    auto broken = rootless.session(CloudService::googleDrive);
    try {
        broken.listAll({}, {});
        ADD_FAILURE() << "listed";
    } catch (const CloudError& error) {
        EXPECT_EQ(error, CloudError::invalidResponse("Google Drive root"));
    }
    EXPECT_EQ(rootless.server.requestCount(), 1u);
}

TEST(CloudListing, OneDriveFollowsNextLinksOnItsOwnHost)
{
    Pages pages;
    auto session = pages.session(CloudService::oneDrive);
    // The next link is built from the server's own address, because a link to another host is
    // refused as an invalid page.
    const std::string base = pages.server.base();
    // "R" carries the root mark, so it supplies the rootID and isn't listed as an entry. "gone"
    // carries that mark too but is deleted, and must neither replace the root nor be listed.
    pages.byTarget["GET /v1.0/me/drive/root/delta"] = R"({"value":[
        {"id":"R","name":"root","root":{}},
        {"id":"gone","name":"x","deleted":{},"root":{}},
        {"id":"a","name":"A","folder":{},"parentReference":{"id":"R"},"size":999}],
        "@odata.nextLink":")" + base + R"(/v1.0/page2"})";
    // Only a nextLink leads to another page. The deltaLink here is not followed, so the listing
    // ends.
    pages.byTarget["GET /v1.0/page2"] = R"({"value":[{"id":"b","name":"b.txt","file":{},"size":5,
        "parentReference":{"id":"a"},"webUrl":"https://onedrive.example/b"}],"@odata.deltaLink":"ignored"})";
    const auto listing = session.listAll({}, {});
    EXPECT_EQ(listing.rootID, "R");
    EXPECT_EQ(ids(listing.entries), (std::vector<std::string> { "a", "b" }));
    // The folder's reported size of 999 is read as 0; only files bring a size of their own.
    EXPECT_EQ(listing.entries[0].size, 0u);
    EXPECT_EQ(listing.entries[1].size, 5u);
    EXPECT_EQ(listing.entries[1].webURL, "https://onedrive.example/b");

    // With no root entry in the whole listing there is no rootID, so the result is an error and
    // not a tree without a top.
    Pages rootless;
    rootless.byTarget["GET /v1.0/me/drive/root/delta"] = R"({"value":[{"id":"a","name":"A"}]})";
    auto broken = rootless.session(CloudService::oneDrive);
    EXPECT_THROW(broken.listAll({}, {}), CloudError);
}

TEST(CloudListing, BoxWalksFoldersDepthFirstWithEncodedIds)
{
    Pages pages;
    // These parameters come with each page of each folder; later pages of a folder add the marker
    // at the end.
    const std::string query = "?fields=id%2Ctype%2Cname%2Csize%2Cmodified_at&limit=1000&usemarker=true";
    // Two folders, a file and a web link, which is skipped. The id "a/b c" shows that ids are
    // encoded before they go into a path: its slash would otherwise split the path.
    pages.byTarget["GET /2.0/folders/0/items" + query] = R"({"entries":[
        {"type":"folder","id":"12","name":"A"},{"type":"folder","id":"a/b c","name":"B"},
        {"type":"file","id":"5","name":"f","size":3},{"type":"web_link","id":"6","name":"l"}],"next_marker":"M"})";
    // An empty next_marker ends a folder just as a null or an absent one does; the three folders
    // here cover all three forms.
    pages.byTarget["GET /2.0/folders/0/items" + query + "&marker=M"] = R"({"entries":[],"next_marker":""})";
    pages.byTarget["GET /2.0/folders/a%2Fb%20c/items" + query] = R"({"entries":[{"type":"file","id":"7","name":"g"}]})";
    pages.byTarget["GET /2.0/folders/12/items" + query] = R"({"entries":[],"next_marker":null})";
    auto session = pages.session(CloudService::box);
    const auto listing = session.listAll({}, {});
    EXPECT_EQ(listing.rootID, "0");
    // Folder ids get a "d" and file ids an "f" in front, so a folder and a file with the same
    // number stay apart. The remoteID keeps the bare id for requests. The root stays a plain "0".
    EXPECT_EQ(ids(listing.entries), (std::vector<std::string> { "d12", "da/b c", "f5", "f7" }));
    EXPECT_EQ(listing.entries[0].parentID, "0");
    EXPECT_EQ(listing.entries[3].parentID, "da/b c");
    EXPECT_EQ(listing.entries[0].remoteID, "12");
    // Paths leave out the query, so the root's two pages show up as the same target twice. The
    // root is read to its last marker before a subfolder is opened.
    std::vector<std::string> targets;
    for (const auto& request : pages.server.requests())
        targets.push_back(request.path());
    // The folder found last on a page is listed next.
    EXPECT_EQ(targets, (std::vector<std::string> { "/2.0/folders/0/items", "/2.0/folders/0/items",
                           "/2.0/folders/a%2Fb%20c/items", "/2.0/folders/12/items" }));
}

TEST(CloudAccountRead, ReadsEachServicesFieldsWithFallbacks)
{
    // The two texts are the answers of the service's account requests; the second is empty for the
    // services that need only one.
    struct Case {
        const char* name;
        CloudService service;
        const char* first;
        const char* second;
        CloudAccount expected;
    };
    // A missing email or login falls back to the service's name, and a null mail to the
    // userPrincipalName. Without an allocation the total stays unset, not 0. Google's numbers
    // arrive as strings. Box's 60 used of 50 is passed on without clamping.
    const Case cases[] = {
        { "Dropbox without email or allocation", CloudService::dropbox, R"({"account_id":"dbid:1"})", R"({"used":10})",
            { CloudService::dropbox, "dbid:1", "Dropbox", std::nullopt, 10 } },
        { "Google without user", CloudService::googleDrive, R"({"storageQuota":{"limit":"1000","usage":"5"}})", "",
            { CloudService::googleDrive, "", "Google Drive", 1000, 5 } },
        { "OneDrive mail null", CloudService::oneDrive, R"({"id":"drive","quota":{"total":100,"used":1}})",
            R"({"mail":null,"userPrincipalName":"ann@example.com"})",
            { CloudService::oneDrive, "drive", "ann@example.com", 100, 1 } },
        { "Box without login", CloudService::box, R"({"id":"7","space_amount":50,"space_used":60})", "",
            { CloudService::box, "7", "Box", 50, 60 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCloudAccount(c.service, c.first, c.second), c.expected);
    }
    try {
        // Valid JSON that isn't an object must give a CloudError, not an exception from the JSON
        // library.
        parseCloudAccount(CloudService::box, "[1]");
        ADD_FAILURE() << "accepted";
    } catch (const CloudError& error) {
        EXPECT_STREQ(error.what(), "The cloud service sent something unexpected (not an object).");
    }
}

TEST(CloudAccountRead, DropboxReadsTwoAnswersInOrder)
{
    Pages pages;
    pages.byTarget["POST /2/users/get_current_account"] = R"({"account_id":"dbid:1","email":"ann@example.com"})";
    pages.byTarget["POST /2/users/get_space_usage"] = R"({"used":5,"allocation":{"allocated":100}})";
    auto session = pages.session(CloudService::dropbox);
    // One account is put together from both answers: the id and email from the first, 5 used of
    // 100 from the second.
    EXPECT_EQ(session.account({}), (CloudAccount { CloudService::dropbox, "dbid:1", "ann@example.com", 100, 5 }));
    const auto requests = pages.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The account request has no arguments, yet it sends the JSON text null with a JSON content
    // type, not an empty body.
    EXPECT_EQ(requests[0].body, "null");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
}

TEST(CloudRemoval, EachServiceGetsOneRequestWithTheIdEncoded)
{
    struct Case {
        CloudService service;
        bool folder;
        const char* method;
        std::string target;
        std::string body;
    };
    // Within a URL the slash and the space become %2F and %20 while the colon stays. Dropbox takes
    // the id in its JSON body, so there it is not encoded. The folder flag picks between Box's two
    // paths, and only folders ask for recursive removal.
    const Case cases[] = {
        { CloudService::dropbox, true, "POST", "/2/files/delete_v2", R"({"path":"id:a/b c"})" },
        { CloudService::googleDrive, false, "PATCH", "/drive/v3/files/id:a%2Fb%20c?supportsAllDrives=true",
            R"({"trashed":true})" },
        { CloudService::oneDrive, false, "DELETE", "/v1.0/me/drive/items/id:a%2Fb%20c", "" },
        { CloudService::box, true, "DELETE", "/2.0/folders/id:a%2Fb%20c?recursive=true", "" },
        { CloudService::box, false, "DELETE", "/2.0/files/id:a%2Fb%20c", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.service)) + (c.folder ? " folder" : " file"));
        // Answers 204 without a body to whatever is asked, so send must accept a success that has
        // nothing to parse.
        FakeCloudServer server([](const FakeCloudServer::Request&) {
            FakeCloudServer::Response response;
            response.status = 204;
            return response;
        });
        const CloudHTTP http = loopbackCloudClient();
        CloudSession session(c.service, { "id", "s" }, http, CloudEndpoints::allAt(server.base()), { "t", {}, {} }, {});
        // trash only describes the request and send performs it. It is given the session's
        // endpoints so that the request reaches the test server.
        EXPECT_NO_THROW(session.send(CloudSession::trash(c.service, session.endpoints(), "id:a/b c", c.folder), {}));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].target, c.target);
        EXPECT_EQ(requests[0].body, c.body);
    }
}

TEST(CloudListing, AListingThatWouldNeverEndStopsWithAnError)
{
    // Each service's answer that points back at itself, and one that goes on
    // with new cursors for ever.
    struct Case {
        const char* name;
        CloudService service;
        // The count is the number of requests answered before this one, so the first request sees
        // 0.
        std::function<std::string(const FakeCloudServer::Request&, int count)> page;
        const char* error;
    };
    // There are two ways to end: "repeats itself" when a cursor, link, marker or folder comes a
    // second time, and "too long" when new ones keep coming until a limit is reached.
    const Case cases[] = {
        { "Dropbox repeats its cursor", CloudService::dropbox,
            [](const FakeCloudServer::Request&, int) {
                return std::string(R"({"entries":[{".tag":"file","id":"id:1","name":"a","path_lower":"/a"}],)"
                                   R"("cursor":"same","has_more":true})");
            },
            "Dropbox listing repeats itself" },
        { "Dropbox goes back to an older cursor", CloudService::dropbox,
            [](const FakeCloudServer::Request&, int count) {
                // The cursors run c0, c1, c2, c0. No two neighbours are equal, so comparing with
                // the previous cursor alone would miss the loop.
                return R"({"entries":[],"cursor":"c)" + std::to_string(count % 3) + R"(","has_more":true})";
            },
            "Dropbox listing repeats itself" },
        { "Dropbox never ends", CloudService::dropbox,
            [](const FakeCloudServer::Request&, int count) {
                return R"({"entries":[],"cursor":"c)" + std::to_string(count) + R"(","has_more":true})";
            },
            "Dropbox listing too long" },
        { "Google repeats its page token", CloudService::googleDrive,
            [](const FakeCloudServer::Request& request, int) {
                return std::string(request.path() == "/drive/v3/files/root" ? R"({"id":"R"})"
                                                                            : R"({"files":[],"nextPageToken":"T"})");
            },
            "Google Drive listing repeats itself" },
        { "Graph links back to its first page", CloudService::oneDrive,
            [](const FakeCloudServer::Request& request, int) {
                // Host and target come from the request itself, so the link passes the host check
                // and names the very page that was just asked for.
                return R"({"value":[{"id":"R","name":"root","root":{}}],"@odata.nextLink":"http://)"
                    + request.headers.at("host") + request.target + "\"}";
            },
            "OneDrive listing repeats itself" },
        { "Box lists the root inside itself", CloudService::box,
            [](const FakeCloudServer::Request&, int) {
                return std::string(R"({"entries":[{"type":"folder","id":"0","name":"All Files"}]})");
            },
            "Box listing repeats itself" },
        { "Box lists a folder inside its child", CloudService::box,
            [](const FakeCloudServer::Request& request, int) {
                // Folder 1 is found in the root and again in its own listing. Without a record of
                // folders already met, the walk would go down for ever.
                return std::string(request.path() == "/2.0/folders/0/items"
                        ? R"({"entries":[{"type":"folder","id":"1","name":"A"}]})"
                        : R"({"entries":[{"type":"folder","id":"1","name":"A again"}]})");
            },
            "Box listing repeats itself" },
        { "Box repeats a marker", CloudService::box,
            [](const FakeCloudServer::Request&, int) { return std::string(R"({"entries":[],"next_marker":"M"})"); },
            "Box listing repeats itself" },
        { "Box entries without end", CloudService::box,
            [](const FakeCloudServer::Request&, int count) {
                // Each answer brings a new file and a new marker, such as id 0 with m0 and then id
                // 1 with m1, so nothing repeats and only a limit can stop it.
                return R"({"entries":[{"type":"file","id":")" + std::to_string(count)
                    + R"(","name":"f","size":1}],"next_marker":"m)" + std::to_string(count) + "\"}";
            },
            "Box listing too long" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the server's handler counts while the test reads. It is declared before
        // the server, whose handler refers to it, and so outlives it.
        std::atomic<int> count { 0 };
        FakeCloudServer server([&](const FakeCloudServer::Request& request) {
            return jsonResponse(c.page(request, count++));
        });
        const CloudHTTP http = loopbackCloudClient();
        CloudSession session(c.service, { "id", "s" }, http, CloudEndpoints::allAt(server.base()),
            { "t", "r", std::nullopt }, {});
        // Small limits, set before the listing starts, let the cases with ever-new cursors finish
        // after at most 52 requests.
        session.setListingLimits({ 50, 40 });
        try {
            session.listAll({}, {});
            ADD_FAILURE() << "listed";
        } catch (const CloudError& error) {
            EXPECT_EQ(error, CloudError::invalidResponse(c.error));
        }
        // It ended within the limits, not by a time-out.
        EXPECT_LE(count.load(), 52);
    }
}
