#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// The cloud drives a user can connect, in the order they are offered.
enum class CloudService { dropbox, googleDrive, oneDrive, box };

constexpr std::array<CloudService, 4> AllCloudServices {
    CloudService::dropbox, CloudService::googleDrive, CloudService::oneDrive, CloudService::box
};

// The stored form ("dropbox", "googleDrive", "oneDrive", "box"); an unknown text names none.
const char* rawValue(CloudService service);
std::optional<CloudService> cloudServiceFromRaw(std::string_view raw);

std::string displayName(CloudService service);
// Google Drive and Box want the app's client secret on every token request.
bool needsClientSecret(CloudService service);
// Box takes neither a code challenge nor a scope.
bool usesPKCE(CloudService service);
std::optional<std::string> cloudScope(CloudService service);
// Sent on token requests too (only Microsoft wants it there).
bool sendsScopeOnTokenRequests(CloudService service);
std::vector<std::pair<std::string, std::string>> extraAuthorizeItems(CloudService service);

// Where each service answers. The program uses the published hosts; tests put
// every base on a loopback server of their own. A base is a scheme and host
// (and port), without a trailing slash.
struct CloudEndpoints {
    std::string dropboxWeb = "https://www.dropbox.com";
    std::string dropboxAPI = "https://api.dropboxapi.com";
    std::string googleAccounts = "https://accounts.google.com";
    std::string googleOAuth = "https://oauth2.googleapis.com";
    std::string googleAPI = "https://www.googleapis.com";
    std::string googleDriveWeb = "https://drive.google.com";
    std::string microsoftLogin = "https://login.microsoftonline.com";
    std::string graph = "https://graph.microsoft.com";
    std::string boxAccount = "https://account.box.com";
    std::string boxAPI = "https://api.box.com";
    std::string boxWeb = "https://app.box.com";

    // Every base the same (a test server).
    static CloudEndpoints allAt(const std::string& base);

    std::string authorizeURL(CloudService service) const;
    std::string tokenURL(CloudService service) const;
    // The base that the service's API calls go to.
    std::string apiBase(CloudService service) const;
};

// The developer console where the user registers an app for Tarnel (always the
// published page: the user opens it in a browser).
std::string consoleURL(CloudService service);

} // namespace tarnel
