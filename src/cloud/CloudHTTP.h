#pragma once

#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

// One request to a cloud service, sent as it stands.
struct CloudRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeout = 60; // seconds for the whole exchange

    void setHeader(const std::string& name, const std::string& value);
};

struct CloudResponse {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case; the last of repeated ones
};

// Sends requests to the cloud services over libcurl, on the caller's thread
// (a worker), blocking until the answer is in. TLS is verified, only https is
// spoken and no redirect is followed, so a token never leaves for another host.
// Rate limits and passing server trouble (429, 500, 502, 503, 504) are retried,
// at most five exchanges in all. The caller's stop token ends an exchange or a
// wait within a quarter of a second (StorageCancelled). Neither headers nor
// bodies are ever logged: they carry tokens and secrets.
class CloudHTTP {
public:
    struct Options {
        // Waits between attempts; called with the delay and the stop token. By
        // default a sleep in quarter-second slices that ends early on a stop.
        std::function<void(double seconds, std::stop_token)> sleep;
        // For tests against a loopback server only: also speak plain http. The
        // program never sets it.
        bool allowPlainHTTPForTests = false;
        // Certificate authorities to trust in place of the system's (tests).
        std::string caFile;
    };

    CloudHTTP();
    explicit CloudHTTP(Options options);

    // The answer of the last exchange; every status is an answer. Throws
    // StorageCancelled on a stop and CloudError (transport) when no answer came.
    CloudResponse send(const CloudRequest& request, std::stop_token stop) const;

    // A single exchange without retries.
    CloudResponse exchange(const CloudRequest& request, std::stop_token stop) const;

    // The wait before retry number `attempt` (0 for the first): Retry-After
    // when it is a plain decimal number, else 2^attempt; at most 60 s.
    static double retryDelay(const CloudResponse& response, int attempt);
    static bool isRetryable(int status);

private:
    Options m_options;
};

// Waits in quarter-second slices; returns early once a stop is requested.
void sleepUnlessStopped(double seconds, std::stop_token stop);

} // namespace tarnel
