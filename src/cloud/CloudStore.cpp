/*
 * Turns credentials and tokens into JSON text and back, and moves that text through the three
 * functions load, save and remove. The methods know nothing of the keyring itself, so other
 * functions can stand in for it, but each one must be set before a method that uses it is called.
 * The keyring's own errors are translated in one place on the way out.
 */
#include "cloud/CloudStore.h"

#include "cloud/CloudError.h"
#include "platform/SecretStore.h"

#include <cstdio>
#include <memory>

namespace tarnel {

namespace {

constexpr const char* CloudSecretSchema = "com.brimwell.tarnel.cloud";

std::optional<nlohmann::json> parsedItem(const std::optional<std::string>& data)
{
    if (!data)
        return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which then reads like an
    // absent item.
    auto json = nlohmann::json::parse(*data, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// Wraps a keyring call: the Secret Service's failure becomes the sentence the user reads.
template <typename F>
auto throughKeyring(F&& call) -> decltype(call())
{
    try {
        return call();
    } catch (const SecretStoreError& error) {
        // The detail goes to stderr, as the error thrown next is chosen only by whether the
        // service runs.
        std::fprintf(stderr, "tarnel: %s\n", error.what());
        throw error.serviceRuns() ? CloudError::keyringRefused() : CloudError::keyringUnavailable();
    }
}

} // namespace

std::string credentialsItemName(CloudService service)
{
    return std::string("credentials:") + rawValue(service);
}

std::string tokenItemName(const std::string& key)
{
    return "token:" + key;
}

CloudStore CloudStore::keyring()
{
    // Shared by the three lambdas, so it lives as long as any copy of them.
    auto store = std::make_shared<SecretStore>(CloudSecretSchema);
    CloudStore cloud;
    cloud.load = [store](const std::string& name) { return throughKeyring([&] { return store->load(name); }); };
    cloud.save = [store](const std::string& name, const std::string& data) {
        // Cuts off the prefix, 6 characters for "token:" and 12 for "credentials:", so
        // "token:box:42" is labelled "Tarnel cloud sign-in (box:42)". These numbers must follow
        // the prefixes in the two item name functions.
        const std::string label = name.rfind("token:", 0) == 0 ? "Tarnel cloud sign-in (" + name.substr(6) + ")"
                                                                : "Tarnel cloud app (" + name.substr(12) + ")";
        throughKeyring([&] { store->save(name, label, data); });
    };
    cloud.remove = [store](const std::string& name) { throughKeyring([&] { store->remove(name); }); };
    return cloud;
}

std::optional<CloudCredentials> CloudStore::credentials(CloudService service) const
{
    // None means absent or undecodable; an exception from load passes through to the caller.
    const auto json = parsedItem(load(credentialsItemName(service)));
    return json ? decodeCredentials(*json) : std::nullopt;
}

void CloudStore::saveCredentials(CloudService service, const CloudCredentials& credentials) const
{
    save(credentialsItemName(service), encodeCredentials(credentials).dump());
}

void CloudStore::removeCredentials(CloudService service) const
{
    remove(credentialsItemName(service));
}

std::optional<CloudToken> CloudStore::token(const std::string& key) const
{
    const auto json = parsedItem(load(tokenItemName(key)));
    return json ? decodeToken(*json) : std::nullopt;
}

void CloudStore::saveToken(const std::optional<CloudToken>& token, const std::string& key) const
{
    if (token)
        save(tokenItemName(key), encodeToken(*token).dump());
    else
        remove(tokenItemName(key));
}

} // namespace tarnel
