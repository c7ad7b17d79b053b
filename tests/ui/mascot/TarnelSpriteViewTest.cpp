#include "model/Date.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSpriteView.h"

#include <QCoreApplication>
#include <QApplication>
#include <QMouseEvent>
#include <QDeadlineTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TarnelSurface card(const char* id, double x, double y, double w, double h, double attention = 0.4)
{
    TarnelSurface s;
    s.id = id;
    s.bounds = QRectF(x, y, w, h);
    s.attention = attention;
    return s;
}

class SpriteViewTest : public ::testing::Test {
protected:
    SpriteViewTest()
        : defaults(dir.path() / "defaults.json")
    {
        stage.resize(1100, 700);
        sprite = makeSprite();
    }

    std::unique_ptr<TarnelSpriteView> makeSprite()
    {
        TarnelSpriteView::Environment env;
        env.rig = TarnelRigClips::shared();
        env.defaults = &defaults;
        env.clock = [this] { return seconds; };
        env.seed = 17;
        return std::make_unique<TarnelSpriteView>(env, &stage);
    }

    std::vector<TarnelSurface> layout(double cpuAttention = 0.4) const
    {
        return { card("0", 20, 20, 340, 200, cpuAttention), card("1", 380, 20, 340, 200), card("2", 740, 20, 340, 200),
            card("3", 20, 260, 520, 200), card("4", 560, 260, 520, 200) };
    }

    void finishRoutes()
    {
        for (int i = 0; i < 6 && sprite->currentRoute(); ++i) {
            seconds += 100;
            sprite->tick();
        }
    }

    // Parks the mascot after its entrance, then starts a walk of its own choosing.
    void startWalking()
    {
        sprite->updateStage(layout(), true, { 1100, 700 });
        finishRoutes();
        ASSERT_TRUE(sprite->parked());
        // The rest ends; the next duty is drawn until one walks.
        for (int i = 0; i < 50; ++i) {
            sprite->routine().parkedUntil = seconds - 1;
            sprite->halt();
            sprite->advance(false, false);
            const auto& route = sprite->currentRoute();
            if (route && !route->segments.empty() && route->segments.front().action == TarnelAction::walk
                && route->segments.front().duration > 1)
                return;
            finishRoutes();
        }
        FAIL() << "no walk was drawn";
    }

    test::TempDir dir;
    UserDefaults defaults;
    QWidget stage;
    double seconds = 1000;
    std::unique_ptr<TarnelSpriteView> sprite;
};

TEST_F(SpriteViewTest, EntersParksAndStaysStillWhenToldTo)
{
    sprite->updateStage(layout(), true, { 1100, 700 });
    EXPECT_TRUE(sprite->currentRoute()); // the entrance
    EXPECT_EQ(sprite->duty(), TarnelRoutine::Duty::of(TarnelRoutine::Duty::Kind::park));
    finishRoutes();
    EXPECT_TRUE(sprite->parked());
    EXPECT_TRUE(sprite->routine().parkedUntil);
    // Not animating: halted where it stands, nothing ticks at full rate.
    const QPointF feet = *sprite->feet();
    sprite->updateStage(layout(), false, { 1100, 700 });
    EXPECT_FALSE(sprite->parked());
    EXPECT_FALSE(sprite->ticking());
    EXPECT_EQ(*sprite->feet(), feet);
    // Animating again: it carries on.
    sprite->updateStage(layout(), true, { 1100, 700 });
    EXPECT_TRUE(sprite->parked() || sprite->currentRoute());
}

TEST_F(SpriteViewTest, AWalkCarriesOnThroughAttentionAndSmallChanges)
{
    startWalking();
    const int64_t generation = sprite->generation();
    seconds += 0.3;
    sprite->tick();
    // A snapshot that only changes the attention, or a card that grows by half a point: same walk.
    sprite->updateStage(layout(7), true, { 1100, 700 });
    auto grown = layout(7);
    grown[4].bounds.setHeight(200.5);
    sprite->updateStage(grown, true, { 1100, 700 });
    EXPECT_EQ(sprite->generation(), generation);
    // The hot card was still noticed.
    EXPECT_EQ(sprite->routine().pending, (std::vector<std::string> { "0" }));
}

