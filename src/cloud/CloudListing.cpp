/*
 * Fetches the account details and the complete file listing of one cloud drive, in the way each
 * service wants it. listAll() picks the lister by m_service. Each lister requests a page, has it
 * parsed into entries and a next step, passes the entries to its ListingGuard, reports progress
 * and goes on until no next step is left. Dropbox and Google Drive continue with a cursor or token
 * and OneDrive with a whole link, while Box is walked folder by folder. An exception at any step
 * drops the pages gathered so far.
 */
#include "cloud/CloudSession.h"

#include "cloud/CloudError.h"
#include "cloud/CloudJSON.h"
#include "cloud/CloudOAuth.h"
#include "cloud/CloudPages.h"

#include <unordered_set>

namespace tarnel {

namespace {

// Keeps one listing finite. A service, or something posing as it, that hands
// back a cursor or a folder it already gave would otherwise be asked again and
// again; one that never stops would fill memory.
class ListingGuard {
public:
    ListingGuard(std::string listing, CloudSession::ListingLimits limits)
        : m_listing(std::move(listing))
        , m_limits(limits)
    {
    }

    // After every page: counts it and adds its entries, within the limits.
    void add(std::vector<CloudEntry>& all, std::vector<CloudEntry>&& page)
    {
        // Checked before the insert, so the list never grows past its limit. Reaching a limit is
        // allowed: with a limit of 3 pages the third is taken and the fourth throws.
        if (++m_pages > m_limits.pages || all.size() + page.size() > m_limits.entries)
            throw CloudError::invalidResponse(m_listing + " too long");
        // The entries are moved out of page, so a caller that needs something from them must read
        // it before calling add().
        all.insert(all.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    // A cursor, page token, next link, marker or folder id to follow: one the
    // listing already followed ends it.
    void follow(const std::string& kind, const std::string& key)
    {
        // A hash keeps the memory small whatever the keys' length; two keys
        // sharing one are too unlikely to matter.
        if (!m_seen.insert(std::hash<std::string> {}(kind + '\0' + key)).second)
            throw CloudError::invalidResponse(m_listing + " repeats itself");
    }

private:
    std::string m_listing;
    CloudSession::ListingLimits m_limits;
    // Counts over the whole listing; for Box that means the pages of all folders together.
    std::size_t m_pages = 0;
    // Hashes of the kind, a zero byte and the key, so a folder "5" and a token "5" don't count as
    // a repeat.
    std::unordered_set<std::size_t> m_seen;
};

} // namespace

CloudAccount CloudSession::account(std::stop_token stop)
{
    switch (m_service) {
    case CloudService::dropbox: {
        const std::string who = send(dropboxRPCRequest(m_endpoints.dropboxAPI + "/2/users/get_current_account"), stop);
        // The result is thrown away: the call matters only when it throws, which then saves the
        // second request. OneDrive's drive answer is tried the same way below.
        parseCloudAccount(m_service, who, "{}");
        const std::string space = send(dropboxRPCRequest(m_endpoints.dropboxAPI + "/2/users/get_space_usage"), stop);
        return parseCloudAccount(m_service, who, space);
    }
    case CloudService::googleDrive:
        return parseCloudAccount(m_service,
            send(get(m_endpoints.googleAPI + "/drive/v3/about?fields=user(emailAddress,permissionId),storageQuota(limit,usage)"),
                stop));
    case CloudService::oneDrive: {
        const std::string drive = send(get(m_endpoints.graph + "/v1.0/me/drive?$select=id,owner,quota"), stop);
        parseCloudAccount(m_service, drive, "{}");
        const std::string me = send(get(m_endpoints.graph + "/v1.0/me?$select=id,userPrincipalName,mail"), stop);
        return parseCloudAccount(m_service, drive, me);
    }
    case CloudService::box:
        return parseCloudAccount(m_service,
            send(get(m_endpoints.boxAPI + "/2.0/users/me?fields=id,login,space_amount,space_used"), stop));
    }
    // Every case above returns, so only an m_service outside the listed services gets here.
    throw CloudError::invalidResponse("not an object");
}

CloudSession::Listing CloudSession::listAll(const Progress& progress, std::stop_token stop)
{
    switch (m_service) {
    case CloudService::dropbox: return listDropbox(progress, stop);
    case CloudService::googleDrive: return listGoogleDrive(progress, stop);
    case CloudService::oneDrive: return listOneDrive(progress, stop);
    case CloudService::box: return listBox(progress, stop);
    }
    return {};
}

CloudSession::Listing CloudSession::listDropbox(const Progress& progress, std::stop_token stop)
{
    Listing listing;
    ListingGuard guard("Dropbox listing", m_limits);
    std::optional<std::string> cursor;
    do {
        // Only the first request carries the path and the options; the cursor stands for them
        // afterwards, so the continue call takes nothing else.
        const CloudRequest request = cursor
            ? dropboxRPCRequest(m_endpoints.dropboxAPI + "/2/files/list_folder/continue",
                  nlohmann::json { { "cursor", *cursor } })
            : dropboxRPCRequest(m_endpoints.dropboxAPI + "/2/files/list_folder",
                  nlohmann::json { { "path", "" }, { "recursive", true }, { "limit", 2000 }, { "include_deleted", false } });
        CloudPage page = parseDropboxPage(send(request, stop), m_endpoints);
        guard.add(listing.entries, std::move(page.entries));
        cursor = std::move(page.next);
        // Noted before it is sent, so a cursor handed out twice ends the listing without another
        // request. The last page brings none, and the loop ends.
        if (cursor)
            guard.follow("cursor", *cursor);
        if (progress)
            progress(int64_t(listing.entries.size()), "Listing Dropbox");
    } while (cursor);
    return listing;
}

CloudSession::Listing CloudSession::listGoogleDrive(const Progress& progress, std::stop_token stop)
{
    Listing listing;
    // "root" works as an alias in the URL, but files name their parents by real ID. The ID is
    // therefore fetched first and kept as rootID.
    const nlohmann::json root = parseCloudJSON(send(get(m_endpoints.googleAPI + "/drive/v3/files/root?fields=id"), stop));
    if (!root.is_object())
        throw CloudError::invalidResponse("not an object");
    const auto rootID = jsonString(root, { "id" });
    if (!rootID)
        throw CloudError::invalidResponse("Google Drive root");
    listing.rootID = *rootID;
    ListingGuard guard("Google Drive listing", m_limits);
    std::optional<std::string> token;
    do {
        // Built anew for every page with the same filter and fields, since a page token belongs to
        // the query that produced it. The filter leaves out the trash and files that other people
        // own.
        FormItems query {
            { "q", "trashed = false and 'me' in owners" },
            { "pageSize", "1000" },
            { "fields", "nextPageToken,files(id,name,mimeType,size,quotaBytesUsed,parents,modifiedTime,webViewLink)" },
        };
        if (token)
            query.emplace_back("pageToken", *token);
        CloudPage page = parseGooglePage(send(get(m_endpoints.googleAPI + "/drive/v3/files" + queryString(query)), stop),
            m_endpoints);
        guard.add(listing.entries, std::move(page.entries));
        token = std::move(page.next);
        if (token)
            guard.follow("token", *token);
        if (progress)
            progress(int64_t(listing.entries.size()), "Listing Google Drive");
    } while (token);
    return listing;
}

CloudSession::Listing CloudSession::listOneDrive(const Progress& progress, std::stop_token stop)
{
    Listing listing;
    ListingGuard guard("OneDrive listing", m_limits);
    std::optional<std::string> rootID;
    std::optional<std::string> url = m_endpoints.graph
        + "/v1.0/me/drive/root/delta?$select=id,name,size,folder,file,root,parentReference,deleted,webUrl,"
          "lastModifiedDateTime";
    while (url) {
        // Noted at the top of the loop, so the starting URL is covered too and a next link that
        // leads back to it is caught.
        guard.follow("link", *url);
        CloudPage page = parseGraphPage(send(get(*url), stop), m_endpoints);
        guard.add(listing.entries, std::move(page.entries));
        // The first page that names a root settles it. While none has, rootID stays empty and the
        // next page is asked.
        if (!rootID)
            rootID = std::move(page.rootID);
        // A next link is a complete URL with its own query, so $select isn't added again.
        url = std::move(page.next);
        if (progress)
            progress(int64_t(listing.entries.size()), "Listing OneDrive");
    }
    // Can be decided only after the last page, since any of them may bring the root.
    if (!rootID)
        throw CloudError::invalidResponse("OneDrive root");
    listing.rootID = *rootID;
    return listing;
}

CloudSession::Listing CloudSession::listBox(const Progress& progress, std::stop_token stop)
{
    Listing listing;
    // Box gives the root folder of every account the ID "0", so no request is needed to find it.
    listing.rootID = "0";
    ListingGuard guard("Box listing", m_limits);
    // Folders still to be read, used as a stack in place of recursion, so deep nesting can't
    // exhaust the call stack. If the root holds A and then B, B and everything below it is read
    // before A.
    std::vector<std::string> folders { "0" };
    // The root is noted as well, so an entry below it that claims the ID "0" ends the listing
    // instead of starting it over.
    guard.follow("folder", "0");
    while (!folders.empty()) {
        // A copy, because pop_back destroys the element and folder is needed for each of its
        // pages.
        const std::string folder = folders.back();
        folders.pop_back();
        // Starts empty for each folder: a marker continues only the folder it came from.
        std::optional<std::string> marker;
        do {
            FormItems query { { "fields", "id,type,name,size,modified_at" }, { "limit", "1000" }, { "usemarker", "true" } };
            if (marker)
                query.emplace_back("marker", *marker);
            // Folder ids come from the service: encoded, "/" included, so one can never reach another path.
            const std::string url
                = m_endpoints.boxAPI + "/2.0/folders/" + pathSegmentEncoded(folder) + "/items" + queryString(query);
            CloudPage page = parseBoxPage(send(get(url), stop), folder, m_endpoints);
            // Must run before add(), which moves the entries away along with their IDs. A folder
            // that turns up a second time makes follow() throw, so none is read twice.
            for (const auto& entry : page.entries)
                if (entry.isFolder) {
                    guard.follow("folder", entry.remoteID);
                    folders.push_back(entry.remoteID);
                }
            guard.add(listing.entries, std::move(page.entries));
            marker = std::move(page.next);
            // The folder is part of the kind, so the same marker text in two folders isn't taken
            // for a repeat.
            if (marker)
                guard.follow("marker " + folder, *marker);
            if (progress)
                progress(int64_t(listing.entries.size()), "Listing Box");
        } while (marker);
    }
    return listing;
}

} // namespace tarnel
