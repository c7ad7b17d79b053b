/*
 * Computes SHA-256 digests with OpenSSL's EVP functions. The constructor starts a context,
 * update() adds bytes to it and finish() takes the digest out, once per object. sha256Of() runs
 * that sequence for one buffer, and sha256Hex() writes the result as 64 characters.
 */
#include "base/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tarnel {

void Sha256::ContextFree::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    // Only an out-of-memory condition makes these fail; there is no digest to fall back to.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size)
{
    // An empty view may carry a null pointer, and adding no bytes leaves the digest unchanged
    // anyway.
    if (size > 0)
        EVP_DigestUpdate(m_context.get(), data, size);
}

Sha256Value Sha256::finish()
{
    Sha256Value digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context.get(), digest.data(), &length);
    return digest;
}

void sha256Digest(std::span<const std::byte> data, Sha256& hasher)
{
    hasher.update(data.data(), data.size());
}

Sha256Value sha256Of(std::string_view data)
{
    Sha256 hasher;
    sha256Digest(data, hasher);
    return hasher.finish();
}

std::string sha256Hex(const Sha256Value& digest)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        // High half first: 0xa7 becomes "a7", and 0x05 keeps its zero as "05".
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 0x0f]);
    }
    return text;
}

} // namespace tarnel