// With every lane covered the mascot has nowhere to stand and stays out of sight; once a place
// clears, with the cards where they were, it comes on stage. A walk carries on however often
// what covers the lanes changes.
TEST_F(SpriteViewTest, AHiddenMascotComesOnStageOnceAPlaceClears)
{
    auto covered = layout();
    for (auto& s : covered)
        s.occupied = { QRectF(0, 150, 1100, 350) }; // over both lanes
    sprite->updateStage(covered, true, { 1100, 700 });
    EXPECT_FALSE(sprite->spriteShown());
    EXPECT_FALSE(sprite->feet());
    sprite->updateStage(covered, true, { 1100, 700 });
    EXPECT_FALSE(sprite->spriteShown());

    sprite->updateStage(layout(), true, { 1100, 700 });
    EXPECT_TRUE(sprite->spriteShown());
    ASSERT_TRUE(sprite->feet());
    EXPECT_TRUE(sprite->parked() || sprite->currentRoute());

    startWalking();
    const int64_t generation = sprite->generation();
    for (int i = 0; i < 4; ++i) {
        seconds += 0.2;
        sprite->updateStage(i % 2 ? layout() : covered, true, { 1100, 700 });
    }
    EXPECT_EQ(sprite->generation(), generation);
}

TEST_F(SpriteViewTest, AParkEndsAtOnceForAHotCard)
{
    sprite->updateStage(layout(), true, { 1100, 700 });
    finishRoutes();
    ASSERT_TRUE(sprite->parked());
    sprite->updateStage(layout(12), true, { 1100, 700 });
    EXPECT_FALSE(sprite->parked());
    EXPECT_EQ(sprite->duty(), TarnelRoutine::Duty::urgent("0"));
    ASSERT_TRUE(sprite->currentRoute());
    EXPECT_EQ(sprite->currentRoute()->segments.front().action, TarnelAction::alarm);
    EXPECT_EQ(sprite->currentRoute()->destinationID, "0");
}

TEST_F(SpriteViewTest, HaltStopsWhereTheSpriteIs)
{
    startWalking();
    seconds += 0.7;
    sprite->tick();
    const QPointF shown = sprite->spritePosition();
    sprite->halt();
    ASSERT_TRUE(sprite->feet());
    EXPECT_EQ(*sprite->feet(), shown + QPointF(0, 32));
    EXPECT_FALSE(sprite->currentRoute());
    seconds += 5;
    sprite->tick();
    EXPECT_EQ(sprite->spritePosition(), shown);
}

TEST_F(SpriteViewTest, AHideSurvivesANewViewAndEndsWithANewEntrance)
{
    sprite->updateStage(layout(), true, { 1100, 700 });
    finishRoutes();
    sprite->hideForAnHour();
    const double until = *defaults.doubleValue("TarnelHiddenUntil");
    EXPECT_NEAR(until, secondsSince1970(currentDate()) + 3600, 5);

    sprite = makeSprite(); // the window opened again, or the app relaunched
    sprite->updateStage(layout(), true, { 1100, 700 });
    EXPECT_FALSE(sprite->spriteShown());
    EXPECT_FALSE(sprite->currentRoute());
    EXPECT_FALSE(sprite->opaqueHit({ 200, 200 }));

    // A hide that ends in a moment: the wake-up comes by itself, clears the key and enters anew.
    defaults.set("TarnelHiddenUntil", secondsSince1970(currentDate()) + 0.3);
    sprite = makeSprite();
    sprite->updateStage(layout(), true, { 1100, 700 });
    EXPECT_FALSE(sprite->spriteShown());
    QDeadlineTimer deadline(20000);
    while (!sprite->currentRoute() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(sprite->currentRoute());
    EXPECT_FALSE(defaults.contains("TarnelHiddenUntil"));
}

// Mouse events at a stage point, as the platform would deliver them to the sprite.
void mouse(TarnelSpriteView& sprite, QEvent::Type type, QPointF stagePoint, Qt::MouseButtons buttons)
{
    const QPointF local = sprite.mapFromParent(stagePoint);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, sprite.mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&sprite, &event);
}

