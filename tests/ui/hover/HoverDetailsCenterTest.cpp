/*
 * Drives HoverDetailsCenter with a simulated clock, pointer and pair of windows, so the hover
 * delays are checked without real waiting. World hands these to the center through
 * HoverEnvironment; a test moves the pointer, announces the hovered anchor, lets run() advance the
 * clock and tick, then reads shownID() or pendingAnchor(). The move has to come before hover(),
 * because a hover without recent pointer movement starts nothing. Delays are bracketed by one
 * check before they end and one after.
 */
#include "ui/hover/HoverDetailsCenter.h"

#include "ui/kit/LineText.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace tarnel;

namespace {

// A fake world: a clock, a pointer and one window holding a name and a card.
struct World {
    double now = 100;
    QPoint pointer { 10, 10 };
    bool active = true;
    QWidget window;
    QWidget* name = new QWidget(&window);
    QWidget* other = new QWidget(&window);
    QWidget cardWindow;
    QWidget* card = new QWidget(&cardWindow);
    bool overOther = false;
    std::unique_ptr<HoverDetailsCenter> center;
    HoverAnchorPtr a = std::make_shared<HoverAnchor>();
    HoverAnchorPtr b = std::make_shared<HoverAnchor>();

    World()
    {
        window.setGeometry(0, 0, 300, 200);
        name->setGeometry(0, 0, 100, 20);
        other->setGeometry(0, 40, 100, 20);
        cardWindow.setGeometry(400, 0, 200, 200);
        card->setGeometry(0, 0, 200, 200);
        window.show();
        cardWindow.show();
        HoverEnvironment env;
        // These callbacks capture the World's address and read its fields at call time, so a test
        // can change `now` or `active` midway, but a World must stay where it was built.
        env.now = [this] { return now; };
        env.pointer = [this] { return pointer; };
        env.applicationActive = [this] { return active; };
        // The name's window spans x 0 to 299 and the card's x 400 to 599, so a point such as (350,
        // 150) hits neither. Null stands for a window of another program, which overOther forces
        // at every point.
        env.windowAt = [this](QPoint p) -> QWidget* {
            if (overOther)
                return nullptr;
            if (cardWindow.geometry().contains(p))
                return &cardWindow;
            return window.geometry().contains(p) ? &window : nullptr;
        };
        // No timer is started; run() calls tick() by hand, in step with the clock.
        env.setTicking = [](bool) {};
        center = std::make_unique<HoverDetailsCenter>(env);
        a->nameView = name;
        b->nameView = other;
    }
    QPoint at(QWidget* w, int x = 5, int y = 5) { return w->mapToGlobal(QPoint(x, y)); }
    // Sets the position and reports it as an event. Tests that write to `pointer` directly leave
    // the center to find the change on its next tick.
    void move(QPoint p)
    {
        pointer = p;
        center->handleEvent({ HoverEvent::Type::mouseMoved });
    }
    // Runs ticks for `seconds`.
    void run(double seconds)
    {
        // Goes in whole tick intervals, so the clock can end up to one interval late; the 1e-9
        // keeps rounding in the sum from adding a further tick.
        for (double end = now + seconds; now < end - 1e-9;) {
            now += HoverDetailsCenter::TickInterval;
            center->tick();
        }
    }
    void showCardOf(HoverAnchorPtr anchor)
    {
        move(at(anchor->nameView));
        center->hover(anchor);
        run(0.7);
        // Set by hand after the card has opened, since no real card is built here; it gives the
        // center a card area the pointer can enter.
        anchor->cardView = card;
    }
};

} // namespace

TEST(HoverDetailsCenterTest, RestOpensAfterTheOpenDelayAndJitterDoesNotRestart)
{
    // The checks fall at 0.35 + 0.21 = 0.56 s, still closed, and at about 0.63 s, open. Had the
    // small jitter restarted the rest, only 0.28 s would count by then and the card would still be
    // closed.
    World w;
    w.move(w.at(w.name));
    w.center->hover(w.a);
    EXPECT_TRUE(w.center->holdsOrder());
    w.run(0.35);
    w.pointer += QPoint(3, 3); // within the tolerance
    w.run(0.21);
    EXPECT_FALSE(w.center->shownID());
    w.run(0.07);
    EXPECT_EQ(w.center->shownID(), w.a->id);

    // The 5 px step comes after 0.35 s. Some 0.70 s after the hover the card is still closed,
    // which shows that the time before the step no longer counts; it opens about 0.65 s after the
    // step.
    World moved;
    moved.move(moved.at(moved.name));
    moved.center->hover(moved.a);
    moved.run(0.35);
    moved.pointer += QPoint(5, 0); // the rest starts again
    moved.run(0.35);
    EXPECT_FALSE(moved.center->shownID());
    moved.run(0.3);
    EXPECT_EQ(moved.center->shownID(), moved.a->id);
}

