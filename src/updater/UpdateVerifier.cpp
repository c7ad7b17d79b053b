/*
 * Decides whether a downloaded archive is the announced one and signed with the given key.
 * checkArchive maps the file once and runs both checks over the same bytes: first the digest,
 * then, only if that matches, the signature. A file that cannot be read is reported apart from a
 * refusal. The base64 decoder serves both the key and the signature, and malformed text in either
 * yields none instead of partial bytes.
 */
#include "updater/UpdateVerifier.h"

#include "base/Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The archive's bytes, mapped read-only for one pass of each check.
class MappedArchive {
public:
    // Failure is reported through error(), which must be consulted before bytes(), since a failed
    // open also gives an empty view. An empty file is no error: it is left unmapped because mmap
    // rejects a length of 0.
    explicit MappedArchive(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            m_error = std::strerror(errno);
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_error = "not a regular file";
            ::close(fd);
            return;
        }
        m_size = std::size_t(st.st_size);
        if (m_size > 0) {
            void* mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped == MAP_FAILED) {
                m_error = std::strerror(errno);
                m_size = 0;
            } else {
                // The mapping stays valid after the descriptor is closed, until the destructor
                // unmaps it.
                m_data = mapped;
                ::madvise(m_data, m_size, MADV_SEQUENTIAL);
            }
        }
        ::close(fd);
    }
    ~MappedArchive()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    // A copy would unmap the same memory a second time.
    MappedArchive(const MappedArchive&) = delete;
    MappedArchive& operator=(const MappedArchive&) = delete;

    const std::string& error() const { return m_error; }
    std::string_view bytes() const { return { static_cast<const char*>(m_data), m_data ? m_size : 0 }; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
    std::string m_error;
};

// Only `announced` is folded to lower case, so `computed` must already be lower case: "AB" matches
// "ab", but not the other way round.
bool sameDigest(const std::string& announced, const std::string& computed)
{
    if (announced.size() != computed.size())
        return false;
    for (std::size_t i = 0; i < announced.size(); ++i) {
        char c = announced[i];
        if (c >= 'A' && c <= 'F')
            c = char(c - 'A' + 'a');
        if (c != computed[i])
            return false;
    }
    return true;
}

} // namespace

// Each group of four characters carries 24 bits, or three bytes. "TWE=" has the values 19, 22, 4
// and a padding 0, which make 0x4D6100; one padding character drops the last byte and leaves "Ma".
// Empty text decodes to an empty string, not to none.
std::optional<std::string> decodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding counts only in the last two places of the last group. Anywhere else "="
            // reaches base64Value, which has no value for it, and the text is refused.
            if (c == '=' && last && j >= 2) {
                values[j] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return std::nullopt; // data after padding
            values[j] = base64Value(c);
            if (values[j] < 0)
                return std::nullopt;
        }
        const uint32_t group = uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6
            | uint32_t(values[3]);
        out.push_back(char(group >> 16));
        if (padding < 2)
            out.push_back(char(group >> 8 & 0xff));
        if (padding < 1)
            out.push_back(char(group & 0xff));
    }
    return out;
}

// The length is tested before the copy, so memcpy reads exactly the 32 bytes it needs.
std::optional<UpdateKey> decodeUpdateKey(std::string_view base64)
{
    const auto raw = decodeBase64(base64);
    if (!raw || raw->size() != UpdateKey().size())
        return std::nullopt;
    UpdateKey key {};
    std::memcpy(key.data(), raw->data(), key.size());
    return key;
}

bool ed25519Verifies(const UpdateKey& key, std::string_view data, std::string_view signature)
{
    if (signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!publicKey || !context)
        return false;
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL then takes the
    // data in a single call, which is why the whole archive is passed at once.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL reports errors with other values, negative ones included,
    // which would count as true.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(data.data()), data.size())
        == 1;
}

ArchiveCheck checkArchive(const std::filesystem::path& archive, const UpdateRelease& release,
    const std::optional<UpdateKey>& key)
{
    ArchiveCheck check;
    const MappedArchive mapped(archive);
    if (!mapped.error().empty()) {
        check.readError = mapped.error();
        return check;
    }
    Sha256 hasher;
    sha256Digest(mapped.bytes(), hasher);
    // A mismatch returns here, so a damaged download is reported as damaged even when its
    // signature would fail too.
    if (!sameDigest(release.sha256, sha256Hex(hasher.finish()))) {
        check.refusal = UpdateError::damaged;
        return check;
    }
    const auto signature = decodeBase64(release.signature);
    // The order protects the dereferences: key and signature are used only once both are known to
    // exist.
    if (!key || !signature || !ed25519Verifies(*key, mapped.bytes(), *signature))
        check.refusal = UpdateError::notSigned;
    return check;
}

} // namespace tarnel
