#pragma once

#include "cloud/CloudService.h"

#include <stdexcept>
#include <string>

namespace tarnel {

// A cloud failure; what() is the sentence the user reads.
class CloudError : public std::runtime_error {
public:
    enum class Kind {
        notConfigured,   // subject: the service's display name
        http,            // status and the start of the answer
        invalidResponse, // what was unexpected
        authorization,   // why the sign-in did not finish
        notSignedIn,     // subject: a display or account name
        transport,       // the network's own reason
        keyring,         // the whole sentence
    };

    CloudError(Kind kind, std::string text, int status = 0);

    static CloudError notConfigured(CloudService service) { return { Kind::notConfigured, displayName(service) }; }
    static CloudError http(int status, std::string message) { return { Kind::http, std::move(message), status }; }
    static CloudError invalidResponse(std::string text) { return { Kind::invalidResponse, std::move(text) }; }
    static CloudError authorization(std::string text) { return { Kind::authorization, std::move(text) }; }
    static CloudError notSignedIn(std::string name) { return { Kind::notSignedIn, std::move(name) }; }
    // No Secret Service answers.
    static CloudError keyringUnavailable();
    // A keyring service runs but would not open its keyring.
    static CloudError keyringRefused();

    Kind kind() const { return m_kind; }
    const std::string& text() const { return m_text; }
    int status() const { return m_status; }
    bool operator==(const CloudError& other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text && m_status == other.m_status;
    }

    static std::string describe(Kind kind, const std::string& text, int status);

private:
    Kind m_kind;
    std::string m_text;
    int m_status;
};

} // namespace tarnel
