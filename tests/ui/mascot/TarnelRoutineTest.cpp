/*
 * Checks how the mascot decides what to do next. Layouts go into notice(), which keeps the
 * attention each surface was last noticed at and queues the hot ones in pending; chooseDuty()
 * answers that queue first, then sees out a rest, then draws a duty by weight. The tests set the
 * routine's fields directly to reach a given state, and pass the time in as a plain number. Seeded
 * generators make the draws repeatable.
 */
#include "ui/mascot/TarnelRandom.h"
#include "ui/mascot/TarnelRoutine.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using Duty = TarnelRoutine::Duty;

// Bounds are the same throughout, so surfaces differ just in id and attention.
TarnelSurface hot(const char* id, double attention)
{
    TarnelSurface s;
    s.id = id;
    s.attention = attention;
    s.bounds = QRectF(0, 0, 200, 120);
    return s;
}

TEST(TarnelRoutine, NoticeThresholds)
{
    struct Case {
        std::vector<double> attentions; // successive layouts of one surface
        bool pending;
        std::optional<double> noticed;
    };
    // A surface is noticed from 6 upwards and calm below 4.5, which stores 0 and takes it off the
    // pending list. In between nothing changes, so 12, 5, 12 stays noticed at 12. Once noticed, a
    // rise of 4 counts anew: 15.9 leaves the 12 standing, 16 replaces it.
    const Case cases[] = {
        { { 6.0 }, true, 6.0 },
        { { 5.99 }, false, std::nullopt },
        { { 4.49 }, false, 0.0 },
        { { 12, 15.9 }, true, 12.0 },
        { { 12, 16.0 }, true, 16.0 },
        { { 12, 4.4 }, false, 0.0 },
        { { 12, 4.4, 12 }, true, 12.0 },
        { { 12, 5, 12 }, true, 12.0 },
    };
    for (const Case& c : cases) {
        TarnelRoutine routine;
        for (double a : c.attentions)
            routine.notice({ hot("1", a) });
        EXPECT_EQ(!routine.pending.empty(), c.pending) << c.attentions.back();
        // No entry and a stored 0 are different results: 5.99 leaves no entry, while 4.49 records
        // 0.
        auto found = routine.noticed.find("1");
        EXPECT_EQ(found == routine.noticed.end() ? std::nullopt : std::optional(found->second), c.noticed)
            << c.attentions.back();
    }
}

TEST(TarnelRoutine, NoticedAgainOnlyAfterCalmingOrRising)
{
    TarnelRoutine routine;
    routine.notice({ hot("1", 12) });
    // Just the queue is emptied; the noticed value of 12 stays and holds back a second notice.
    routine.pending.clear(); // answered
    routine.notice({ hot("1", 5) });
    routine.notice({ hot("1", 12) });
    EXPECT_TRUE(routine.pending.empty()); // never went below 4.5
    // 16 is 4 above the noticed 12, enough to queue the surface again without a calm spell.
    routine.notice({ hot("1", 16) });
    routine.notice({ hot("1", 19) }); // already pending: no second copy
    EXPECT_EQ(routine.pending, (std::vector<std::string> { "1" }));
    // 19 is 3 above 16, short of the needed 4, so the noticed value does not move.
    EXPECT_EQ(routine.noticed["1"], 16);
    routine.notice({ hot("2", 7) }); // "1" gone from the layout
    EXPECT_EQ(routine.pending, (std::vector<std::string> { "2" }));
    EXPECT_FALSE(routine.noticed.contains("1"));
}

TEST(TarnelRoutine, Remember)
{
    struct Case {
        std::vector<std::string> before, after;
    };
    // The newest id goes last. Adding "3" to two others drops the oldest, "1"; an id already in
    // the list moves to the end and is not doubled.
    for (const Case& c : { Case { { "1", "2" }, { "2", "3" } }, Case { { "3", "2" }, { "2", "3" } }, Case { {}, { "3" } } }) {
        TarnelRoutine routine;
        routine.recent = c.before;
        routine.remember("3");
        EXPECT_EQ(routine.recent, c.after);
    }
}

TEST(TarnelRoutine, ParksFirstAndAnswersPendingHottestFirst)
{
    TarnelRandom random(7);
    TarnelRoutine routine;
    // A new routine has no rest behind it, so it parks before anything is drawn.
    EXPECT_EQ(routine.chooseDuty({ hot("0", 0.4) }, 100, random), Duty::of(Duty::Kind::park));

    // No surfaces: park, and nothing else changes but the pending list.
    routine.pending = { "9" };
    routine.parkedUntil = 50;
    routine.lastKind = "wander";
    EXPECT_EQ(routine.chooseDuty({}, 100, random), Duty::of(Duty::Kind::park));
    EXPECT_TRUE(routine.pending.empty());
    EXPECT_EQ(routine.parkedUntil, 50);
    EXPECT_EQ(routine.lastKind, "wander");

    // Equal attention: the earlier pending first, the other at the next call, before any rest.
    routine.pending = { "2", "1", "gone" };
    // This rest would last until 500, well past the time of 100 used below, so the urgent duty has
    // to break it off.
    routine.parkedUntil = 500;
    const std::vector<TarnelSurface> two { hot("1", 8), hot("2", 8) };
    // Both surfaces are at 8, so the order in pending decides, not the order of the layout. The id
    // "gone" is in no surface and is passed over.
    EXPECT_EQ(routine.chooseDuty(two, 100, random), Duty::urgent("2"));
    EXPECT_FALSE(routine.parkedUntil);
    EXPECT_EQ(routine.lastKind, "urgent");
    EXPECT_EQ(routine.chooseDuty(two, 100, random), Duty::urgent("1"));
    EXPECT_EQ(routine.recent, (std::vector<std::string> { "2", "1" }));
    // The queue is empty and the urgent duties cleared the rest, so a new rest comes before any
    // draw.
    EXPECT_EQ(routine.chooseDuty(two, 100, random), Duty::of(Duty::Kind::park));
    routine.parkedUntil = 150;
    // At 120 the rest until 150 is still running.
    EXPECT_EQ(routine.chooseDuty(two, 120, random), Duty::of(Duty::Kind::park));
}

