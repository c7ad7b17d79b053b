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
// most 16 KiB, within 5 s), a fixed page for every answer. Connections are
// served side by side, so an idle one holds no other back. The first redirect
// that carries this sign-in's state with the service's error or a code settles
// the outcome; one with another state or none is answered and ignored, so a
// stray or forged redirect cannot end the sign-in before the genuine one arrives.
class CloudOAuthListener {
public:
    static constexpr std::string_view RedirectPath = "/tarnel-oauth";
    static constexpr std::size_t RequestLimit = 16384;
    // Connections waiting for their request at once; the oldest gives way.
    static constexpr std::size_t ConnectionLimit = 64;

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
    // "http://127.0.0.1:PORT/tarnel-oauth": the address the listener holds.
    // Never "localhost", which a browser may try on ::1 first, where another
    // local user could be listening on the same port.
    std::string redirectURI() const { return redirectURI(m_port); }
    static std::string redirectURI(uint16_t port);

    // The code once a redirect brought one, else throws: the service's refusal
    // (CloudError), the time-out, or StorageCancelled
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
    // Reads what arrived (nothing when `readable` is false) and answers.
    void handle(int connection, bool readable);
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
