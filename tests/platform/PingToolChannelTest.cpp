#include "platform/EchoChannel.h"

#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// A stand-in for the system's ping: it notes each start (its pid and
// arguments) in `starts` and then does what `body` says.
std::string writeStandIn(const test::TempDir& dir, const std::string& body)
{
    const auto path = dir / "ping";
    std::ofstream(path) << "#!/bin/sh\necho \"$$ $*\" >>'" << (dir / "starts").string() << "'\n" << body;
    ::chmod(path.c_str(), 0755);
    return path.string();
}

std::vector<std::string> startsOf(const test::TempDir& dir)
{
    std::vector<std::string> lines;
    std::ifstream in(dir / "starts");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits on the channel (generous deadline) until the answer to `sequence` comes.
std::optional<EchoChannel::Answer> awaitAnswer(EchoChannel& channel, uint16_t sequence)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd { channel.pollFd(), POLLIN, 0 };
        ::poll(&fd, 1, 200);
        for (const auto& answer : channel.drain())
            if (answer.sequence == sequence)
                return answer;
    }
    return std::nullopt;
}

// Answers as iputils' ping does: the first echo at once, then one a second.
constexpr const char* Answering = "echo 'PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.'\n"
                                  "i=1\n"
                                  "while :; do\n"
                                  "  echo \"64 bytes from 127.0.0.1: icmp_seq=$i ttl=64 time=0.$i ms\"\n"
                                  "  i=$((i + 1))\n"
                                  "  sleep 1\n"
                                  "done\n";

TEST(PingToolChannel, OneRunAnswersEverySendWithItsOwnRoundTrip)
{
    test::TempDir dir;
    auto channel = openPingToolChannel("127.0.0.1", writeStandIn(dir, Answering));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->method(), EchoChannel::Method::PingTool);
    for (uint16_t sequence = 40; sequence < 43; ++sequence) {
        SCOPED_TRACE(sequence);
        ASSERT_EQ(channel->send(7, sequence), EchoChannel::SendResult::sent);
        auto answer = awaitAnswer(*channel, sequence);
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->roundTrip);
        // The n-th send is answered by the tool's n-th echo: 0.1 ms, 0.2 ms, 0.3 ms.
        EXPECT_EQ(*answer->roundTrip, uint64_t(sequence - 39) * 100'000);
        // Paced like the monitor: the next send a second after this one.
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + 1s);
    }
    auto starts = startsOf(dir);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0].find(" -n -O -i 1 -W 2 127.0.0.1"), std::string::npos) << starts[0];

    // Measuring stops: the run ends with the channel, and is reaped.
    const pid_t pid = std::stoi(starts[0]);
    channel.reset();
    EXPECT_NE(::kill(pid, 0), 0);
}

// A tool whose clock runs slow falls behind the sends: a send is skipped now and
// then so that the echoes answer the sends made with them, without a new run.
TEST(PingToolChannel, ASlowToolIsKeptInStepBySkippingASend)
{
    test::TempDir dir;
    auto channel = openPingToolChannel("127.0.0.1", writeStandIn(dir, "i=1\n"
                                                                      "while :; do\n"
                                                                      "  echo \"64 bytes from 127.0.0.1: icmp_seq=$i ttl=64 time=$i ms\"\n"
                                                                      "  i=$((i + 1))\n"
                                                                      "  sleep 1.4\n"
                                                                      "done\n"));
    int skipped = 0;
    std::vector<std::pair<uint16_t, uint64_t>> answered;
    auto next = std::chrono::steady_clock::now();
    for (uint16_t sequence = 1; sequence <= 12; ++sequence) {
        const auto result = channel->send(7, sequence);
        ASSERT_NE(result, EchoChannel::SendResult::failed);
        skipped += result == EchoChannel::SendResult::skipped;
        next += 1s;
        while (std::chrono::steady_clock::now() < next) {
            pollfd fd { channel->pollFd(), POLLIN, 0 };
            ::poll(&fd, 1, 100);
            for (const auto& answer : channel->drain())
                answered.emplace_back(answer.sequence, answer.roundTrip.value_or(0));
        }
    }
    EXPECT_GE(skipped, 1);
    EXPECT_GE(answered.size(), 5u);
    // Each answer carries one of the tool's own round trips (1 ms, 2 ms …), in order.
    for (size_t i = 1; i < answered.size(); ++i)
        EXPECT_GT(answered[i].second, answered[i - 1].second);
    EXPECT_EQ(startsOf(dir).size(), 1u);
}

