/*
 * Runs a small HTTP server on a loopback port so that tests can point a client at it. The
 * constructor listens and starts serve(), which gives each accepted connection a thread of its
 * own; answer() on that thread reads one request, records it, asks the handler and writes the
 * reply. The handler may therefore run on several threads at once. m_mutex guards the recorded
 * requests, and the polling loops look at m_stopping at least every 50 ms while idle, so the
 * destructor can join the threads.
 */
#include "FakeCloudServer.h"

#include "projects/UrlText.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::test {

namespace {

const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

FakeCloudServer::Response jsonResponse(const std::string& body, int status)
{
    FakeCloudServer::Response response;
    response.status = status;
    response.body = body;
    response.headers.emplace_back("Content-Type", "application/json");
    return response;
}

// Splits on '&' and then on the first '=' of each item, decoding both halves. A repeated name
// keeps its last value and a name without '=' maps to "": "a=1&b&a=2" gives a as "2" and b as "".
std::map<std::string, std::string> decodedForm(const std::string& text)
{
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const auto equals = item.find('=');
        fields[percentDecoded(item.substr(0, equals))] = equals == std::string::npos ? "" : percentDecoded(item.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

FakeCloudServer::FakeCloudServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays zero, which makes bind pick a free one, so servers in parallel tests do not
    // collide; getsockname below reads the chosen port back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_socket, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because serve() needs the listening socket.
    m_thread = std::thread([this] { serve(); });
}

FakeCloudServer::~FakeCloudServer()
{
    // The flag must be set before the joins, or they would wait forever. Once the accept thread is
    // joined nothing adds to m_connections, so the loop needs no lock, and the socket closes only
    // after its last user is gone.
    m_stopping = true;
    m_thread.join();
    for (auto& connection : m_connections)
        connection.join();
    ::close(m_socket);
}

std::string FakeCloudServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<FakeCloudServer::Request> FakeCloudServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t FakeCloudServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void FakeCloudServer::serve()
{
    while (!m_stopping) {
        pollfd waiting { m_socket, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            m_connections.emplace_back([this, connection] { answer(connection); });
    }
}

void FakeCloudServer::answer(int connection)
{
    std::string data;
    size_t headerEnd = std::string::npos;
    // Total bytes to wait for; npos means the end of the headers has not been seen yet.
    size_t needed = std::string::npos;
    char buffer[65536];
    while (!m_stopping) {
        pollfd readable { connection, POLLIN, 0 };
        if (::poll(&readable, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        data.append(buffer, size_t(got));
        // Searches all the data so far, so a blank line split across two reads is still found.
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            // With the blank line at offset 100 and a Content-Length of 20, this becomes 100 + 4 +
            // 20 = 124. Without that header reading stops at 104.
            needed = headerEnd + 4;
            std::string lower = data.substr(0, headerEnd);
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (auto at = lower.find("content-length:"); at != std::string::npos)
                needed += std::stoul(lower.substr(at + 15));
        }
        if (needed != std::string::npos && data.size() >= needed)
            break;
    }
    // If the peer closes before the headers end, the request stays empty but is still recorded and
    // handed to the handler.
    Request request;
    if (headerEnd != std::string::npos) {
        const std::string head = data.substr(0, headerEnd);
        const auto lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const auto space1 = line.find(' ');
        // In "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the target is the 8 - 3 - 1 = 4
        // characters from offset 4.
        const auto space2 = line.find(' ', space1 + 1);
        request.method = line.substr(0, space1);
        request.target = line.substr(space1 + 1, space2 - space1 - 1);
        size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            auto end = head.find("\r\n", at);
            if (end == std::string::npos)
                end = head.size();
            const std::string header = head.substr(at, end - at);
            const auto colon = header.find(':');
            if (colon != std::string::npos) {
                std::string name = header.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                std::string value = header.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                // A header sent twice keeps the later value.
                request.headers[name] = value;
            }
            at = end + 2;
        }
        request.body = data.substr(headerEnd + 4);
    }
    {
        // The lock ends before the handler runs, so a handler can call requests() or
        // requestCount() without deadlock, and the current request is already counted there.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const Response response = m_handler(request);
    if (response.hang) {
        // Holds the connection open and drops whatever arrives, until the client closes it or the
        // server stops.
        while (!m_stopping) {
            pollfd closed { connection, POLLIN, 0 };
            if (::poll(&closed, 1, 50) > 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0)
                break;
        }
        ::close(connection);
        return;
    }
    std::string bytes = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonOf(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process. A short send is continued from `sent`.
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::close(connection);
}

} // namespace tarnel::test
