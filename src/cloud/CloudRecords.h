#pragma once

#include "cloud/CloudService.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The OAuth client the user registered at a service and typed in.
struct CloudCredentials {
    std::string clientID;
    std::string clientSecret; // sent only where the service needs it
    // A client ID, and for services that need one a secret, once trimmed.
    bool isComplete(CloudService service) const;
    bool operator==(const CloudCredentials&) const = default;
};

// The token of one connected account.
struct CloudToken {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<double> expiresAt; // seconds since 1970; none: the service gave no lifetime
    bool operator==(const CloudToken&) const = default;
};

// A connected account as the account list keeps it.
struct CloudAccount {
    CloudService service = CloudService::dropbox;
    std::string accountID; // the service's stable user id; may be empty
    std::string name;      // an e-mail address or login, else the service's name
    std::optional<uint64_t> quotaTotal;
    std::optional<uint64_t> quotaUsed;
    // The service's raw value, ":" and the account id; also the key of its token.
    std::string id() const { return std::string(rawValue(service)) + ":" + accountID; }
    bool operator==(const CloudAccount&) const = default;
};

// One file or folder of a full listing.
struct CloudEntry {
    std::string id; // the key inside the listing
    std::optional<std::string> parentID;
    std::string name;
    bool isFolder = false;
    uint64_t size = 0;
    std::optional<uint64_t> quotaBytes;
    std::optional<double> modified; // seconds since 1970
    std::string remoteID;           // what the service's removal takes
    std::optional<std::string> webURL;
    bool operator==(const CloudEntry&) const = default;
};

// JSON forms. Dates are seconds since 2001-01-01 UTC, the form the records were
// always kept in. A decode gives none for anything that is not the record.
nlohmann::json encodeCredentials(const CloudCredentials& credentials);
std::optional<CloudCredentials> decodeCredentials(const nlohmann::json& json);
nlohmann::json encodeToken(const CloudToken& token);
std::optional<CloudToken> decodeToken(const nlohmann::json& json);
nlohmann::json encodeAccount(const CloudAccount& account);
std::optional<CloudAccount> decodeAccount(const nlohmann::json& json);

// The stored account list, element by element: what decodes, and what does
// not, kept as it was so that a later version can still read it.
struct CloudAccountList {
    std::vector<CloudAccount> accounts;
    std::vector<nlohmann::json> undecodable;
};
CloudAccountList decodeAccountList(const nlohmann::json& json);
nlohmann::json encodeAccountList(const std::vector<CloudAccount>& accounts, const std::vector<nlohmann::json>& kept);

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double CloudReferenceEpoch = 978307200.0;

} // namespace tarnel
