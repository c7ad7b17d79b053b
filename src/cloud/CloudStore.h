#pragma once

#include "cloud/CloudRecords.h"

#include <functional>
#include <optional>
#include <string>

namespace tarnel {

// The door to the keyring items that hold cloud sign-ins: "credentials:" + a
// service's raw value (the client the user typed in) and "token:" + an
// account's id (its token), each a JSON body. Every call reaches the keyring:
// workers only. A keyring that cannot be used throws CloudError (its sentence
// says so); a write that fails throws too, and leaves what was stored.
struct CloudStore {
    std::function<std::optional<std::string>(const std::string& name)> load;
    std::function<void(const std::string& name, const std::string& data)> save;
    std::function<void(const std::string& name)> remove;

    // Items of the schema "com.brimwell.tarnel.cloud" in the default collection.
    static CloudStore keyring();

    // Undecodable data reads as none.
    std::optional<CloudCredentials> credentials(CloudService service) const;
    void saveCredentials(CloudService service, const CloudCredentials& credentials) const;
    void removeCredentials(CloudService service) const;
    std::optional<CloudToken> token(const std::string& key) const;
    // With a token, writes it; with none, deletes the item.
    void saveToken(const std::optional<CloudToken>& token, const std::string& key) const;
};

std::string credentialsItemName(CloudService service);
std::string tokenItemName(const std::string& key);

} // namespace tarnel
