#pragma once

#include "updater/UpdateVerifier.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tarnel::test {

// An Ed25519 key pair made for one test; the private half never leaves memory.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    UpdateKey publicKey() const;
    // The base64 signature of the bytes, as the feed carries it.
    std::string sign(const std::string& bytes) const;

private:
    void* m_key = nullptr; // EVP_PKEY
};

// One entry of an archive the test builds.
struct ArchiveEntry {
    enum class Kind { file, folder, link, hardLink, device };
    std::string name;
    Kind kind = Kind::file;
    std::string content; // a file's bytes, or a link's target
    unsigned mode = 0644;
    // A sparse file of this length: the content first, a hole after it.
    int64_t sparseSize = 0;
};

// A gzip-compressed tar archive of the entries, as bytes.
std::string buildTarGz(const std::vector<ArchiveEntry>& entries);
// The entries of a good update: tarnel/bin/tarnel and the build file.
std::vector<ArchiveEntry> goodUpdateEntries(int64_t build);

std::string readWhole(const std::filesystem::path& file);
void writeWhole(const std::filesystem::path& file, const std::string& bytes, unsigned mode = 0644);

// An HTTPS server on 127.0.0.1 with a certificate made for it, serving the files of
// `root` (plus /slow, which never answers, and /redirect-http, which points at plain
// http). It writes each request's path to `root`/requests.log.
class TestHttpsServer {
public:
    explicit TestHttpsServer(const std::filesystem::path& root);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    bool running() const { return m_pid > 0; }
    std::string url(const std::string& path) const;
    const std::filesystem::path& certificate() const { return m_certificate; }
    // The request paths served so far.
    std::vector<std::string> requests() const;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_certificate;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace tarnel::test