TEST_F(SpriteViewTest, ClicksStartleWaveAndDive)
{
    sprite->updateStage(layout(), true, { 1100, 700 });
    finishRoutes();
    ASSERT_TRUE(sprite->parked());
    const QPointF body = *sprite->feet() - QPointF(0, 20);
    auto clickAt = [&](QPointF p) {
        mouse(*sprite, QEvent::MouseButtonPress, p, Qt::LeftButton);
        mouse(*sprite, QEvent::MouseButtonRelease, p, Qt::NoButton);
    };
    clickAt(body);
    EXPECT_EQ(sprite->currentRoute()->segments.front().action, TarnelAction::startle);
    EXPECT_DOUBLE_EQ(sprite->currentRoute()->segments.front().duration, 0.9);
    seconds += 0.3;
    sprite->tick();
    clickAt(sprite->spritePosition() + QPointF(0, 12));
    EXPECT_EQ(sprite->currentRoute()->segments.front().action, TarnelAction::wave);
    seconds += 0.3;
    sprite->tick();
    const QPointF feet = *sprite->feet();
    clickAt(sprite->spritePosition() + QPointF(0, 12));
    const auto& dive = sprite->currentRoute()->segments;
    ASSERT_EQ(dive.size(), 3u);
    EXPECT_EQ(dive[0].action, TarnelAction::dive);
    EXPECT_EQ(dive[1].action, TarnelAction::pop);
    EXPECT_EQ(dive[2].action, TarnelAction::scan);
    EXPECT_GT(std::hypot(dive[1].to.x() - feet.x(), dive[1].to.y() - feet.y()), 140);
    EXPECT_EQ(dive[1].facesLeft, dive[1].to.x() >= 550);
}