// An app row's name line stretches across the row: the card opens only over its text, and is
// placed beside that text rather than beside the whole line, where it would cover the row's
// own buttons at the far end.
TEST(HoverDetailsCenterTest, ANameWiderThanItsTextCountsOnlyWhereTheTextIs)
{
    World w;
    auto* line = new LineText(QStringLiteral("tool-10"), 13, QFont::Medium, std::nullopt, &w.window);
    line->setGeometry(0, 80, 280, 20);
    line->show();
    w.a->nameView = line;
    const QRect text = shownNameArea(line);
    ASSERT_GT(text.width(), 10);
    // Keeps the point 40 px past the text on the line itself, so the first hover below fails
    // because of the blank space and not because it misses the widget.
    ASSERT_LT(text.right() + 40, line->width());
    EXPECT_EQ(text.left(), 0);

    w.move(w.at(line, text.right() + 40, 10)); // past the text, over the blank rest of the line
    w.center->hover(w.a);
    w.run(1.0);
    EXPECT_FALSE(w.center->shownID());
    w.move(w.at(line, text.center().x(), 10));
    w.center->hover(w.a);
    w.run(0.7);
    EXPECT_EQ(w.center->shownID(), w.a->id);

    // Right-aligned text moves the area to the line's far end, with the same width and the line's
    // full height.
    line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(shownNameArea(line), QRect(line->width() - text.width(), 0, text.width(), line->height()));
    // A plain widget is its own area.
    EXPECT_EQ(shownNameArea(w.other), w.other->rect());
}

TEST(HoverDetailsCenterTest, SwitchingAndReopeningSoonAfterACloseTakeTheQuickDelay)
{
    World w;
    w.showCardOf(w.a);
    ASSERT_EQ(w.center->shownID(), w.a->id);
    // Switching needs between 0.14 s and 0.28 s of rest, well under the 0.56 s that a first card
    // outlasts.
    w.move(w.at(w.other));
    w.center->hover(w.b);
    w.run(0.14);
    EXPECT_EQ(w.center->shownID(), w.a->id); // the old card stays until the switch
    w.run(0.14);
    EXPECT_EQ(w.center->shownID(), w.b->id);

    // The clock jumps without ticks. A gap of 0.5 s after close() still earns the quick delay,
    // while the 1.5 s gap further down brings back the full one: closed at 0.35 s, open at about
    // 0.63 s.
    w.center->close();
    w.now += 0.5;
    w.move(w.at(w.name));
    w.center->hover(w.a);
    w.run(0.28);
    EXPECT_EQ(w.center->shownID(), w.a->id);

    w.center->close();
    w.now += 1.5;
    w.move(w.at(w.other));
    w.center->hover(w.b);
    w.run(0.35);
    EXPECT_FALSE(w.center->shownID());
    w.run(0.28);
    EXPECT_EQ(w.center->shownID(), w.b->id);
}

TEST(HoverDetailsCenterTest, LeavingClosesAfterTheCloseDelayButTheCardKeepsIt)
{
    World w;
    w.showCardOf(w.a);
    w.move(w.at(w.card, 100, 100)); // inside the card
    w.run(1.0);
    EXPECT_EQ(w.center->shownID(), w.a->id);
    // The close delay ends between 0.28 s and 0.42 s after the pointer leaves. The hold on the
    // list's order goes with the card.
    w.move(QPoint(350, 150)); // outside both
    w.run(0.28);
    EXPECT_TRUE(w.center->shownID());
    w.run(0.14);
    EXPECT_FALSE(w.center->shownID());
    EXPECT_FALSE(w.center->holdsOrder());
}

