/*
 * Gathers what differs between the four services: stored and shown names, OAuth options and
 * addresses. The functions keep no state; the endpoint addresses are built from the bases in the
 * CloudEndpoints object, while the console pages are fixed. CloudSession forms its token requests
 * from these answers, so a change here changes what it posts. A new service needs its own case in
 * each switch, or it gets the value returned after that switch.
 */
#include "cloud/CloudService.h"

namespace tarnel {

// These texts are part of account ids, keyring item names and the tree's root path. Changing one
// would leave items stored under the old text, such as "credentials:box", unfound.
const char* rawValue(CloudService service)
{
    switch (service) {
    case CloudService::dropbox: return "dropbox";
    case CloudService::googleDrive: return "googleDrive";
    case CloudService::oneDrive: return "oneDrive";
    case CloudService::box: return "box";
    }
    // Reached only by a value outside the enum. The result is never null, as callers build a
    // std::string from it.
    return "dropbox";
}

// Compares the whole text, case included: "box" gives Box, while "Box" gives none.
std::optional<CloudService> cloudServiceFromRaw(std::string_view raw)
{
    for (CloudService service : AllCloudServices)
        if (raw == rawValue(service))
            return service;
    return std::nullopt;
}

std::string displayName(CloudService service)
{
    switch (service) {
    case CloudService::dropbox: return "Dropbox";
    case CloudService::googleDrive: return "Google Drive";
    case CloudService::oneDrive: return "OneDrive";
    case CloudService::box: return "Box";
    }
    return {};
}

bool needsClientSecret(CloudService service)
{
    return service == CloudService::googleDrive || service == CloudService::box;
}

bool usesPKCE(CloudService service)
{
    return service != CloudService::box;
}

// Several scopes stand in one text, separated by spaces as OAuth wants them. Microsoft issues a
// refresh token only when offline_access is asked for, and without one CloudSession::refresh can
// only throw.
std::optional<std::string> cloudScope(CloudService service)
{
    switch (service) {
    case CloudService::dropbox: return "account_info.read files.metadata.read files.content.write";
    case CloudService::googleDrive: return "https://www.googleapis.com/auth/drive";
    case CloudService::oneDrive: return "offline_access User.Read Files.ReadWrite.All";
    case CloudService::box: return std::nullopt;
    }
    return std::nullopt;
}

bool sendsScopeOnTokenRequests(CloudService service)
{
    return service == CloudService::oneDrive;
}

// The "offline" items make Dropbox and Google issue a refresh token. Google's "consent" prompt
// makes it do so again for a user who has already agreed once.
std::vector<std::pair<std::string, std::string>> extraAuthorizeItems(CloudService service)
{
    switch (service) {
    case CloudService::dropbox: return { { "token_access_type", "offline" } };
    case CloudService::googleDrive: return { { "access_type", "offline" }, { "prompt", "consent" } };
    case CloudService::oneDrive: return { { "response_mode", "query" } };
    case CloudService::box: return {};
    }
    return {};
}

// Sets the bases through pointers to the members. A base added to the struct must be listed here
// too, or it keeps its published host.
CloudEndpoints CloudEndpoints::allAt(const std::string& base)
{
    CloudEndpoints e;
    for (std::string* field : { &e.dropboxWeb, &e.dropboxAPI, &e.googleAccounts, &e.googleOAuth, &e.googleAPI,
             &e.googleDriveWeb, &e.microsoftLogin, &e.graph, &e.boxAccount, &e.boxAPI, &e.boxWeb })
        *field = base;
    return e;
}

std::string CloudEndpoints::authorizeURL(CloudService service) const
{
    switch (service) {
    case CloudService::dropbox: return dropboxWeb + "/oauth2/authorize";
    case CloudService::googleDrive: return googleAccounts + "/o/oauth2/v2/auth";
    case CloudService::oneDrive: return microsoftLogin + "/common/oauth2/v2.0/authorize";
    case CloudService::box: return boxAccount + "/api/oauth2/authorize";
    }
    return {};
}

// Google takes token requests on another host than the sign-in page, and so do Dropbox and Box;
// Microsoft uses one host for both.
std::string CloudEndpoints::tokenURL(CloudService service) const
{
    switch (service) {
    case CloudService::dropbox: return dropboxAPI + "/oauth2/token";
    case CloudService::googleDrive: return googleOAuth + "/token";
    case CloudService::oneDrive: return microsoftLogin + "/common/oauth2/v2.0/token";
    case CloudService::box: return boxAPI + "/oauth2/token";
    }
    return {};
}

std::string CloudEndpoints::apiBase(CloudService service) const
{
    switch (service) {
    case CloudService::dropbox: return dropboxAPI;
    case CloudService::googleDrive: return googleAPI;
    case CloudService::oneDrive: return graph;
    case CloudService::box: return boxAPI;
    }
    return {};
}

std::string consoleURL(CloudService service)
{
    switch (service) {
    case CloudService::dropbox: return "https://www.dropbox.com/developers/apps";
    case CloudService::googleDrive: return "https://console.cloud.google.com/apis/credentials";
    case CloudService::oneDrive:
        return "https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps/ApplicationsListBlade";
    case CloudService::box: return "https://app.box.com/developers/console";
    }
    return {};
}

} // namespace tarnel
