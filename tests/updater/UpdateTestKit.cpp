/*
 * Supplies the updater tests with throwaway inputs: Ed25519 keys and signatures, tar.gz archives,
 * files with a given mode and a local HTTPS server. Keys, signatures and archives are made in
 * memory with OpenSSL and libarchive, so a test can alter the bytes before it signs them or writes
 * them to disk. The server is a Python script run as a child process, with a certificate made for
 * 127.0.0.1. Its object stops the child when it is destroyed.
 */
#include "UpdateTestKit.h"

#include "support/LoopbackPort.h"
#include "support/Spawn.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::test {

namespace {

std::string base64Of(const std::string& bytes)
{
    // Every started group of three bytes becomes four characters, and EVP_EncodeBlock adds a
    // terminating zero. For a 64-byte signature that is 4 * 22 + 1 = 89; the resize below cuts it
    // to the 88 that count.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(length));
    return out;
}

// Write callback for libarchive, where context is the string handed to archive_write_open.
// Returning the full length reports that nothing is left to write.
la_ssize_t appendToString(archive*, void* context, const void* buffer, size_t length)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(buffer), length);
    return la_ssize_t(length);
}

// A connection that succeeds means something is listening on the port. It is closed at once,
// without a TLS handshake. If no socket can be made, connect fails on the -1 and the answer is
// false as well.
bool portAnswers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// Each object generates a new key, so a second one can play the part of a foreign signer.
TestSigningKey::TestSigningKey()
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
        throw std::runtime_error("no Ed25519 key");
    EVP_PKEY_CTX_free(context);
    // The object owns the key from here until its destructor frees it.
    m_key = key;
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

UpdateKey TestSigningKey::publicKey() const
{
    UpdateKey key {};
    // Goes in as the room available and comes back as the number of bytes written.
    size_t length = key.size();
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(m_key), key.data(), &length);
    return key;
}

std::string TestSigningKey::sign(const std::string& bytes) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // An Ed25519 signature is 64 bytes long.
    std::string signature(64, '\0');
    size_t length = signature.size();
    // The digest argument is null because Ed25519 brings its own hashing. OpenSSL therefore takes
    // the message in one EVP_DigestSign call and not in pieces.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key));
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(context);
    return base64Of(signature);
}

// Writes the entries in the order given and does not look at their names, so a test can produce
// repeated names, absolute paths and parts that climb out.
std::string buildTarGz(const std::vector<ArchiveEntry>& entries)
{
    std::string bytes;
    archive* writer = archive_write_new();
    // The pax format adds extended headers where plain tar headers fall short, for instance for
    // the map of a sparse file.
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_open(writer, &bytes, nullptr, appendToString, nullptr);
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, item.mode);
        // A fixed time keeps the clock out of the archive's content.
        archive_entry_set_mtime(entry, 1'700'000'000, 0);
        switch (item.kind) {
        case ArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // A sparse entry claims its full length, while the call below marks only the content
            // at offset 0 as data. Five bytes of content with a sparseSize of 1 MiB make a file
            // that is a hole from byte 5 on.
            archive_entry_set_size(entry, la_int64_t(item.sparseSize > 0 ? item.sparseSize : la_int64_t(item.content.size())));
            if (item.sparseSize > 0)
                archive_entry_sparse_add_entry(entry, 0, la_int64_t(item.content.size()));
            break;
        case ArchiveEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Kind::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        case ArchiveEntry::Kind::hardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            // Here content is the archive name of the entry linked to, not data.
            archive_entry_set_hardlink(entry, item.content.c_str());
            break;
        case ArchiveEntry::Kind::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        archive_write_header(writer, entry);
        // Only files carry data; for both kinds of link, content has already been used as the
        // target.
        if (item.kind == ArchiveEntry::Kind::file)
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and flushes the gzip stream, so the string is complete
    // only after this call.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

// The smallest update the tests expect to unpack: folders come before what they hold, and the
// library before the link to it. The build number ends in a line break, so 42 is stored as "42\n".
// The nine entries count towards the entry limits that tests set.
std::vector<ArchiveEntry> goodUpdateEntries(int64_t build)
{
    return {
        { "tarnel/", ArchiveEntry::Kind::folder, "", 0755 },
        { "tarnel/bin/", ArchiveEntry::Kind::folder, "", 0755 },
        { "tarnel/bin/tarnel", ArchiveEntry::Kind::file, "#!/bin/sh\nexit 0\n", 0755 },
        { "tarnel/share/", ArchiveEntry::Kind::folder, "", 0755 },
        { "tarnel/share/tarnel/", ArchiveEntry::Kind::folder, "", 0755 },
        { "tarnel/share/tarnel/build", ArchiveEntry::Kind::file, std::to_string(build) + "\n", 0644 },
        { "tarnel/lib/", ArchiveEntry::Kind::folder, "", 0755 },
        { "tarnel/lib/libtarnel.so.1", ArchiveEntry::Kind::file, "library", 0644 },
        { "tarnel/lib/libtarnel.so", ArchiveEntry::Kind::link, "libtarnel.so.1", 0777 },
    };
}

// A file that cannot be opened gives an empty string, just like an empty file, so callers cannot
// tell the two apart.
std::string readWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeWhole(const std::filesystem::path& file, const std::string& bytes, unsigned mode)
{
    std::filesystem::create_directories(file.parent_path());
    {
        // The inner block closes the stream before the mode is set, so the bytes are written out
        // and the file can be run at once; Linux refuses to start a file that is still open for
        // writing. Setting the mode afterwards makes it exact whatever the umask is, also for a
        // file that existed before.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(file.c_str(), mode);
}

TestHttpsServer::TestHttpsServer(const std::filesystem::path& root)
    : m_root(root)
    , m_certificate(root / "server.pem")
{
    std::filesystem::create_directories(root / "files");
    const auto key = root / "server.key";
    runQuiet({ "/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
        key.string(), "-out", m_certificate.string() });
    m_port = freeLoopbackPort();
    m_pid = spawnQuiet({ "/usr/bin/python3", std::string(TARNEL_FIXTURES "/updater/https_server.py"),
        std::to_string(m_port), root.string(), m_certificate.string(), key.string() });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The child needs a moment before it listens, so the port is probed until it answers. A failed
    // spawn skips the wait.
    while (m_pid > 0 && !portAnswers(m_port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No answer within 30 seconds: the child is stopped and m_pid goes back to -1. Nothing is
    // thrown, so the constructor returns in this case too.
    if (m_pid > 0 && !portAnswers(m_port)) {
        stopChild(m_pid);
        m_pid = -1;
    }
}

TestHttpsServer::~TestHttpsServer()
{
    stopChild(m_pid);
}

// The path is appended right after the port and has to begin with a slash.
std::string TestHttpsServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

// Gives one item for each line of the log, in the order written, and an empty list when there is
// no log.
std::vector<std::string> TestHttpsServer::requests() const
{
    std::vector<std::string> lines;
    std::istringstream in(readWhole(m_root / "requests.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tarnel::test
