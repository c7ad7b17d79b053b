/*
 * Turns the JSON answers of Dropbox, Google Drive, OneDrive and Box into the same CloudEntry,
 * CloudPage and CloudAccount records. A page parser checks the body and its item array first, then
 * converts item by item, and last works out whether another page follows. A malformed page throws,
 * while an unusable item is skipped, so a page may yield fewer entries than it lists. An entry's
 * id and parentID must be formed alike within a service, because a child finds its folder by
 * comparing them; remoteID holds the service's own identifier.
 */
#include "cloud/CloudPages.h"

#include "cloud/CloudError.h"
#include "cloud/CloudJSON.h"
#include "cloud/CloudOAuth.h"
#include "projects/UrlText.h"

namespace tarnel {

namespace {

nlohmann::json objectBody(std::string_view body, const char* what)
{
    // Text that is not JSON throws from parseCloudJSON with its own message; `what` is used for
    // valid JSON of another type.
    nlohmann::json json = parseCloudJSON(body);
    if (!json.is_object())
        throw CloudError::invalidResponse(what);
    return json;
}

// The array of objects under a key; a page without it is not a page.
const nlohmann::json& itemArray(const nlohmann::json& page, const char* key, const char* what)
{
    // The result points into `page`, so the caller must keep the page alive while it reads the
    // items.
    const nlohmann::json* items = jsonAt(page, { key });
    if (!items || !items->is_array())
        throw CloudError::invalidResponse(what);
    // One element that is not an object fails the whole page before any entry is built, so the
    // parsers can look up keys in an item without testing its type.
    for (const auto& item : *items)
        if (!item.is_object())
            throw CloudError::invalidResponse(what);
    return *items;
}

} // namespace

std::optional<CloudEntry> dropboxEntry(const nlohmann::json& item, const CloudEndpoints& endpoints)
{
    const auto tag = jsonString(item, { ".tag" });
    const auto lower = jsonString(item, { "path_lower" });
    const auto name = jsonString(item, { "name" });
    const auto id = jsonString(item, { "id" });
    // Other tags, such as the "deleted" of a removed path, give no entry.
    if (!tag || (*tag != "file" && *tag != "folder") || !lower || !name || !id)
        return std::nullopt;
    CloudEntry entry;
    // The lower-case path serves as the id, so the parent's id can be cut from it without another
    // lookup.
    entry.id = *lower;
    const auto slash = lower->rfind('/');
    // "/photos/a.jpg" has the parent "/photos", and "/photos" has the empty string, which stands
    // for the top folder.
    entry.parentID = slash == std::string::npos ? std::string() : lower->substr(0, slash);
    entry.name = *name;
    entry.isFolder = *tag == "folder";
    entry.size = jsonUInt64(jsonAt(item, { "size" })).value_or(0);
    entry.modified = parseCloudDate(jsonAt(item, { "server_modified" }));
    entry.remoteID = *id;
    // The web address uses the path with its original capitals where the item has one, else the
    // lower-case path.
    const std::string shown = jsonString(item, { "path_display" }).value_or(*lower);
    entry.webURL = httpsOnly(endpoints.dropboxWeb + "/home" + urlPathEncoded(shown));
    return entry;
}

std::optional<CloudEntry> googleEntry(const nlohmann::json& item, const CloudEndpoints& endpoints)
{
    const auto id = jsonString(item, { "id" });
    const auto name = jsonString(item, { "name" });
    if (!id || !name)
        return std::nullopt;
    CloudEntry entry;
    entry.id = *id;
    // The first parent is used, and only if all of them are strings; otherwise parentID stays as
    // the new entry had it.
    if (const auto* parents = jsonAt(item, { "parents" }); parents && parents->is_array() && !parents->empty()) {
        bool strings = true;
        for (const auto& parent : *parents)
            strings = strings && parent.is_string();
        if (strings)
            entry.parentID = parents->front().get<std::string>();
    }
    entry.name = *name;
    // An item without a "mimeType" compares unequal and so counts as a file.
    entry.isFolder = jsonString(item, { "mimeType" }) == std::optional<std::string>("application/vnd.google-apps.folder");
    entry.size = jsonUInt64(jsonAt(item, { "size" })).value_or(0);
    entry.quotaBytes = jsonUInt64(jsonAt(item, { "quotaBytesUsed" }));
    entry.modified = parseCloudDate(jsonAt(item, { "modifiedTime" }));
    entry.remoteID = *id;
    // The service's own link comes first, with an address built from the id as the substitute;
    // either one goes through httpsOnly.
    auto link = jsonString(item, { "webViewLink" });
    entry.webURL = httpsOnly(link ? link : std::optional<std::string>(endpoints.googleDriveWeb + "/open?id=" + percentEncoded(*id)));
    return entry;
}

// folderID is the plain Box id of the folder that was listed, without the "d" that entry ids
// carry.
std::optional<CloudEntry> boxEntry(const nlohmann::json& item, const std::string& folderID,
    const CloudEndpoints& endpoints)
{
    const auto type = jsonString(item, { "type" });
    const auto id = jsonString(item, { "id" });
    const auto name = jsonString(item, { "name" });
    if (!type || (*type != "file" && *type != "folder") || !id || !name)
        return std::nullopt;
    CloudEntry entry;
    entry.isFolder = *type == "folder";
    // The prefix keeps a file and a folder with the same number apart: 12 becomes "f12" or "d12".
    entry.id = (entry.isFolder ? "d" : "f") + *id;
    // Must match the form of the folder's own entry id: items in folder 12 get "d12", while the
    // root keeps its bare "0".
    entry.parentID = folderID == "0" ? std::string("0") : "d" + folderID;
    entry.name = *name;
    // A folder's size is set to 0 even when the item states one.
    entry.size = entry.isFolder ? 0 : jsonUInt64(jsonAt(item, { "size" })).value_or(0);
    entry.modified = parseCloudDate(jsonAt(item, { "modified_at" }));
    entry.remoteID = *id;
    entry.webURL = httpsOnly(endpoints.boxWeb + "/" + *type + "/" + percentEncoded(*id));
    return entry;
}

CloudPage parseDropboxPage(std::string_view body, const CloudEndpoints& endpoints)
{
    const nlohmann::json page = objectBody(body, "Dropbox listing");
    const auto& items = itemArray(page, "entries", "Dropbox listing");
    // Required on the last page too, though it is handed on only when "has_more" is true.
    const auto cursor = jsonString(page, { "cursor" });
    if (!cursor)
        throw CloudError::invalidResponse("Dropbox listing");
    CloudPage result;
    for (const auto& item : items)
        if (auto entry = dropboxEntry(item, endpoints))
            result.entries.push_back(std::move(*entry));
    // A flag that is missing or not a boolean ends the listing here.
    const auto* more = jsonAt(page, { "has_more" });
    if (more && more->is_boolean() && more->get<bool>())
        result.next = cursor;
    return result;
}

CloudPage parseGooglePage(std::string_view body, const CloudEndpoints& endpoints)
{
    const nlohmann::json page = objectBody(body, "Google Drive listing");
    const auto& items = itemArray(page, "files", "Google Drive listing");
    CloudPage result;
    for (const auto& item : items)
        if (auto entry = googleEntry(item, endpoints))
            result.entries.push_back(std::move(*entry));
    // A page without a token leaves `next` empty, which marks the last page.
    result.next = jsonString(page, { "nextPageToken" });
    return result;
}

CloudPage parseGraphPage(std::string_view body, const CloudEndpoints& endpoints)
{
    const nlohmann::json page = objectBody(body, "OneDrive listing");
    const auto& items = itemArray(page, "value", "OneDrive listing");
    CloudPage result;
    for (const auto& item : items) {
        // Tested before anything else, so a deleted item is skipped even if it has an id and a
        // name.
        if (item.contains("deleted"))
            continue;
        const auto id = jsonString(item, { "id" });
        if (!id)
            continue;
        // The root gives its id to the page and is not listed as an entry. This comes before the
        // name test, so a root without a name still counts.
        if (item.contains("root")) {
            result.rootID = id;
            continue;
        }
        const auto name = jsonString(item, { "name" });
        if (!name)
            continue;
        CloudEntry entry;
        entry.id = *id;
        // Stays empty when the item names no parent; the entry is kept all the same.
        entry.parentID = jsonString(item, { "parentReference", "id" });
        entry.name = *name;
        entry.isFolder = item.contains("folder");
        entry.size = entry.isFolder ? 0 : jsonUInt64(jsonAt(item, { "size" })).value_or(0);
        entry.modified = parseCloudDate(jsonAt(item, { "lastModifiedDateTime" }));
        entry.remoteID = *id;
        entry.webURL = httpsOnly(jsonString(item, { "webUrl" }));
        result.entries.push_back(std::move(entry));
    }
    // The next page carries the bearer token: it must stay on the Graph host.
    if (const auto next = jsonString(page, { "@odata.nextLink" })) {
        // The added "/" matters: without it, a longer host name that merely begins with the Graph
        // address would pass. A link that fails throws away the whole page, so the listing does
        // not end early as if it were complete.
        if (next->rfind(endpoints.graph + "/", 0) != 0)
            throw CloudError::invalidResponse("OneDrive listing");
        result.next = next;
    }
    return result;
}

// The parent of these entries is taken from folderID, not from the items, so the caller must pass
// the folder this page was fetched for.
CloudPage parseBoxPage(std::string_view body, const std::string& folderID, const CloudEndpoints& endpoints)
{
    const nlohmann::json page = objectBody(body, "Box listing");
    const auto& items = itemArray(page, "entries", "Box listing");
    CloudPage result;
    for (const auto& item : items)
        if (auto entry = boxEntry(item, folderID, endpoints))
            result.entries.push_back(std::move(*entry));
    // An empty marker means the end, just as a missing one does; passing it on would ask for a
    // further page.
    if (auto marker = jsonString(page, { "next_marker" }); marker && !marker->empty())
        result.next = marker;
    return result;
}

CloudAccount parseCloudAccount(CloudService service, std::string_view first, std::string_view second)
{
    const nlohmann::json a = objectBody(first, "not an object");
    // Dropbox and OneDrive need two answers. For the others `second` is not parsed, so its empty
    // default cannot fail as bad JSON.
    const bool twoAnswers = service == CloudService::dropbox || service == CloudService::oneDrive;
    const nlohmann::json b = twoAnswers ? objectBody(second, "not an object") : nlohmann::json::object();
    CloudAccount account;
    account.service = service;
    // Shown as the account's name when the answer gives no address or login.
    const std::string fallback = displayName(service);
    switch (service) {
    case CloudService::dropbox:
        account.accountID = jsonString(a, { "account_id" }).value_or("");
        account.name = jsonString(a, { "email" }).value_or(fallback);
        // Dropbox's first answer names the account and the second holds its space figures, so the
        // order of the two bodies matters.
        account.quotaTotal = jsonUInt64(jsonAt(b, { "allocation", "allocated" }));
        account.quotaUsed = jsonUInt64(jsonAt(b, { "used" }));
        break;
    case CloudService::googleDrive:
        account.accountID = jsonString(a, { "user", "permissionId" }).value_or("");
        account.name = jsonString(a, { "user", "emailAddress" }).value_or(fallback);
        account.quotaTotal = jsonUInt64(jsonAt(a, { "storageQuota", "limit" }));
        account.quotaUsed = jsonUInt64(jsonAt(a, { "storageQuota", "usage" }));
        break;
    // Here the order is the other way round: the first answer holds the quota and the second the
    // person. The person's id is preferred, with the id of the first answer as the substitute.
    case CloudService::oneDrive: {
        auto id = jsonString(b, { "id" });
        account.accountID = id ? *id : jsonString(a, { "id" }).value_or("");
        auto mail = jsonString(b, { "mail" });
        account.name = mail ? *mail : jsonString(b, { "userPrincipalName" }).value_or(fallback);
        account.quotaTotal = jsonUInt64(jsonAt(a, { "quota", "total" }));
        account.quotaUsed = jsonUInt64(jsonAt(a, { "quota", "used" }));
        break;
    }
    case CloudService::box:
        account.accountID = jsonString(a, { "id" }).value_or("");
        account.name = jsonString(a, { "login" }).value_or(fallback);
        account.quotaTotal = jsonUInt64(jsonAt(a, { "space_amount" }));
        account.quotaUsed = jsonUInt64(jsonAt(a, { "space_used" }));
        break;
    }
    // A missing account id becomes an empty string and does not throw, so a caller that needs one
    // must test for it.
    return account;
}

} // namespace tarnel
