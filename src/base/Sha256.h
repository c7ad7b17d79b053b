#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tarnel {

using Sha256Value = std::array<std::uint8_t, 32>;

// A running SHA-256 computation. Feed it with sha256Digest, then finish once.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The 32-byte digest of everything fed so far; the computation is spent afterwards.
    Sha256Value finish();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
};

// Feeds every byte of the buffer, in order, into the running computation.
void sha256Digest(std::span<const std::byte> data, Sha256& hasher);
inline void sha256Digest(std::string_view data, Sha256& hasher)
{
    sha256Digest(std::as_bytes(std::span(data.data(), data.size())), hasher);
}

// One-shot digest of a buffer.
Sha256Value sha256Of(std::string_view data);
// Lower-case hexadecimal form of a digest.
std::string sha256Hex(const Sha256Value& digest);

} // namespace tarnel