// A run whose echoes drifted out of step answers none of the sends (its replies
// are for sends long gone, or not yet made): it is ended and a new run answers.
TEST(PingToolChannel, ARunOutOfStepIsReplacedByOneInStep)
{
    test::TempDir dir;
    // The first run's echoes are numbered as if twenty had gone out before the
    // first send; the next run's are in step. Five a second, as are the sends.
    auto channel = openPingToolChannel("127.0.0.1",
        writeStandIn(dir, "if [ \"$(wc -l < '" + (dir / "starts").string() + "')\" -le 1 ]; then i=20; else i=1; fi\n"
                          "while :; do\n"
                          "  echo \"64 bytes from 127.0.0.1: icmp_seq=$i ttl=64 time=$i ms\"\n"
                          "  i=$((i + 1))\n"
                          "  sleep 0.2\n"
                          "done\n"));
    std::vector<EchoChannel::Answer> answers;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (uint16_t sequence = 1; answers.size() < 3 && std::chrono::steady_clock::now() < deadline; ++sequence) {
        ASSERT_NE(channel->send(7, sequence), EchoChannel::SendResult::skipped);
        const auto next = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < next) {
            pollfd fd { channel->pollFd(), POLLIN, 0 };
            ::poll(&fd, 1, 50);
            for (const auto& answer : channel->drain())
                answers.push_back(answer);
        }
    }
    ASSERT_GE(answers.size(), 3u);
    EXPECT_EQ(startsOf(dir).size(), 2u);
    // Answered by the second run's echoes, from its first: 1 ms, 2 ms, 3 ms.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(answers[i].roundTrip, (i + 1) * 1'000'000u) << i;
}

TEST(PingToolChannel, ARunThatEndsStartsAgainLaterNotOncePerSend)
{
    test::TempDir dir;
    // Answers one echo and exits.
    auto channel = openPingToolChannel("127.0.0.1",
        writeStandIn(dir, "echo '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.5 ms'\nexit 1\n"));
    ASSERT_EQ(channel->send(7, 1), EchoChannel::SendResult::sent);
    auto answer = awaitAnswer(*channel, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->roundTrip, 500'000u);
    // Its end closes the pipe; the channel takes it in and waits no more on it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (channel->pollFd() >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd fd { channel->pollFd(), POLLIN, 0 };
        ::poll(&fd, 1, 200);
        channel->drain();
    }
    ASSERT_LT(channel->pollFd(), 0);

    // Sends go on, ten a second for four seconds: the tool starts again after a
    // pause that grows with each short run (1 s, 2 s, 4 s), not once per send.
    int sends = 0;
    int accepted = 0;
    const auto end = std::chrono::steady_clock::now() + 4s;
    for (uint16_t sequence = 2; std::chrono::steady_clock::now() < end; ++sequence) {
        ++sends;
        if (channel->send(7, sequence) == EchoChannel::SendResult::sent)
            ++accepted;
        channel->drain();
        std::this_thread::sleep_for(100ms);
    }
    const size_t starts = startsOf(dir).size();
    EXPECT_GE(starts, 2u);
    EXPECT_LE(starts, 3u);
    EXPECT_GE(accepted, 1);
    EXPECT_LT(accepted, sends);
}

// A monitor that dies without a word (a crash, kill -9) leaves no tool behind:
// a silent one is killed by the kernel with it, and the system's ping, which
// exec frees from that tie, by its next write to the pipe nobody reads.
TEST(PingToolChannel, TheToolEndsWhenTheMonitorIsKilled)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string tool;
    };
    std::vector<Case> cases { { "silent stand-in", writeStandIn(dir, "exec sleep 600\n") } };
    if (::access("/usr/bin/ping", X_OK) == 0)
        cases.push_back({ "the system's ping", "/usr/bin/ping" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The monitor runs in a process of its own, which is then killed.
        const pid_t monitor = ::fork();
        ASSERT_GE(monitor, 0);
        if (monitor == 0) {
            auto channel = openPingToolChannel("127.0.0.1", c.tool);
            if (channel->send(7, 1) != EchoChannel::SendResult::sent)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        std::string problem;
        EXPECT_TRUE(test::childEndsWhenKilled(monitor, problem)) << problem;
    }
}

TEST(PingToolChannel, AToolThatCannotRunSendsNothing)
{
    test::TempDir dir;
    auto channel = openPingToolChannel("127.0.0.1", (dir / "missing").string());
    EXPECT_EQ(channel->send(7, 1), EchoChannel::SendResult::failed);
    EXPECT_LT(channel->pollFd(), 0);
    EXPECT_TRUE(channel->drain().empty());
}

TEST(PingToolChannel, ReadsPingLines)
{
    struct Case {
        const char* name;
        const char* line;
        std::optional<std::pair<uint16_t, double>> expected;
    };
    const Case cases[] = {
        { "reply", "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.209 ms", std::pair<uint16_t, double>(1, 0.209) },
        { "duplicate", "64 bytes from 127.0.0.1: icmp_seq=9 ttl=64 time=12 ms (DUP!)", std::pair<uint16_t, double>(9, 12) },
        { "decimal comma", "64 bytes from 127.0.0.1: icmp_seq=3 ttl=64 time=1,5 ms", std::pair<uint16_t, double>(3, 1.5) },
        { "unreachable", "From 10.0.0.1 icmp_seq=4 Destination Host Unreachable", std::nullopt },
        { "outstanding", "no answer yet for icmp_seq=5", std::nullopt },
        { "bad sequence", "64 bytes from 127.0.0.1: icmp_seq=x ttl=64 time=1 ms", std::nullopt },
        { "sequence too large", "64 bytes from 127.0.0.1: icmp_seq=70000 ttl=64 time=1 ms", std::nullopt },
        { "summary", "rtt min/avg/max/mdev = 0.209/0.209/0.209/0.000 ms", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePingLine(c.line), c.expected);
    }
}

} // namespace
} // namespace tarnel
