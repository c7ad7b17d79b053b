/*
 * Feeds a PingTarget scripted echoes on an invented nanosecond clock and checks what stats()
 * derives from them. For each round trip, fed() takes a sequence number, adds the probe, answers
 * it if told to, then moves the clock on and expires what is overdue. The second test makes those
 * calls itself, to place replies late, twice or out of order.
 */
#include "readers/PingTarget.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

constexpr uint64_t Ms = 1'000'000;

// Sends one echo at t = i seconds and answers it after rtts[i] ms (absent: never).
PingTarget fed(const std::vector<std::optional<double>>& rtts)
{
    PingTarget target("127.0.0.1", 0x0100007F, 7);
    uint64_t t = 1'000 * Ms;
    for (const auto& rtt : rtts) {
        uint16_t sequence = target.takeSequence();
        target.addProbe(sequence, t, false);
        if (rtt)
            target.recordReply(sequence, t + uint64_t(*rtt * double(Ms)));
        t += 1'000 * Ms;
        // t has already moved on a second, so this asks 3 s after the send, past the 2 s limit:
        // the probe sent at 1 s is expired at 4 s.
        target.expire(t + 2'000 * Ms);
    }
    return target;
}

TEST(PingTarget, DerivesLatencyJitterAndLoss)
{
    auto one = fed({ 12.5 }).stats();
    EXPECT_EQ(one.latency, 12.5);
    EXPECT_FALSE(one.jitter);

    auto three = fed({ 10, 14, 12 }).stats();
    EXPECT_EQ(three.latency, 12);
    // The round trips change by 4 and then 2 ms, which average 3.
    EXPECT_EQ(three.jitter, 3);

    // An even count averages the two middle values: (20 + 30) / 2.
    EXPECT_EQ(fed({ 10, 20, 30, 40 }).stats().latency, 25);

    // Four unanswered probes alone still report nothing sent; a fifth makes it five sent, all
    // lost.
    auto fourLost = fed({ std::nullopt, std::nullopt, std::nullopt, std::nullopt }).stats();
    EXPECT_EQ(fourLost.loss, 0);
    EXPECT_EQ(fourLost.sent, 0);
    EXPECT_FALSE(fourLost.latency);
    auto fiveLost = fed({ std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt }).stats();
    EXPECT_EQ(fiveLost.loss, 1.0);
    EXPECT_EQ(fiveLost.sent, 5);

    auto mixed = fed({ 10, std::nullopt, 10, 10, std::nullopt, 10, 10, 10, 10, 10 }).stats();
    EXPECT_DOUBLE_EQ(mixed.loss, 0.2);
    EXPECT_EQ(mixed.sent, 10);
    EXPECT_EQ(mixed.history.size(), 10u);
    EXPECT_FALSE(mixed.history[1]);
}

TEST(PingTarget, KeepsWindowsAndIgnoresLateOrUnknownReplies)
{
    std::vector<std::optional<double>> many;
    for (int i = 0; i < 80; ++i)
        many.push_back(double(i));
    auto stats = fed(many).stats();
    EXPECT_EQ(stats.history.size(), 60u);
    // Of the round trips 0 to 79 the last 60 stay, so the oldest is 20; sent has a shorter window
    // of 50.
    EXPECT_EQ(stats.history.front(), 20.0);
    EXPECT_EQ(stats.sent, 50);
    EXPECT_EQ(stats.latency, 74.5) << "median of the last ten: 70 … 79";

    PingTarget target("127.0.0.1", 0x0100007F, 7);
    target.addProbe(target.takeSequence(), 1'000 * Ms, false);
    EXPECT_FALSE(target.recordReply(9, 1'001 * Ms)) << "unknown sequence";
    EXPECT_TRUE(target.recordReply(0, 3'500 * Ms)) << "matched, but 2.5 s late";
    EXPECT_FALSE(target.recordReply(0, 3'501 * Ms)) << "duplicate";
    auto late = target.stats();
    ASSERT_EQ(late.history.size(), 1u);
    EXPECT_FALSE(late.history[0]) << "a reply after 2 s is a loss";

    // Pending probes hold back everything sent after them, and stopping drops them.
    target.addProbe(target.takeSequence(), 4'000 * Ms, false);
    target.addProbe(target.takeSequence(), 5'000 * Ms, false);
    // Sequence 2 is answered after 10 ms, but 1 is still pending, so the history grows only once
    // removePending() drops 1.
    target.recordReply(2, 5'010 * Ms);
    EXPECT_EQ(target.stats().history.size(), 1u);
    target.removePending();
    EXPECT_EQ(target.stats().history.size(), 2u);
    EXPECT_EQ(target.stats().history[1], 10.0);
}

} // namespace
} // namespace tarnel