// The draw over many seeded rests: the kinds come in their weights, nap only when calm and due.
TEST(TarnelRoutine, DrawsKindsByWeight)
{
    TarnelRandom random(42);
    std::map<Duty::Kind, int> counts;
    const int rounds = 20000;
    for (int i = 0; i < rounds; ++i) {
        // A new routine for each draw keeps the last kind and the last nap of one round from
        // shifting the odds of the next.
        TarnelRoutine routine;
        routine.parkedUntil = 0;
        ++counts[routine.chooseDuty({ hot("0", 0.4), hot("1", 1.0) }, 1000, random).kind];
    }
    // The four weights add up to 1. For a share of 0.40 over 20000 rounds the standard deviation
    // is about 0.0035, so the tolerance of 0.015 is more than four times that.
    EXPECT_NEAR(counts[Duty::Kind::visit] / double(rounds), 0.40, 0.015);
    EXPECT_NEAR(counts[Duty::Kind::wander] / double(rounds), 0.25, 0.015);
    EXPECT_NEAR(counts[Duty::Kind::lookout] / double(rounds), 0.15, 0.015);
    EXPECT_NEAR(counts[Duty::Kind::nap] / double(rounds), 0.20, 0.015);

    struct Case {
        const char* what;
        double attention;
        double sinceNap;
        std::string lastKind;
        bool napPossible;
    };
    // Each refusal breaks one condition and meets the others. Attention must be below 2, and more
    // than 240 s must have passed: 240.5 puts the last nap at 759.5 and allows one, exactly 240
    // does not.
    const Case cases[] = {
        { "calm and due", 1.99, 240.5, "", true },
        { "a busy card", 2.0, 1000, "", false },
        { "exactly 240 s", 0.4, 240, "", false },
        { "napped last", 0.4, 1000, "nap", false },
    };
    for (const Case& c : cases) {
        bool napped = false;
        // One nap is enough to stop. At a weight of 0.20, missing it 400 times in a row is
        // practically impossible, so no nap in 400 draws means it was ruled out.
        for (int i = 0; i < 400 && !napped; ++i) {
            TarnelRoutine routine;
            routine.parkedUntil = 0;
            routine.lastNap = 1000 - c.sinceNap;
            routine.lastKind = c.lastKind;
            const Duty duty = routine.chooseDuty({ hot("0", c.attention) }, 1000, random);
            napped = duty.kind == Duty::Kind::nap;
            if (napped) {
                // Choosing a nap records the current time, from which the next 240 s are counted.
                EXPECT_EQ(routine.lastNap, 1000);
            }
        }
        EXPECT_EQ(napped, c.napPossible) << c.what;
    }
    // After a wander no wander; after a visit a visit may come again.
    for (int i = 0; i < 300; ++i) {
        TarnelRoutine routine;
        routine.parkedUntil = 0;
        routine.lastKind = "wander";
        // An attention of 5 also rules out the nap, which leaves visits and lookouts.
        EXPECT_NE(routine.chooseDuty({ hot("0", 5) }, 1000, random).kind, Duty::Kind::wander);
    }
}

TEST(TarnelRoutine, VisitAvoidsRecentAndWeighsAttention)
{
    TarnelRandom random(3);
    std::map<std::string, int> picks;
    for (int i = 0; i < 4000; ++i) {
        TarnelRoutine routine;
        // The time passed below is 0 as well: a rest is over as soon as the clock reaches
        // parkedUntil.
        routine.parkedUntil = 0;
        routine.lastKind = "visit";
        // "a" is by far the hottest surface, so without the rule about recent visits it would win
        // most draws.
        routine.recent = { "a" };
        const Duty duty = routine.chooseDuty({ hot("a", 9), hot("b", 0), hot("c", 0.6) }, 0, random);
        if (duty.kind == Duty::Kind::visit)
            ++picks[duty.id];
    }
    EXPECT_EQ(picks["a"], 0);
    // b weighs at least 0.2 against c's 0.6.
    EXPECT_NEAR(picks["b"] / double(picks["b"] + picks["c"]), 0.25, 0.04);

    // Every surface recent: all are candidates again.
    TarnelRoutine routine;
    routine.parkedUntil = 0;
    routine.recent = { "a", "b" };
    bool visited = false;
    for (int i = 0; i < 100 && !visited; ++i) {
        // This routine is used again for each draw, so the rest and last kind left by the previous
        // duty are reset. The recent list needs no reset, as the loop ends with the first visit.
        routine.parkedUntil = 0;
        routine.lastKind = "";
        visited = routine.chooseDuty({ hot("a", 1), hot("b", 1) }, 0, random).kind == Duty::Kind::visit;
    }
    EXPECT_TRUE(visited);
}

} // namespace
} // namespace tarnel
