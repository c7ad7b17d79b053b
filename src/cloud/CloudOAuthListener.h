#pragma once

#include "cloud/CloudError.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tarnel {

// The small HTTP server that receives the browser's redirect at the end of a
// sign-in: TCP on 127.0.0.1 only, one request per connection (read once, at
// most 16 KiB, within 5 s), a fixed page for every answer. The first redirect
// that carries the service's error or a code with a state settles the outcome;
// the state is compared here, so the page never says more than is known.
class CloudOAuthListener {
public:
    static constexpr std::string_view RedirectPath = "/tarnel-oauth";
    static constexpr std::size_t RequestLimit = 16384;

    // The outcome of a sign-in: a code, or why there is none.
    struct Outcome {
        std::optional<std::string> code;
        std::optional<CloudError> error;
    };

    // One request's answer.
    struct Answer {
        std::string status; // "200 OK" or "404 Not Found"
        std::string page;   // the page's text
        std::optional<Outcome> outcome;
    };

    // Binds 127.0.0.1:port (0: any free port) and starts answering; throws
    // CloudError (authorization, "couldn't listen on localhost (…)").
    CloudOAuthListener(uint16_t port, std::string expectedState);
    ~CloudOAuthListener();
    CloudOAuthListener(const CloudOAuthListener&) = delete;
    CloudOAuthListener& operator=(const CloudOAuthListener&) = delete;

    uint16_t port() const { return m_port; }
    // "http://localhost:PORT/tarnel-oauth", as the user registered it.
    std::string redirectURI() const;

    // The code once a redirect brought one, else throws: the service's refusal
    // or a mismatching state (CloudError), the time-out, or StorageCancelled
    // when the stop token fires (within a quarter of a second). The listener
    // stops on every way out.
    std::string waitForCode(double timeout, std::stop_token stop);
    void stop();

    // What one request gets, given the state this sign-in expects.
    static Answer answer(std::string_view request, const std::string& expectedState);
    // The bytes sent for an answer.
    static std::string response(const Answer& answer);
    static std::optional<std::string> queryValue(std::string_view query, std::string_view name);

private:
    void serve(std::stop_token stop);
    void handle(int connection);
    void complete(Outcome outcome);

    std::string m_expectedState;
    int m_socket = -1;
    uint16_t m_port = 0;
    std::mutex m_lock;
    std::condition_variable_any m_finished;
    std::optional<Outcome> m_result;
    std::jthread m_thread;
};

} // namespace tarnel
