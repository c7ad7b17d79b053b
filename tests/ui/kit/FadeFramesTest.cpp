#include "ui/kit/FadeFrames.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

// Runs the event loop until no fade runs (a loaded machine may be slow to step them).
bool settle()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FadeFrames::shared().running()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(FadeFrames, AFadeShowsItsFirstFrameAtOnceRisesAndEndsOnceOnAFewFrames)
{
    // Two figures change on one sample: each is one frame in at once, rises
    // frame by frame, ends with exactly one 1, in no more frames than the fade
    // has; a restart begins again from the first frame.
    QObject first;
    QObject second;
    std::vector<double> one;
    std::vector<double> two;
    FadeFrames::shared().start(&first, [&](double progress) { one.push_back(progress); });
    FadeFrames::shared().start(&second, [&](double progress) { two.push_back(progress); });
    ASSERT_EQ(one.size(), 1u);
    EXPECT_GT(one.front(), 0.0);
    EXPECT_LT(one.front(), 1.0);
    ASSERT_TRUE(settle());
    const std::size_t most = FadeFrames::FadeMilliseconds / FadeFrames::FrameMilliseconds;
    for (const auto* steps : { &one, &two }) {
        ASSERT_FALSE(steps->empty());
        EXPECT_EQ(steps->back(), 1.0);
        EXPECT_EQ(std::count(steps->begin(), steps->end(), 1.0), 1);
        EXPECT_TRUE(std::is_sorted(steps->begin(), steps->end()));
        EXPECT_LE(steps->size(), most);
    }

    one.clear();
    FadeFrames::shared().start(&first, [&](double progress) { one.push_back(progress); });
    FadeFrames::shared().start(&first, [&](double progress) { one.push_back(-progress); });
    ASSERT_TRUE(settle());
    ASSERT_GE(one.size(), 2u);
    EXPECT_GT(one[0], 0.0) << "the first start's frame";
    EXPECT_TRUE(std::all_of(one.begin() + 1, one.end(), [](double step) { return step < 0; }))
        << "the restart's steps replace the first start's";
    EXPECT_EQ(one.back(), -1.0);
}

TEST(FadeFrames, AFadeEndsWithItsOwnerAndTheClockStopsWithTheLastFade)
{
    auto owner = std::make_unique<QObject>();
    QObject other;
    int ownerSteps = 0;
    int otherSteps = 0;
    FadeFrames::shared().start(owner.get(), [&](double) { ++ownerSteps; });
    FadeFrames::shared().start(&other, [&](double) { ++otherSteps; });
    owner.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(ownerSteps, 1) << "only the frame it started with";
    EXPECT_GE(otherSteps, 2);

    FadeFrames::shared().start(&other, [](double) {});
    FadeFrames::shared().remove(&other);
    EXPECT_FALSE(FadeFrames::shared().running());
    EXPECT_EQ(FadeFrames::shared().progress(&other), 1.0);
}

TEST(FadeFrames, WhoWaitsForTheFadesToSettleIsCalledOnceOnTheLastFrame)
{
    QObject figure;
    QObject watcher;
    auto gone = std::make_unique<QObject>();
    int settled = 0;
    bool fadeDoneFirst = false;
    FadeFrames::shared().whenSettled(&watcher, [&] { ++settled; });
    EXPECT_EQ(settled, 0) << "nothing runs: nothing to wait for";

    double last = 0;
    FadeFrames::shared().start(&figure, [&](double progress) { last = progress; });
    FadeFrames::shared().whenSettled(&watcher, [&] { ++settled; fadeDoneFirst = last == 1.0; });
    FadeFrames::shared().whenSettled(&watcher, [&] { ++settled; fadeDoneFirst = last == 1.0; });
    FadeFrames::shared().whenSettled(gone.get(), [&] { settled += 100; });
    gone.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(settled, 1) << "once however often it asked, and not for a receiver that went away";
    EXPECT_TRUE(fadeDoneFirst);

    // Removing the last fade settles too.
    FadeFrames::shared().start(&figure, [](double) {});
    FadeFrames::shared().whenSettled(&watcher, [&] { ++settled; });
    FadeFrames::shared().remove(&figure);
    EXPECT_EQ(settled, 2);
}

// No frame of a fade shows the old and the new figure at once ("70" ghosted over "52 %"): the
// old one has gone before the new one shows, and each end is whole.
TEST(FadeFrames, AFadeNeverShowsTwoFiguresAtOnce)
{
    for (int step = 0; step <= 20; ++step) {
        const FadeOpacities opacity = fadeOpacities(step / 20.0);
        EXPECT_TRUE(opacity.outgoing == 0 || opacity.incoming == 0) << step;
    }
    EXPECT_EQ(fadeOpacities(0).outgoing, 1.0);
    EXPECT_EQ(fadeOpacities(1).incoming, 1.0);
    EXPECT_GT(fadeOpacities(0.25).outgoing, 0.0);
    EXPECT_GT(fadeOpacities(0.75).incoming, 0.0);
}

} // namespace
} // namespace tarnel