TEST_F(SpriteViewTest, ASmallMoveIsAClickALargerOneCarries)
{
    sprite->updateStage(layout(), true, { 1100, 700 });
    finishRoutes();
    const QPointF body = *sprite->feet() - QPointF(0, 20);
    mouse(*sprite, QEvent::MouseButtonPress, body, Qt::LeftButton);
    mouse(*sprite, QEvent::MouseMove, body + QPointF(3, 0), Qt::LeftButton);
    EXPECT_FALSE(sprite->dragging());
    mouse(*sprite, QEvent::MouseButtonRelease, body + QPointF(3, 0), Qt::NoButton);
    EXPECT_EQ(sprite->currentRoute()->segments.front().action, TarnelAction::startle);

    finishRoutes();
    const QPointF grip = *sprite->feet() - QPointF(0, 20);
    mouse(*sprite, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    mouse(*sprite, QEvent::MouseMove, grip + QPointF(5, 0), Qt::LeftButton);
    ASSERT_TRUE(sprite->dragging());
    // Carried up and to the side, then let go: it falls to the lane below.
    const QPointF high(600, 100);
    mouse(*sprite, QEvent::MouseMove, high, Qt::LeftButton);
    EXPECT_EQ(sprite->spritePosition(), high);
    mouse(*sprite, QEvent::MouseButtonRelease, high, Qt::NoButton);
    EXPECT_FALSE(sprite->dragging());
    ASSERT_TRUE(sprite->currentRoute());
    const auto& fall = sprite->currentRoute()->segments.front();
    EXPECT_EQ(fall.action, TarnelAction::fall);
    EXPECT_DOUBLE_EQ(fall.to.y(), 226); // the first lane below
    EXPECT_NEAR(fall.duration, std::sqrt(2 * (226 - fall.from.y()) / 1500) + 1.1, 1e-9);
    finishRoutes();
    EXPECT_TRUE(sprite->parked());
}

TEST_F(SpriteViewTest, TakeANapOnACard)
{
    sprite->updateStage(layout(), true, { 1100, 700 });
    finishRoutes();
    sprite->takeNap();
    ASSERT_TRUE(sprite->currentRoute());
    const auto& nap = sprite->currentRoute()->segments.back();
    EXPECT_EQ(nap.action, TarnelAction::nap);
    EXPECT_GE(nap.duration, 25);
    EXPECT_LE(nap.duration, 45);
    EXPECT_EQ(nap.facesLeft, nap.to.x() >= 550);
    EXPECT_TRUE(sprite->napping());
}

// Asleep, the mascot changes frames every half second or so while the window samples once a
// second. Frames due near a sample are shown with it: the same frames in the same order, each
// within the slack of its own time, for fewer wake-ups of their own. Parked, its glances keep
// their beat the same way.
TEST_F(SpriteViewTest, FramesInPlaceComeWithTheSamples)
{
    struct Change {
        double at;
        std::string clip;
        int index;
    };
    // Both runs of a case start alike (the same seed and clock); one is woken by its timer
    // alone, the other by samples too.
    const auto run = [&](bool samples, bool nap, int& timerWakes) {
        sprite.reset();
        seconds = 1000;
        sprite = makeSprite();
        sprite->updateStage(layout(), true, { 1100, 700 });
        finishRoutes();
        double from = seconds, length = 7;
        if (nap) {
            sprite->takeNap();
            const auto& segments = sprite->currentRoute()->segments;
            for (size_t i = 0; i + 1 < segments.size(); ++i)
                from += segments[i].duration;
            seconds = from + 2; // into the nap's loop
            sprite->tick();
            EXPECT_TRUE(sprite->napping());
            length = 20;
        } else {
            EXPECT_TRUE(sprite->parked());
        }
        std::vector<Change> changes { { seconds - from, sprite->shownKey().clip, sprite->shownKey().index } };
        double sample = seconds + 0.37;
        bool settling = false;
        timerWakes = 0;
        while (seconds < from + length + 2) {
            const auto wake = sprite->nextWake();
            if (!wake)
                break;
            if (!samples || *wake < sample) {
                seconds = *wake;
                sprite->tick();
                ++timerWakes;
            } else {
                // Each sample hands the stage over, and again a moment later as the cards
                // settle; the second hand-over does not set the rhythm.
                seconds = sample;
                sprite->updateStage(layout(), true, { 1100, 700 });
                sample += settling ? 0.92 : 0.08;
                settling = !settling;
            }
            const auto& key = sprite->shownKey();
            if (seconds - from > length) // a frame shifted past the end would leave the runs unlike
                continue;
            if (changes.empty() || changes.back().clip != key.clip || changes.back().index != key.index)
                changes.push_back({ seconds - from, key.clip, key.index });
        }
        return changes;
    };
    for (const bool nap : { true, false }) {
        SCOPED_TRACE(nap ? "napping" : "parked");
        int alone = 0, withSamples = 0;
        const auto reference = run(false, nap, alone);
        const auto merged = run(true, nap, withSamples);
        ASSERT_GE(reference.size(), nap ? 28u : 3u);
        ASSERT_EQ(merged.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            EXPECT_EQ(merged[i].clip, reference[i].clip) << i;
            EXPECT_EQ(merged[i].index, reference[i].index) << i;
            EXPECT_NEAR(merged[i].at, reference[i].at, TarnelSpriteView::FrameSlack + 0.025) << i;
        }
        // A quarter of the nap's frames or more fall near a sample.
        if (nap) {
            EXPECT_LE(withSamples * 4, alone * 3) << withSamples << " of " << alone;
        }
    }
}

// The cards move under him (a notice appears above them, the window settles) while an entrance
// or a walk plays: he halts, plans again from where he stands and walks on, parks or naps. Feet
// the cards moved away from come down onto a lane instead of standing in mid-air, where nothing
// would move him until the layout changed again.
TEST_F(SpriteViewTest, ALayoutChangeNeverLeavesHimStandingInMidAir)
{
    const auto stranded = [&](uint64_t seed, bool entrance, double after, double shift) {
        seconds = 1000;
        TarnelSpriteView::Environment env;
        env.rig = TarnelRigClips::shared();
        env.defaults = &defaults;
        env.clock = [this] { return seconds; };
        env.seed = seed;
        sprite = std::make_unique<TarnelSpriteView>(env, &stage);
        if (entrance)
            sprite->updateStage(layout(), true, { 1100, 700 });
        else
            startWalking();
        seconds += after;
        sprite->tick();
        auto moved = layout();
        for (auto& surface : moved)
            surface.bounds.translate(0, shift);
        sprite->updateStage(moved, true, { 1100, 700 + std::max(shift, 0.0) });
        return !sprite->currentRoute() && !sprite->parked() && !sprite->napping();
    };
    // The seeds give every kind of entrance: a pop, a slide, a walk in and a nap.
    for (uint64_t seed = 1; seed <= 60; ++seed)
        for (double after : { 0.05, 0.3, 1.2 })
            EXPECT_FALSE(stranded(seed, true, after, 24)) << "entrance, seed " << seed << ", after " << after << " s";
    for (uint64_t seed = 1; seed <= 30; ++seed)
        for (double shift : { 24.0, -24.0 })
            for (double after : { 0.5, 1.5 })
                EXPECT_FALSE(stranded(seed, false, after, shift))
                    << "walk, seed " << seed << ", after " << after << " s, cards moved " << shift;
}

} // namespace
} // namespace tarnel
