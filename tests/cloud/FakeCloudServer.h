#pragma once

#include "cloud/CloudHTTP.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {

// A stand-in for the cloud services on 127.0.0.1: plain HTTP/1.1, one request
// per connection, answered by the test's handler. It records every request.
class FakeCloudServer {
public:
    struct Request {
        std::string method;
        std::string target; // path and query as sent
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
        std::string path() const { return target.substr(0, target.find('?')); }
        std::string query() const
        {
            const auto mark = target.find('?');
            return mark == std::string::npos ? std::string() : target.substr(mark + 1);
        }
    };
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool hang = false; // never answer (until the server stops)
    };
    using Handler = std::function<Response(const Request&)>;

    explicit FakeCloudServer(Handler handler);
    ~FakeCloudServer();
    FakeCloudServer(const FakeCloudServer&) = delete;
    FakeCloudServer& operator=(const FakeCloudServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string base() const;
    int port() const { return m_port; }
    std::vector<Request> requests() const;
    size_t requestCount() const;

private:
    void serve();
    void answer(int connection);

    Handler m_handler;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

// A response with a JSON body.
FakeCloudServer::Response jsonResponse(const std::string& body, int status = 200);

// The decoded value of a form or query field, or "" when absent; "?" marks absence in `has`.
std::map<std::string, std::string> decodedForm(const std::string& text);

// A client that speaks plain http to the stand-in and does not sleep between attempts.
inline CloudHTTP loopbackCloudClient()
{
    return CloudHTTP(CloudHTTP::Options { [](double, std::stop_token) {}, true, {} });
}

inline CloudRequest cloudGet(const std::string& url)
{
    CloudRequest request;
    request.url = url;
    return request;
}

} // namespace tarnel::test
