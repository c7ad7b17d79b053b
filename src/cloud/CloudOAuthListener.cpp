/*
 * Waits on the loopback address for the browser's redirect and hands the code it carries to the
 * thread that started the sign-in. The constructor binds the socket and starts a thread that runs
 * serve, which polls, accepts and passes ready connections to handle. There answer judges the
 * request, complete stores an outcome if there is one, and response builds the page sent back.
 * waitForCode sleeps on m_finished until m_result is set; m_lock guards that result, the one thing
 * both threads write or read while serving. The socket belongs to the serving thread until stop
 * has joined it.
 */
#include "cloud/CloudOAuthListener.h"

#include "base/Utf8.h"
#include "projects/UrlText.h"
#include "storage/StorageError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel {

namespace {

// How long a connection may take to send its request, counted from its acceptance. serve checks
// this after each poll of at most 250 ms, so a silent peer is let go after roughly 5 to 5.25 s.
constexpr int OAuthReadDeadlineMs = 5000;

} // namespace

CloudOAuthListener::CloudOAuthListener(uint16_t port, std::string expectedState)
    : m_expectedState(std::move(expectedState))
{
    // The destructor does not run for a constructor that throws, so the socket must be closed
    // here. The error comes in as an argument because close may change errno.
    auto fail = [this](int error) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        throw CloudError::authorization(std::string("couldn't listen on localhost (") + std::strerror(error) + ")");
    };
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    // For port 0 the system picks the port, so the real one is read back; redirectURI() is built
    // from it.
    socklen_t length = sizeof address;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail(errno);
    m_port = ntohs(address.sin_port);
    // Started last, when the socket and port are set: serve reads m_socket without a lock, so
    // nothing may change it until stop has joined the thread.
    m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
}

CloudOAuthListener::~CloudOAuthListener()
{
    stop();
}

// Joins before closing, so the thread cannot poll a descriptor number that has since been given to
// something else. The join may take about 250 ms, until the current poll returns. Calling it again
// does nothing, so waitForCode and the destructor can both do so.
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

std::string CloudOAuthListener::redirectURI(uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port) + std::string(RedirectPath);
}

void CloudOAuthListener::serve(std::stop_token stop)
{
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        int fd;
        Clock::time_point deadline;
    };
    // Oldest first: new connections go to the back and the sweep below keeps the order, so the
    // front is the one to drop at the limit.
    std::deque<Waiting> connections;
    std::vector<pollfd> polled;
    while (!stop.stop_requested()) {
        polled.clear();
        polled.push_back({ m_socket, POLLIN, 0 });
        for (const auto& connection : connections)
            polled.push_back({ connection.fd, POLLIN, 0 });
        // The 250 ms limit lets the loop notice a stop request or a passed deadline while no
        // socket has anything to report.
        if (::poll(polled.data(), nfds_t(polled.size()), 250) < 0 && errno != EINTR)
            break;
        // Answer what arrived, and give up on the ones that sent nothing in time.
        const auto now = Clock::now();
        std::deque<Waiting> still;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            // polled[0] is the listening socket, so connection i is at i + 1. That holds because
            // connections is not changed between the poll and this sweep; accepting must stay
            // after it.
            const short events = polled[i + 1].revents;
            if (events != 0 || now >= connections[i].deadline) {
                // A connection that only ran out of time is not read. Its empty request has no
                // target, so it gets the 404 page.
                handle(connections[i].fd, (events & (POLLIN | POLLHUP | POLLERR)) != 0);
                ::close(connections[i].fd);
            } else {
                still.push_back(connections[i]);
            }
        }
        connections = std::move(still);
        if (polled[0].revents & POLLIN) {
            // The listening socket does not block, so this takes in waiting connections until
            // accept4 fails, for example with EAGAIN when none is left.
            for (;;) {
                const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (connection < 0)
                    break;
                if (connections.size() >= ConnectionLimit) {
                    ::close(connections.front().fd);
                    connections.pop_front();
                }
                connections.push_back({ connection, now + std::chrono::milliseconds(OAuthReadDeadlineMs) });
            }
        }
    }
    for (const auto& connection : connections)
        ::close(connection.fd);
}

