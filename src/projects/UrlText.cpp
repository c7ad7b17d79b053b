/*
 * Converts text to and from percent escapes and decides whether a link may be passed on. The link
 * check rejects unwanted bytes first, then cuts out the scheme and the host. It compares
 * lower-cased copies but returns the link in its original spelling.
 */
#include "projects/UrlText.h"

#include <cctype>
#include <charconv>

namespace tarnel {

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string percentEncoded(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // The high four bits come first: "/" is 0x2F, so 2 and 15 index the table and give
            // "%2F".
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        }
    }
    return out;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        // Both digits are tested first because from_chars stops at the first bad one and would
        // still succeed on "%4G" with the value 4.
        const bool escape = text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))
            && std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ec == std::errc();
        out += escape ? static_cast<char>(value) : text[i];
        // Steps over the two digits, so decoded output is never decoded again: "%2541" gives
        // "%41", not "A".
        i += escape ? 2 : 0;
    }
    return out;
}

std::optional<std::string> safeLink(std::string_view text, bool allowLocalHttp)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\')
            return std::nullopt;
    }
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    const std::string scheme = lowered(text.substr(0, schemeEnd));
    auto rest = text.substr(schemeEnd + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authorityEnd);
    // No user information: "https://trusted@evil" reads as one host and is another.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string host;
    // A bracketed IPv6 host has colons of its own, so it ends at the bracket: "[::1]:8080" gives
    // "[::1]", while "localhost:8080" is cut at its first colon.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = lowered(authority.substr(0, close + 1));
    } else {
        host = lowered(authority.substr(0, authority.find(':')));
    }
    if (host.empty())
        return std::nullopt;
    if (scheme == "https")
        return std::string(text);
    if (scheme == "http" && allowLocalHttp
        && (host == "localhost" || host == "127.0.0.1" || host == "[::1]"))
        return std::string(text);
    return std::nullopt;
}

} // namespace tarnel
