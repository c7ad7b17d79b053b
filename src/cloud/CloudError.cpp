/*
 * Turns a kind of failure, a detail and an HTTP status into one readable sentence, and keeps the
 * three parts beside it so that code can compare them or branch on them.
 */
#include "cloud/CloudError.h"

namespace tarnel {

// The base class is initialised before the members, so describe() reads text while it is still
// whole; the move into m_text comes after.
CloudError::CloudError(Kind kind, std::string text, int status)
    : std::runtime_error(describe(kind, text, status))
    , m_kind(kind)
    , m_text(std::move(text))
    , m_status(status)
{
}

CloudError CloudError::keyringUnavailable()
{
    return { Kind::keyring, "Tarnel keeps cloud sign-ins in your keyring, and no keyring service is running." };
}

CloudError CloudError::keyringRefused()
{
    return { Kind::keyring,
        "Tarnel keeps cloud sign-ins in your keyring, and the keyring didn't open: it's locked, or its password "
        "prompt was closed." };
}

std::string CloudError::describe(Kind kind, const std::string& text, int status)
{
    switch (kind) {
    case Kind::notConfigured: return text + " isn't set up. Enter its client ID in cloud settings.";
    case Kind::http:
        // Status 404 with the text "gone" gives "The cloud service answered 404: gone"; an empty
        // text gives "The cloud service answered 404."
        return "The cloud service answered " + std::to_string(status) + (text.empty() ? "." : ": " + text);
    case Kind::invalidResponse: return "The cloud service sent something unexpected (" + text + ").";
    case Kind::authorization: return "Sign-in didn't finish: " + text;
    case Kind::notSignedIn: return text + " needs to be connected again.";
    case Kind::transport: return "Couldn't reach the cloud service (" + text + ").";
    case Kind::keyring: return text;
    }
    return text;
}

} // namespace tarnel
