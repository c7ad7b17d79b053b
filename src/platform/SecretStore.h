#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tarnel {

// The Secret Service could not be used: none runs on the session bus, or its
// collection would not unlock. The message is the service's, for the debug log.
class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const std::string& message, bool serviceRuns = false)
        : std::runtime_error(message)
        , m_serviceRuns(serviceRuns)
    {
    }
    // A keyring service held its name on the bus when the call failed: it is there
    // but would not serve (a locked keyring, a dismissed password prompt).
    bool serviceRuns() const { return m_serviceRuns; }

private:
    bool m_serviceRuns = false;
};

// Secrets of one schema in the user's default keyring collection (libsecret),
// one item per "account" attribute. Each call talks to the Secret Service and
// blocks (an unlock prompt included): never on the main thread. Nothing is kept
// in memory, and nothing ever falls back to a file.
class SecretStore {
public:
    explicit SecretStore(std::string schema);

    // The item's secret, or none when there is no such item; throws SecretStoreError.
    std::optional<std::string> load(const std::string& account) const;
    // Creates or replaces the item; throws SecretStoreError.
    void save(const std::string& account, const std::string& label, const std::string& secret) const;
    // Deletes the item (none is fine); throws SecretStoreError.
    void remove(const std::string& account) const;

private:
    std::string m_schema;
};

} // namespace tarnel
