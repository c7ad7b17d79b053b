/*
 * Converts credentials, tokens and accounts to and from the JSON they are kept in. The encoders
 * leave out optional values that are not set, and the decoders return nothing when a required
 * field is missing or a field has the wrong type. Each encoder must use the same keys as its
 * decoder. An account list is decoded element by element, and the elements that cannot be read are
 * set aside so that encodeAccountList can write them back.
 */
#include "cloud/CloudRecords.h"

#include "platform/SysFs.h"

namespace tarnel {

namespace {

const nlohmann::json* member(const nlohmann::json& json, const char* key)
{
    const auto it = json.find(key);
    // The pointer refers into `json` and is valid only as long as that is. A key holding null
    // gives a pointer to a JSON null, not nullptr, so callers test for both.
    return it == json.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const nlohmann::json& json, const char* key)
{
    const auto* value = member(json, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// Present and an unsigned integer; absent reads as none, anything else fails.
bool readQuota(const nlohmann::json& json, const char* key, std::optional<uint64_t>& out)
{
    const auto* value = member(json, key);
    // Null counts as absent, and `out` keeps the value it came with.
    if (!value || value->is_null())
        return true;
    // A number may be held as signed or unsigned depending on how the JSON was made, so both are
    // taken: 5 is read either way, while -1 and 1.5 fail.
    if (value->is_number_unsigned())
        out = value->get<uint64_t>();
    else if (value->is_number_integer() && value->get<int64_t>() >= 0)
        out = uint64_t(value->get<int64_t>());
    else
        return false;
    return true;
}

} // namespace

bool CloudCredentials::isComplete(CloudService service) const
{
    // Trimmed for the test alone, so an id of nothing but spaces counts as missing while the
    // stored text stays unchanged.
    if (sysfs::trim(clientID).empty())
        return false;
    return !needsClientSecret(service) || !sysfs::trim(clientSecret).empty();
}

nlohmann::json encodeCredentials(const CloudCredentials& credentials)
{
    // Both inner lists are pairs that begin with a string, which is why nlohmann builds an object
    // here and not an array.
    return { { "clientID", credentials.clientID }, { "clientSecret", credentials.clientSecret } };
}

std::optional<CloudCredentials> decodeCredentials(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto id = stringMember(json, "clientID");
    auto secret = stringMember(json, "clientSecret");
    if (!id || !secret)
        return std::nullopt;
    return CloudCredentials { std::move(*id), std::move(*secret) };
}

nlohmann::json encodeToken(const CloudToken& token)
{
    nlohmann::json json { { "accessToken", token.accessToken } };
    if (token.refreshToken)
        json["refreshToken"] = *token.refreshToken;
    // Stored relative to CloudReferenceEpoch; decodeToken adds the same constant back, so the two
    // must change together.
    if (token.expiresAt)
        json["expiresAt"] = *token.expiresAt - CloudReferenceEpoch;
    return json;
}

std::optional<CloudToken> decodeToken(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto access = stringMember(json, "accessToken");
    if (!access)
        return std::nullopt;
    CloudToken token { std::move(*access), std::nullopt, std::nullopt };
    // A missing or null refresh token is accepted, but one of another type rejects the whole
    // token, as does a wrong "expiresAt" below.
    if (const auto* refresh = member(json, "refreshToken"); refresh && !refresh->is_null()) {
        if (!refresh->is_string())
            return std::nullopt;
        token.refreshToken = refresh->get<std::string>();
    }
    if (const auto* expires = member(json, "expiresAt"); expires && !expires->is_null()) {
        if (!expires->is_number())
            return std::nullopt;
        token.expiresAt = expires->get<double>() + CloudReferenceEpoch;
    }
    return token;
}

nlohmann::json encodeAccount(const CloudAccount& account)
{
    nlohmann::json json {
        { "service", rawValue(account.service) },
        { "accountID", account.accountID },
        { "name", account.name },
    };
    if (account.quotaTotal)
        json["quotaTotal"] = *account.quotaTotal;
    if (account.quotaUsed)
        json["quotaUsed"] = *account.quotaUsed;
    return json;
}

std::optional<CloudAccount> decodeAccount(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto raw = stringMember(json, "service");
    auto accountID = stringMember(json, "accountID");
    auto name = stringMember(json, "name");
    if (!raw || !accountID || !name)
        return std::nullopt;
    // A service name that is not recognised fails the account, which puts it among the undecodable
    // elements of a list.
    const auto service = cloudServiceFromRaw(*raw);
    if (!service)
        return std::nullopt;
    CloudAccount account { *service, std::move(*accountID), std::move(*name), std::nullopt, std::nullopt };
    // One bad quota, such as -1, rejects the account, not just that figure.
    if (!readQuota(json, "quotaTotal", account.quotaTotal) || !readQuota(json, "quotaUsed", account.quotaUsed))
        return std::nullopt;
    return account;
}

CloudAccountList decodeAccountList(const nlohmann::json& json)
{
    CloudAccountList list;
    // Anything but an array gives an empty list, with nothing set aside either.
    if (!json.is_array())
        return list;
    for (const auto& element : json) {
        if (auto account = decodeAccount(element))
            list.accounts.push_back(std::move(*account));
        else
            list.undecodable.push_back(element);
    }
    return list;
}

nlohmann::json encodeAccountList(const std::vector<CloudAccount>& accounts, const std::vector<nlohmann::json>& kept)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& account : accounts)
        array.push_back(encodeAccount(account));
    // The kept elements go after the accounts, so the order can change: A, unreadable, B is
    // written back as A, B, unreadable.
    for (const auto& element : kept)
        array.push_back(element);
    return array;
}

} // namespace tarnel
