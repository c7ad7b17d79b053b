#pragma once

#include "cloud/CloudHTTP.h"
#include "cloud/CloudRecords.h"

#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnel {

// One connected account's authorised channel to its service: adds the bearer
// token, renews it shortly before it runs out or once after a 401, and turns
// answers outside 2xx into CloudError. A renewed token replaces the old one at
// once and goes to `onToken` (which must not throw). Renewals of one session
// are serialised, and a renewal that another request already made is not
// repeated: Box and Microsoft hand out a new refresh token each time and
// refuse the old one. Every call blocks its (worker) thread.
class CloudSession {
public:
    using TokenHandler = std::function<void(const CloudToken&)>;
    using Progress = std::function<void(int64_t count, const std::string& text)>;

    struct Listing {
        std::string rootID;
        std::vector<CloudEntry> entries; // in the order received
    };
    // How far one listing may go before it ends with an error: an answer that
    // never says "no more" must not page forever nor fill memory.
    struct ListingLimits {
        std::size_t pages = 200'000;
        std::size_t entries = 5'000'000;
    };

    CloudSession(CloudService service, CloudCredentials credentials, const CloudHTTP& http, CloudEndpoints endpoints,
        CloudToken token, TokenHandler onToken, std::function<double()> now = {});

    CloudService service() const { return m_service; }
    const CloudEndpoints& endpoints() const { return m_endpoints; }
    CloudToken token() const;

    // The answer's body of a 2xx (or an accepted) status.
    std::string send(CloudRequest request, std::stop_token stop, const std::set<int>& accepted = {});
    void refresh(std::stop_token stop);

    // Who is signed in and the quota.
    CloudAccount account(std::stop_token stop);
    // Every file and folder of the account, page by page. A cursor or folder
    // the service already gave in this listing, or more than the limits allow,
    // ends it with CloudError (invalidResponse).
    Listing listAll(const Progress& progress, std::stop_token stop);
    void setListingLimits(ListingLimits limits) { m_limits = limits; }
    // A POST to the service's token endpoint: the form given, then the client
    // secret where the service wants it and the scope where it wants that.
    static CloudRequest tokenRequest(CloudService service, const CloudEndpoints& endpoints,
        const CloudCredentials& credentials, std::vector<std::pair<std::string, std::string>> form);
    // The request that moves an item to the service's trash.
    static CloudRequest trash(CloudService service, const CloudEndpoints& endpoints, const std::string& remoteID,
        bool isFolder);

private:
    void refreshUnlessRenewed(const CloudToken& seen, std::stop_token stop);
    CloudRequest get(const std::string& url) const;
    Listing listDropbox(const Progress& progress, std::stop_token stop);
    Listing listGoogleDrive(const Progress& progress, std::stop_token stop);
    Listing listOneDrive(const Progress& progress, std::stop_token stop);
    Listing listBox(const Progress& progress, std::stop_token stop);

    CloudService m_service;
    CloudCredentials m_credentials;
    const CloudHTTP& m_http;
    CloudEndpoints m_endpoints;
    mutable std::mutex m_lock; // guards m_token
    std::mutex m_refreshLock;  // one renewal at a time
    CloudToken m_token;
    TokenHandler m_onToken;
    std::function<double()> m_now;
    ListingLimits m_limits;
};

// Seconds since 1970 by the system clock.
double cloudNow();

} // namespace tarnel
