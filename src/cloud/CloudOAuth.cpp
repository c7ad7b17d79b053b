/*
 * Does the text work of an OAuth sign-in: random tokens, PKCE challenges, request encoding and the
 * reading of token answers. Random bytes and SHA-256 digests leave through the same base64url
 * step. Text is escaped by one of three rules, for form values, for path segments or
 * (percentEncoded) for query strings, so a caller must choose the function by where the text will
 * stand. A token answer is parsed as JSON first, and its fields are looked at after that. No state
 * is kept between calls.
 */
#include "cloud/CloudOAuth.h"

#include "base/Sha256.h"
#include "cloud/CloudError.h"
#include "projects/UrlText.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace tarnel {

namespace {

std::string base64URL(const unsigned char* data, std::size_t size)
{
    // EVP_EncodeBlock writes padded base64 and a closing NUL, so the buffer is 4 characters for
    // every 3 bytes begun, plus 1. For 32 bytes that is 4 * 11 + 1 = 45; the call returns 44, and
    // dropping the one "=" below leaves 43.
    std::string encoded(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), data, int(size));
    encoded.resize(std::size_t(length));
    std::string out;
    out.reserve(encoded.size());
    for (char c : encoded) {
        if (c == '+')
            out += '-';
        else if (c == '/')
            out += '_';
        else if (c != '=')
            out += c;
    }
    return out;
}

bool isUnreservedByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

void appendPercent(std::string& out, unsigned char c)
{
    static const char* hex = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// Letters, marks and digits of any script stay; the rest is percent-encoded.
std::string formValueEncoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past one character. Ill-formed bytes make c negative, so they fail both tests
        // below and are escaped one by one.
        U8_NEXT(bytes, i, length, c);
        // "é" is a letter and keeps its two bytes; "€" is a symbol and becomes %E2%82%AC.
        const bool kept = c >= 0x80
            && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (c >= 0 && c < 0x80 && isUnreservedByte((unsigned char)c)) {
            out += char(c);
        } else if (kept) {
            out.append(text.substr(std::size_t(start), std::size_t(i - start)));
        } else {
            for (int32_t k = start; k < i; ++k)
                appendPercent(out, bytes[k]);
        }
    }
    return out;
}

} // namespace

std::string randomURLSafeToken(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    // Only a result of 1 means the buffer was filled; without this check the zeros it was created
    // with would be encoded as a token.
    if (bytes > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(bytes)) != 1)
        throw std::runtime_error("The system's random generator failed.");
    return base64URL(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// Encodes the 32 raw digest bytes, not their hex form, which gives 43 characters.
std::string pkceChallenge(std::string_view verifier)
{
    Sha256 hasher;
    sha256Digest(verifier, hasher);
    const Sha256Value digest = hasher.finish();
    return base64URL(digest.data(), digest.size());
}

// Works on bytes, so "é" becomes %C3%A9. A "%" becomes %25, so text that is already encoded would
// be encoded twice.
std::string pathSegmentEncoded(std::string_view text)
{
    // The characters a URL path allows as they are, less "/", which would start another segment.
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreservedByte(c) || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*'
            || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@')
            out += char(c);
        else
            appendPercent(out, c);
    }
    return out;
}

// Names go in unescaped, so callers must pass names that need no encoding; a "&" or "=" inside a
// value is escaped and cannot split it.
std::string formEncoded(const FormItems& items)
{
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty())
            out += '&';
        out += name;
        out += '=';
        out += formValueEncoded(value);
    }
    return out;
}

// Unlike formEncoded, this escapes the names too, and both sides go through percentEncoded.
std::string queryString(const FormItems& items)
{
    std::string out;
    for (const auto& [name, value] : items) {
        out += out.empty() ? '?' : '&';
        out += percentEncoded(name);
        out += '=';
        out += percentEncoded(value);
    }
    return out;
}

nlohmann::json parseCloudJSON(std::string_view body)
{
    // With exceptions off, malformed input, an empty body included, comes back as a discarded
    // value, which becomes a CloudError here instead of a parser exception.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded())
        throw CloudError::invalidResponse("not JSON");
    return json;
}

CloudToken parseTokenResponse(std::string_view body, const std::optional<std::string>& refreshToken, double now)
{
    const nlohmann::json json = parseCloudJSON(body);
    if (!json.is_object())
        throw CloudError::invalidResponse("no access token");
    const auto access = json.find("access_token");
    if (access == json.end() || !access->is_string() || access->get_ref<const std::string&>().empty())
        throw CloudError::invalidResponse("no access token");
    // Starts with the caller's refresh token and no expiry, so an optional field that is missing
    // or of the wrong type leaves these as they are.
    CloudToken token { access->get<std::string>(), refreshToken, std::nullopt };
    // With now = 1000, an "expires_in" of 3600 gives 4600.
    if (const auto expires = json.find("expires_in"); expires != json.end() && expires->is_number())
        token.expiresAt = now + expires->get<double>();
    if (const auto refresh = json.find("refresh_token"); refresh != json.end() && refresh->is_string())
        token.refreshToken = refresh->get<std::string>();
    return token;
}

} // namespace tarnel
