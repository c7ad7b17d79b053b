#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tarnel {

// The updater's HTTP client over libcurl: https only, redirects included, the
// server's certificate and name verified, every cache bypassed, the body capped,
// and only status 200 counts. Blocking; call it on a worker.
class UpdateHttp {
public:
    struct Options {
        // Bounds the whole request; 0 leaves only the stall limit below.
        double timeoutSeconds = 20;
        // A transfer that moves nothing for this long is given up.
        double stallSeconds = 60;
        uint64_t maxBytes = 1024 * 1024;
        // A certificate bundle to trust instead of the system's (tests).
        std::filesystem::path caFile;
    };

    struct Result {
        bool ok = false;       // status 200 and the whole body within the cap
        long status = 0;       // 0 when no response came
        std::string error;     // what went wrong, for logs and tests
        std::string body;      // fetch() only
    };

    explicit UpdateHttp(Options options);

    // The body in memory.
    Result fetch(const std::string& url, const std::atomic<bool>* cancel = nullptr) const;
    // The body into a new file (created, never overwritten or followed).
    Result download(const std::string& url, const std::filesystem::path& file,
        const std::atomic<bool>* cancel = nullptr) const;

    const Options& options() const { return m_options; }

private:
    Options m_options;
};

} // namespace tarnel
