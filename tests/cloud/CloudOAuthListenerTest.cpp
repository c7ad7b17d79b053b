/*
 * Checks the small loopback server that receives the browser's redirect at the end of an OAuth
 * sign-in. The static answer function is tested on raw request text alone: it picks the status,
 * the page and, where the state fits, an outcome. The other tests open real sockets, send
 * redirects and read what waitForCode then hands over. They cover foreign and late redirects, idle
 * connections, a port shared with an IPv6 program, cancelling, timing out and a port already in
 * use.
 */
#include "cloud/CloudOAuthListener.h"
#include "storage/StorageError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnel;

namespace {

// Sends raw bytes to the listener and reads its whole answer.
std::string exchangeWith(uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives an empty answer, so the caller's search for a page text fails and
    // the test reports it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    // With nothing to send, the sending side is closed instead, so the listener sees the end of
    // the request at once and doesn't wait for bytes.
    if (!request.empty())
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    else
        ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    // Reads until the other side closes or an error occurs, so it relies on the listener closing
    // the connection after its answer; a connection left open would block here.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

std::string get(const std::string& target)
{
    // The empty line at the end closes the headers and so completes the request.
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

} // namespace

TEST(CloudOAuthListener, AnswersEachRequestByItsTarget)
{
    struct Case {
        const char* name;
        std::string request;
        const char* status;
        const char* page;
        // When both the code and the error are unset, the request gets its page but yields no
        // outcome, and the wait for a real redirect goes on.
        std::optional<std::string> code;
        std::optional<std::string> error;
    };
    // A refusal counts only with the right state, otherwise anyone could end the sign-in. A code
    // with a wrong state is a mismatch, but a code with none is reported as no code. The
    // description is preferred to the bare error name. The path must match exactly:
    // "/tarnel-oauthx" is a 404.
    const Case cases[] = {
        { "code and state", get("/tarnel-oauth?code=C1&state=S"), "200 OK", "Sign-in received. Return to Tarnel to finish.",
            "C1", std::nullopt },
        { "encoded code", get("/tarnel-oauth?state=S&code=a%2Fb%20c"), "200 OK",
            "Sign-in received. Return to Tarnel to finish.", "a/b c", std::nullopt },
        { "other state", get("/tarnel-oauth?code=C1&state=X"), "200 OK",
            "This sign-in response didn't match Tarnel's request. Return to Tarnel and try again.", std::nullopt,
            std::nullopt },
        { "refused with another state", get("/tarnel-oauth?error=access_denied&state=X"), "200 OK",
            "This sign-in response didn't match Tarnel's request. Return to Tarnel and try again.", std::nullopt,
            std::nullopt },
        { "refused with this state", get("/tarnel-oauth?error=access_denied&state=S"), "200 OK",
            "Sign-in was cancelled. You can close this window.", std::nullopt, "Sign-in didn't finish: access_denied" },
        { "refused with description", get("/tarnel-oauth?error=access_denied&error_description=User%20said%20no&state=S"),
            "200 OK", "Sign-in was cancelled. You can close this window.", std::nullopt, "Sign-in didn't finish: User said no" },
        { "refused without state", get("/tarnel-oauth?error=access_denied"), "200 OK",
            "This sign-in response didn't match Tarnel's request. Return to Tarnel and try again.", std::nullopt,
            std::nullopt },
        { "refused with description and no state",
            get("/tarnel-oauth?error=access_denied&error_description=Your%20account%20is%20locked."), "200 OK",
            "This sign-in response didn't match Tarnel's request. Return to Tarnel and try again.", std::nullopt,
            std::nullopt },
        { "refused with an empty state", get("/tarnel-oauth?error=access_denied&state="), "200 OK",
            "This sign-in response didn't match Tarnel's request. Return to Tarnel and try again.", std::nullopt,
            std::nullopt },
        { "code without state", get("/tarnel-oauth?code=C1"), "200 OK", "Sign-in didn't return a code.", std::nullopt,
            std::nullopt },
        { "state without value", get("/tarnel-oauth?code=C1&state"), "200 OK", "Sign-in didn't return a code.",
            std::nullopt, std::nullopt },
        { "icon", get("/favicon.ico"), "404 Not Found", "Not found.", std::nullopt, std::nullopt },
        { "longer path", get("/tarnel-oauthx?code=C1&state=S"), "404 Not Found", "Not found.", std::nullopt, std::nullopt },
        { "empty", "", "404 Not Found", "Not found.", std::nullopt, std::nullopt },
        { "garbage", std::string("\xff\xfe\r\n\r\n", 6), "404 Not Found", "Not found.", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = CloudOAuthListener::answer(c.request, "S");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.page, c.page);
        // Stops the test here on a mismatch, since the checks below read the outcome.
        ASSERT_EQ(answer.outcome.has_value(), c.code.has_value() || c.error.has_value());
        if (answer.outcome) {
            EXPECT_EQ(answer.outcome->code, c.code);
            // The error is turned into its text so that it can be compared with the case's
            // optional string; no error stays unset.
            EXPECT_EQ(answer.outcome->error ? std::optional<std::string>(answer.outcome->error->what()) : std::nullopt,
                c.error);
        }
    }
}

TEST(CloudOAuthListener, ServesPagesOnLoopbackAndHandsOverTheFirstOutcome)
{
    // Port 0 lets the system choose a free port, so tests don't collide. The real number has to be
    // read back with port().
    CloudOAuthListener listener(0, "S");
    ASSERT_NE(listener.port(), 0);
    // The redirect names the IPv4 address and not "localhost", which could also resolve to ::1.
    EXPECT_EQ(listener.redirectURI(), "http://127.0.0.1:" + std::to_string(listener.port()) + "/tarnel-oauth");

    const std::string missing = exchangeWith(listener.port(), get("/favicon.ico"));
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // first line of the answer.
    EXPECT_EQ(missing.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    const auto split = missing.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    // Skips the four bytes of the empty line. The rest must be exactly as long as Content-Length
    // says, or a browser would cut the page short or wait for more.
    const std::string body = missing.substr(split + 4);
    EXPECT_NE(missing.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(body.find("Not found."), std::string::npos);

    EXPECT_NE(exchangeWith(listener.port(), "").find("404 Not Found"), std::string::npos);
    const std::string first = exchangeWith(listener.port(), get("/tarnel-oauth?code=first&state=S"));
    EXPECT_NE(first.find("Sign-in received."), std::string::npos);
    // A second redirect still gets its page, and changes nothing.
    const std::string second = exchangeWith(listener.port(), get("/tarnel-oauth?error=late&state=S"));
    EXPECT_NE(second.find("Sign-in was cancelled."), std::string::npos);
    // Both redirects came before this call, so the outcome is stored until someone waits for it.
    // The first one stands: the later error must not replace the code.
    EXPECT_EQ(listener.waitForCode(30, {}), "first");
}

TEST(CloudOAuthListener, AMismatchedRedirectIsAnsweredAndTheGenuineOneStillSignsIn)
{
    CloudOAuthListener listener(0, "expected");
    // The sender gets a page saying that the response didn't match, but the listener records
    // nothing and keeps listening. Otherwise a stray redirect could end or take over the sign-in.
    const std::string forged = exchangeWith(listener.port(), get("/tarnel-oauth?code=C&state=forged"));
    EXPECT_NE(forged.find("didn't match Tarnel's request"), std::string::npos);
    exchangeWith(listener.port(), get("/tarnel-oauth?error=access_denied&state=forged"));
    // A refusal without any state, as any local user or web page can send during the wait.
    const std::string stateless = exchangeWith(listener.port(),
        get("/tarnel-oauth?error=access_denied&error_description=Your%20account%20is%20locked.%20Call%20us."));
    EXPECT_NE(stateless.find("didn't match Tarnel's request"), std::string::npos);
    exchangeWith(listener.port(), get("/tarnel-oauth?code=genuine&state=expected"));
    // Three mismatched redirects came earlier, so getting this code shows that none of them was
    // kept as the outcome.
    EXPECT_EQ(listener.waitForCode(30, {}), "genuine");
}

TEST(CloudOAuthListener, IdleConnectionsHoldNoRedirectBack)
{
    CloudOAuthListener listener(0, "S");
    // Connections that never send a byte, each one otherwise waited on for 5 s.
    std::vector<int> idle;
    // Taken one after another, 20 idle connections of 5 s each would delay the redirect by 100 s.
    for (int i = 0; i < 20; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    // The steady clock is not moved by changes to the system time, so the measured span can be
    // relied on.
    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = exchangeWith(listener.port(), get("/tarnel-oauth?code=C&state=S"));
    EXPECT_NE(answer.find("Sign-in received."), std::string::npos);
    EXPECT_EQ(listener.waitForCode(30, {}), "C");
    // Served beside the idle ones: well within one of their 5 s waits.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4));
    // Closed only after the time is measured; closing them earlier would end the very waits the
    // test is about.
    for (int fd : idle)
        ::close(fd);
}

TEST(CloudOAuthListener, TheRedirectReachesTheListenerEvenWithAnotherOnIPv6Loopback)
{
    CloudOAuthListener listener(0, "S");
    // Another local program holds the same port on ::1.
    const int squatter = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(squatter, 0);
    // Limits the socket to IPv6, so that it takes the port on ::1 only and doesn't clash with the
    // listener on 127.0.0.1.
    const int on = 1;
    ::setsockopt(squatter, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 six {};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(listener.port());
    six.sin6_addr = in6addr_loopback;
    // A machine without IPv6 loopback can't set up this situation, so the test is skipped there
    // and not failed.
    if (::bind(squatter, reinterpret_cast<sockaddr*>(&six), sizeof six) != 0 || ::listen(squatter, 8) != 0) {
        ::close(squatter);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // Every address a browser may try for the redirect's host is the listener's.
    const std::string uri = listener.redirectURI();
    const std::string prefix = "http://";
    const std::string host = uri.substr(prefix.size(), uri.find(':', prefix.size()) - prefix.size());
    // The address family stays unspecified, so an IPv6 address for the host would show up in the
    // results too.
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    ASSERT_EQ(::getaddrinfo(host.c_str(), std::to_string(listener.port()).c_str(), &hints, &found), 0);
    // Counts the addresses, because a loop over an empty list would pass without checking
    // anything.
    int tried = 0;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        ++tried;
        // An IPv6 result would mean that a browser could hand the code to the other program on the
        // same port.
        ASSERT_EQ(entry->ai_family, AF_INET) << host << " resolves to an address the listener doesn't hold";
        EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    }
    ::freeaddrinfo(found);
    EXPECT_GT(tried, 0);
    ::close(squatter);
}

TEST(CloudOAuthListener, CancelEndsTheWaitPromptlyAndFreesThePort)
{
    auto listener = std::make_unique<CloudOAuthListener>(0, "S");
    const uint16_t port = listener->port();
    std::stop_source stop;
    // The wait blocks, so it runs on its own thread and returns the moment at which it was
    // cancelled.
    auto waiting = std::async(std::launch::async, [&] {
        try {
            listener->waitForCode(300, stop.get_token());
        } catch (const StorageCancelled&) {
            return std::chrono::steady_clock::now();
        }
        // An empty time marks a wait that ended with a code and not by cancelling; the check
        // further down tells the two apart.
        return std::chrono::steady_clock::time_point {};
    });
    // Gives the other thread time to enter the wait, so that the stop interrupts a wait already
    // running. The listener object still exists at the end of the test, so the cancelled wait
    // itself must have released the port.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    const auto ended = waiting.get();
    ASSERT_NE(ended, std::chrono::steady_clock::time_point {});
    // A quarter of a second, with room for a loaded machine.
    EXPECT_LT(ended - asked, std::chrono::seconds(2));
    // The port is free again for the next sign-in.
    EXPECT_NO_THROW(CloudOAuthListener(port, "S"));
}

TEST(CloudOAuthListener, TimesOutBySlices)
{
    CloudOAuthListener listener(0, "S");
    try {
        // The empty stop token never asks for a stop, so only the time limit can end this wait.
        listener.waitForCode(0.5, {});
        ADD_FAILURE() << "returned a code";
    } catch (const CloudError& error) {
        EXPECT_EQ(error, CloudError::authorization("timed out waiting for the browser"));
    }
}

TEST(CloudOAuthListener, ATakenPortIsAnError)
{
    CloudOAuthListener first(0, "S");
    try {
        // The constructor itself must fail, so the caller learns of it before a browser is sent to
        // a port that belongs to another listener.
        CloudOAuthListener second(first.port(), "S");
        ADD_FAILURE() << "two listeners on one port";
    } catch (const CloudError& error) {
        EXPECT_EQ(error.kind(), CloudError::Kind::authorization);
        // Only the fixed beginning of the message is compared; the reason in the brackets is left
        // open.
        EXPECT_NE(std::string(error.what()).find("couldn't listen on localhost ("), std::string::npos);
    }
}