TEST(HoverDetailsCenterTest, InputGoesQuietAndClosesAsTheKindOfEventSays)
{
    struct Case {
        const char* name;
        HoverEvent::Type type;
        bool inCard;
        int key;
        bool control;
        bool staysOpen;
        bool swallowed;
    };
    // Only Escape inside the card is swallowed; the other events are left for their target, even
    // when they close the card.
    const Case cases[] = {
        { "click on the row", HoverEvent::Type::mouseDown, false, 0, false, false, false },
        { "click in the card", HoverEvent::Type::mouseDown, true, 0, false, true, false },
        { "Escape in the card", HoverEvent::Type::keyDown, true, Qt::Key_Escape, false, false, true },
        { "Ctrl+C in the card", HoverEvent::Type::keyDown, true, Qt::Key_C, true, true, false },
        { "a letter in the card", HoverEvent::Type::keyDown, true, Qt::Key_A, false, false, false },
        { "Escape in the list", HoverEvent::Type::keyDown, false, Qt::Key_Escape, false, false, false },
        { "scroll in the list", HoverEvent::Type::scroll, false, 0, false, false, false },
        { "scroll in the card", HoverEvent::Type::scroll, true, 0, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.showCardOf(w.a);
        QWidget* target = c.inCard ? &w.cardWindow : &w.window;
        bool swallowed = w.center->handleEvent({ c.type, target, c.key, c.control });
        EXPECT_EQ(swallowed, c.swallowed);
        EXPECT_EQ(w.center->shownID().has_value(), c.staysOpen);
        // Nothing new starts during the quiet period.
        w.center->close();
        // Runs for every case, including the three that leave the card open, which is why close()
        // comes first. The move makes the pointer fresh, so a refusal can't be put down to a still
        // pointer.
        w.move(w.at(w.other));
        w.center->hover(w.b);
        EXPECT_FALSE(w.center->pendingAnchor());
        w.now += 0.45;
        w.move(w.at(w.other));
        w.center->hover(w.b);
        EXPECT_EQ(w.center->pendingAnchor(), w.b);
    }
}

TEST(HoverDetailsCenterTest, NoCardStartsForAnotherAppARowSlidingUnderAStillPointerOrACoveredName)
{
    World inactive;
    inactive.active = false;
    inactive.move(inactive.at(inactive.name));
    inactive.center->hover(inactive.a);
    EXPECT_FALSE(inactive.center->pendingAnchor());

    // Motion 0.5 s old is too old to start a rest, so rows that scroll under a resting pointer
    // open nothing.
    World still;
    still.move(still.at(still.name));
    still.now += 0.5; // the pointer has not moved since
    still.center->hover(still.a);
    EXPECT_FALSE(still.center->pendingAnchor());

    World covered;
    covered.overOther = true;
    covered.move(covered.at(covered.name));
    covered.center->hover(covered.a);
    EXPECT_FALSE(covered.center->pendingAnchor());

    World deactivated;
    deactivated.showCardOf(deactivated.a);
    deactivated.active = false;
    // Losing the active state closes the card within this short run, without waiting out the close
    // delay.
    deactivated.run(0.07);
    EXPECT_FALSE(deactivated.center->shownID());
}

TEST(HoverDetailsCenterTest, ARowLeavingTheScreenDropsItsCardAndQuietBlocksNewOnes)
{
    World w;
    w.showCardOf(w.a);
    w.center->forget(w.a);
    EXPECT_FALSE(w.center->shownID());
    EXPECT_FALSE(w.center->ticking());

    w.move(w.at(w.name));
    w.center->hover(w.a);
    ASSERT_TRUE(w.center->pendingAnchor());
    w.center->quiet();
    EXPECT_FALSE(w.center->pendingAnchor());
    // quiet() still blocks after 0.5 s and has ended by 0.65 s, so it lasts longer than the pause
    // after input, which is over by 0.45 s. The last hover needs no new move: motion 0.15 s old
    // still counts.
    w.now += 0.5;
    w.move(w.at(w.name));
    w.center->hover(w.a);
    EXPECT_FALSE(w.center->pendingAnchor());
    w.now += 0.15;
    w.center->hover(w.a);
    EXPECT_TRUE(w.center->pendingAnchor());
}