void CloudOAuthListener::handle(int connection, bool readable)
{
    std::string request;
    if (readable) {
        request.resize(RequestLimit);
        // This one read is taken as the whole request; bytes that come later or go beyond
        // RequestLimit are not looked at. An error or a closed peer leaves the request empty.
        const ssize_t got = ::recv(connection, request.data(), request.size(), 0);
        request.resize(got > 0 ? std::size_t(got) : 0);
    }
    const Answer reply = answer(request, m_expectedState);
    if (reply.outcome)
        complete(*reply.outcome);
    // The answer is small and the socket's buffer empty: one send that does
    // not wait, so a peer that never reads holds nothing up.
    const std::string bytes = response(reply);
    ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection, SHUT_WR);
}

void CloudOAuthListener::complete(Outcome outcome)
{
    {
        std::lock_guard lock(m_lock);
        // The first outcome stays: a second redirect with the right state still gets its page but
        // changes nothing here.
        if (m_result)
            return;
        m_result = std::move(outcome);
    }
    m_finished.notify_all();
}

// The first item with the name decides. For "a", the query "a=1&a=2" gives "1", "a=" gives an
// empty string, and "a&a=3" gives nothing, as the bare "a" comes first. Names are decoded before
// they are compared.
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
        // Picks the second word of the line: "GET /tarnel-oauth?code=x HTTP/1.1" gives
        // "/tarnel-oauth?code=x". The method is not checked, and a line of one word leaves the
        // target empty, which ends in the 404.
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
    // The path must end where RedirectPath does: "/tarnel-oauth?x" and "/tarnel-oauth/" match,
    // "/tarnel-oauth2" does not.
    const bool ours = target.rfind(RedirectPath, 0) == 0
        && (target.size() == RedirectPath.size() || target[RedirectPath.size()] == '?' || target[RedirectPath.size()] == '/');
    if (!ours)
        return { "404 Not Found", "Not found.", std::nullopt };
    const auto mark = target.find('?');
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos)
        query = query.substr(0, hash);
    const auto state = queryValue(query, "state");
    // Another sign-in's redirect, a stale tab or a forgery: answered, and the
    // sign-in goes on waiting for its own.
    const Answer mismatch { "200 OK",
        "This sign-in response didn't match Tarnel's request. Return to Tarnel and try again.", std::nullopt };
    // Tested before the code, so a redirect that carries both counts as a refusal.
    if (auto error = queryValue(query, "error")) {
        // Services return the state with a refusal too. Without it the refusal
        // could come from any local user or any page open in the browser, so it
        // ends nothing.
        if (!state || *state != expectedState)
            return mismatch;
        const auto description = queryValue(query, "error_description");
        Outcome outcome { std::nullopt, CloudError::authorization(description ? *description : *error) };
        return { "200 OK", "Sign-in was cancelled. You can close this window.", std::move(outcome) };
    }
    const auto code = queryValue(query, "code");
    // No outcome is set here, so waitForCode goes on waiting after this page.
    if (!code || !state)
        return { "200 OK", "Sign-in didn't return a code.", std::nullopt };
    if (*state != expectedState)
        return mismatch;
    return { "200 OK", "Sign-in received. Return to Tarnel to finish.", Outcome { *code, std::nullopt } };
}

std::string CloudOAuthListener::response(const Answer& answer)
{
    // The page text goes into the HTML as it is. answer() fills it with fixed texts; anything
    // taken from the request would have to be escaped first.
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
            // Returns on a result, on a stop request or after 250 ms. The timeout is counted in
            // these waits, not read from a clock: 1.0 ends after the fourth, and 0 still waits
            // once.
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
    // Must stay outside the lock's scope: the serving thread may be in complete() waiting for
    // m_lock, and joining it with the lock held would never end.
    this->stop();
    // A result that is already there wins over a stop request made at the same moment, since the
    // token is looked at only without one.
    if (!outcome) {
        if (stop.stop_requested())
            throw StorageCancelled();
        throw CloudError::authorization("timed out waiting for the browser");
    }
    if (outcome->error)
        throw *outcome->error;
    // answer() sets either a code or an error in each outcome it makes, so without an error the
    // code is present.
    return *outcome->code;
}

} // namespace tarnel
