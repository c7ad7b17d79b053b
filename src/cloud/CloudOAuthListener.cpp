#include "cloud/CloudOAuthListener.h"

#include "base/Utf8.h"
#include "projects/UrlText.h"
#include "storage/StorageError.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr int OAuthReadDeadlineMs = 5000;

} // namespace

CloudOAuthListener::CloudOAuthListener(uint16_t port, std::string expectedState)
    : m_expectedState(std::move(expectedState))
{
    auto fail = [this](int error) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        throw CloudError::authorization(std::string("couldn't listen on localhost (") + std::strerror(error) + ")");
    };
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        fail(errno);
    // Lets a new sign-in bind while an old connection lingers; never SO_REUSEPORT,
    // which would let another program share the port and take the redirect.
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail(errno);
    if (::listen(m_socket, 8) != 0)
        fail(errno);
    socklen_t length = sizeof address;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail(errno);
    m_port = ntohs(address.sin_port);
    m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
}

CloudOAuthListener::~CloudOAuthListener()
{
    stop();
}

void CloudOAuthListener::stop()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

std::string CloudOAuthListener::redirectURI() const
{
    return "http://localhost:" + std::to_string(m_port) + std::string(RedirectPath);
}

void CloudOAuthListener::serve(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        pollfd waiting { m_socket, POLLIN, 0 };
        if (::poll(&waiting, 1, 250) <= 0)
            continue;
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        ::close(connection);
    }
}

void CloudOAuthListener::handle(int connection)
{
    std::string request;
    pollfd readable { connection, POLLIN, 0 };
    if (::poll(&readable, 1, OAuthReadDeadlineMs) > 0) {
        request.resize(RequestLimit);
        const ssize_t got = ::recv(connection, request.data(), request.size(), 0);
        request.resize(got > 0 ? std::size_t(got) : 0);
    }
    const Answer reply = answer(request, m_expectedState);
    if (reply.outcome)
        complete(*reply.outcome);
    const std::string bytes = response(reply);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    ::shutdown(connection, SHUT_WR);
}

void CloudOAuthListener::complete(Outcome outcome)
{
    {
        std::lock_guard lock(m_lock);
        if (m_result)
            return;
        m_result = std::move(outcome);
    }
    m_finished.notify_all();
}

std::optional<std::string> CloudOAuthListener::queryValue(std::string_view query, std::string_view name)
{
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view item = query.substr(start, end - start);
        const auto equals = item.find('=');
        if (percentDecoded(item.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::nullopt
                                                    : std::optional<std::string>(percentDecoded(item.substr(equals + 1)));
        start = end + 1;
    }
    return std::nullopt;
}

CloudOAuthListener::Answer CloudOAuthListener::answer(std::string_view bytes, const std::string& expectedState)
{
    const std::string text = toValidUtf8(bytes);
    std::string_view line(text);
    // The request line is the first non-empty line.
    while (line.rfind("\r\n", 0) == 0)
        line.remove_prefix(2);
    line = line.substr(0, line.find("\r\n"));
    std::string_view target;
    {
        std::size_t i = 0, piece = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ')
                ++i;
            if (i > start && piece++ == 1) {
                target = line.substr(start, i - start);
                break;
            }
        }
    }
    const bool ours = target.rfind(RedirectPath, 0) == 0
        && (target.size() == RedirectPath.size() || target[RedirectPath.size()] == '?' || target[RedirectPath.size()] == '/');
    if (!ours)
        return { "404 Not Found", "Not found.", std::nullopt };
    const auto mark = target.find('?');
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos)
        query = query.substr(0, hash);
    if (auto error = queryValue(query, "error")) {
        const auto description = queryValue(query, "error_description");
        Outcome outcome { std::nullopt, CloudError::authorization(description ? *description : *error) };
        return { "200 OK", "Sign-in was cancelled. You can close this window.", std::move(outcome) };
    }
    const auto code = queryValue(query, "code");
    const auto state = queryValue(query, "state");
    if (!code || !state)
        return { "200 OK", "Sign-in didn't return a code.", std::nullopt };
    if (*state != expectedState) {
        Outcome outcome { std::nullopt, CloudError::authorization("the sign-in response didn't match this request") };
        return { "200 OK", "This sign-in response didn't match Tarnel's request. Return to Tarnel and try again.",
            std::move(outcome) };
    }
    return { "200 OK", "Sign-in received. Return to Tarnel to finish.", Outcome { *code, std::nullopt } };
}

std::string CloudOAuthListener::response(const Answer& answer)
{
    const std::string body = "<!doctype html><meta charset=utf-8><title>Tarnel</title><body style=\""
                             "font:15px system-ui,sans-serif;margin:3em\">"
        + answer.page + "</body>";
    return "HTTP/1.1 " + answer.status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string CloudOAuthListener::waitForCode(double timeout, std::stop_token stop)
{
    std::optional<Outcome> outcome;
    {
        std::unique_lock lock(m_lock);
        double elapsed = 0;
        while (!m_result) {
            m_finished.wait_for(lock, stop, std::chrono::milliseconds(250), [this] { return m_result.has_value(); });
            if (m_result)
                break;
            if (stop.stop_requested())
                break;
            elapsed += 0.25;
            if (elapsed >= timeout)
                break;
        }
        outcome = m_result;
    }
    this->stop();
    if (!outcome) {
        if (stop.stop_requested())
            throw StorageCancelled();
        throw CloudError::authorization("timed out waiting for the browser");
    }
    if (outcome->error)
        throw *outcome->error;
    return *outcome->code;
}

} // namespace tarnel
