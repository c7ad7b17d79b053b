#include "app/AppModelFixture.h"
#include "model/Date.h"
#include "platform/UserDefaults.h"
#include "ui/kit/BigFigure.h"
#include "ui/kit/Card.h"
#include "ui/kit/FadeFrames.h"
#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSpriteLayer.h"
#include "ui/mascot/TarnelStage.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QPainter>
#include <QThread>

#include <functional>

namespace tarnel::test {
namespace {

void startWalking(TarnelSpriteView* sprite, double& seconds);

class TarnelStageTest : public AppModelFixture {
protected:
    TarnelStageTest()
    {
        TarnelRigClips::shared(); // the stage waits for the rig; here it is loaded already
        content = std::make_unique<QWidget>();
        content->resize(900, 600);
        // Two cards side by side, like the overview's first row.
        for (int i = 0; i < 2; ++i) {
            auto* card = new Card(12, i == 0 ? Pane::cpu : Pane::memory, new QWidget, content.get());
            card->setGeometry(20 + i * 440, 20, 420, 200);
            cards.push_back(card);
        }
        content->show();
        model->setWindowVisible(true);
        TarnelStage::Environment env;
        env.reduceMotion = [] { return false; };
        env.seed = 4;
        env.clock = [this] { return seconds; };
        stage = new TarnelStage(*model, *prefs, content.get(), env);
    }

    // Plays whatever runs to its end and settles the mascot.
    void settle()
    {
        for (int i = 0; i < 5 && stage->spriteView() && stage->spriteView()->currentRoute(); ++i) {
            seconds += 100;
            stage->spriteView()->tick();
        }
    }

    // The mascot on stage, settled and then set walking along its lane.
    TarnelSpriteView* walkingSprite()
    {
        stage->evaluate();
        TarnelSpriteView* sprite = stage->spriteView();
        if (!sprite)
            return nullptr;
        settle();
        startWalking(sprite, seconds);
        return sprite;
    }

    // Steps the walking mascot until it moves on screen (a tick that moves nothing draws nothing):
    // whether that step went straight to the window.
    bool directStep(TarnelSpriteView* sprite)
    {
        TarnelSpriteLayer* layer = sprite->layer();
        const int direct = layer->directSteps();
        const QRect before = sprite->drawnBox();
        for (int i = 0; i < 5 && sprite->drawnBox() == before; ++i) {
            seconds += 0.04;
            sprite->tick();
        }
        EXPECT_NE(sprite->drawnBox(), before);
        return layer->directSteps() > direct;
    }

    double seconds = 1000;
    std::unique_ptr<QWidget> content;
    std::vector<Card*> cards;
    TarnelStage* stage = nullptr;
};

TEST_F(TarnelStageTest, ExistsOnlyWithTheSettingOnAndTheOverviewShown)
{
    stage->evaluate();
    ASSERT_TRUE(stage->spriteView());
    EXPECT_TRUE(stage->spriteView()->running());
    EXPECT_EQ(stage->spriteView()->parentWidget(), content.get());

    prefs->setAnimatedTarnel(false);
    EXPECT_FALSE(stage->spriteView());
    prefs->setAnimatedTarnel(true);
    stage->evaluate();
    EXPECT_TRUE(stage->spriteView());

    model->setSelectedTab(Pane::cpu);
    stage->evaluate();
    EXPECT_FALSE(stage->spriteView());
    model->setSelectedTab(Pane::overview);
    stage->evaluate();
    EXPECT_TRUE(stage->spriteView());

    // Hidden window: the sprite stays but stands still.
    model->setWindowVisible(false);
    stage->evaluate();
    EXPECT_FALSE(stage->spriteView()->running());
    EXPECT_FALSE(stage->spriteView()->ticking());
}

// Figures in rows over a whole card, down to its bottom padding, as the overview's cards are at
// the window's first size: no place on its lane is clear of them.
QWidget* figureIn(Card* card, QRect geometry)
{
    auto* figure = new QWidget(card);
    figure->setGeometry(geometry);
    figure->show();
    return figure;
}

void fillWithFigures(Card* card)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            figureIn(card, QRect(12 + column * 100, 12 + row * 44, 92, 40));
}

// The first card full of figures and the second with one in its lower corner, so that one card
// leaves a clear place beside one that leaves none. Gives the corner's figure.
QWidget* fillFirstCardLeavingACorner(const std::vector<Card*>& cards)
{
    fillWithFigures(cards[0]);
    return figureIn(cards[1], QRect(12, 144, 150, 40));
}

bool covers(const TarnelSpot& spot, const QRectF& figure)
{
    return TarnelLanes::spriteBox(spot.point).intersects(figure.adjusted(-4, -4, 4, 4));
}

// Cards full of figures to their bottom still give the caretaker its lanes: it comes on stage,
// stands on a lane and goes on walking.
TEST_F(TarnelStageTest, CardsFullOfFiguresStillHaveTheCaretaker)
{
    for (Card* card : cards)
        fillWithFigures(card);
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(sprite->spriteShown());
    ASSERT_TRUE(sprite->currentRoute()); // the entrance
    settle();
    ASSERT_TRUE(sprite->feet());
    EXPECT_DOUBLE_EQ(sprite->feet()->y(), 226);
    EXPECT_TRUE(sprite->parked());
    // The figures away from the lanes are still kept clear of.
    EXPECT_FALSE(sprite->surfaces().front().occupied.empty());

    // The rest ends; of the duties drawn next, one walks.
    bool walked = false;
    for (int i = 0; i < 50 && !walked; ++i) {
        sprite->routine().parkedUntil = seconds - 1;
        sprite->halt();
        sprite->advance(false, false);
        const auto& route = sprite->currentRoute();
        walked = route && std::any_of(route->segments.begin(), route->segments.end(),
                              [](const TarnelSegment& s) { return s.action == TarnelAction::walk; });
        settle();
    }
    EXPECT_TRUE(walked);
    EXPECT_TRUE(sprite->spriteShown());
}

// A card that tells how often the stage asked it for its surfaces.
class CountedCard : public Card {
public:
    explicit CountedCard(QWidget* parent) : Card(12, Pane::disk, new QWidget, parent) { }
    std::vector<TarnelSurfaceAnchor> tarnelSurfaces() const override
    {
        ++reads;
        return Card::tarnelSurfaces();
    }
    mutable int reads = 0;
};

// A sample changes the cards' weights but not where they and their figures are, and a move changes
// where they are but not which they are: the stage asks the cards for what they publish only after
// a widget in them came, went, showed, hid or took up room or gave it all up, and what it hands the
// caretaker is each time what a full reading gives.
TEST_F(TarnelStageTest, TheCardsAreAskedAgainOnlyWhenWhatTheyHoldChanged)
{
    auto* counted = new CountedCard(content.get());
    counted->setGeometry(20, 240, 420, 200);
    counted->show();
    QWidget* figure = figureIn(counted, QRect(12, 144, 150, 40));
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    ASSERT_TRUE(sprite);
    settle();
    auto drain = [] {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    };
    drain();
    auto busy = [&](double seconds) {
        Snapshot snapshot = sample(seconds);
        snapshot.cpu.user = 0.95;
        return snapshot;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool asks;
    };
    const Step steps[] = {
        { "a sample", [&] { model->setSnapshot(sample(1)); }, false },
        { "a busy sample", [&] { model->setSnapshot(busy(2)); }, false },
        { "the card moves", [&] { counted->move(20, 260); }, false },
        { "a figure in it grows", [&] { figure->resize(300, 40); }, false },
        { "a figure comes into it", [&] { figureIn(counted, QRect(330, 20, 60, 30)); }, true },
        { "a figure shrinks to nothing", [&] { figure->resize(0, 40); }, true },
        { "it takes up room again", [&] { figure->resize(150, 40); }, true },
        { "a figure hides", [&] { figure->hide(); }, true },
        { "a quiet sample", [&] { model->setSnapshot(sample(3)); }, false },
        { "a busy one again", [&] { model->setSnapshot(busy(4)); }, false },
    };
    std::optional<double> quiet;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        counted->reads = 0;
        step.change();
        drain();
        EXPECT_EQ(counted->reads > 0, step.asks);
        const std::vector<TarnelSurface> handed = sprite->surfaces();
        stage->evaluate();
        EXPECT_EQ(handed, sprite->surfaces());
        if (!quiet)
            quiet = handed.front().attention;
    }
    // The processor card's weight followed the busy sample without a reading of the cards.
    EXPECT_GT(sprite->surfaces().front().attention, *quiet);
}

// A card that leaves a place clear of its figures keeps them clear, beside a full one where the
// caretaker stands over the figures.
TEST_F(TarnelStageTest, AFigureFreePlaceIsStillPreferred)
{
    QWidget* corner = fillFirstCardLeavingACorner(cards);
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    ASSERT_TRUE(sprite);
    EXPECT_TRUE(sprite->spriteShown());
    const QRectF figure(corner->mapTo(content.get(), QPoint(0, 0)), corner->size());
    ASSERT_EQ(sprite->surfaces().size(), 2u);
    const auto& occupied = sprite->surfaces()[1].occupied;
    EXPECT_NE(std::find(occupied.begin(), occupied.end(), figure), occupied.end());
    int onFull = 0, onFree = 0;
    for (const TarnelSpot& spot : TarnelLanes::standingSpots(sprite->surfaces(), QSizeF(content->size()))) {
        if (spot.surfaceID == "1") {
            ++onFree;
            EXPECT_FALSE(covers(spot, figure)) << spot.point.x();
        } else {
            ++onFull;
        }
    }
    EXPECT_GT(onFree, 0);
    EXPECT_GT(onFull, 0);
}

// A figure whose text grows and shrinks every sample, so that its card's one clear place comes
// and goes: the caretaker resting there stays as he is.
TEST_F(TarnelStageTest, AFigureChangingItsWidthDoesNotMoveTheCaretaker)
{
    QWidget* figure = fillFirstCardLeavingACorner(cards);
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    ASSERT_TRUE(sprite);
    settle();
    ASSERT_TRUE(sprite->parked());
    const int64_t generation = sprite->generation();
    const QPointF feet = *sprite->feet();
    for (int sample = 0; sample < 6; ++sample) {
        figure->resize(sample % 2 ? 150 : 396, 40);
        seconds += 1;
        stage->evaluate();
    }
    EXPECT_EQ(sprite->generation(), generation);
    EXPECT_TRUE(sprite->parked());
    EXPECT_EQ(*sprite->feet(), feet);
}

TEST_F(TarnelStageTest, ClicksBesideTheBodyReachTheCard)
{
    ASSERT_TRUE(TarnelRigClips::shared());
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    ASSERT_TRUE(sprite);
    settle();
    ASSERT_TRUE(sprite->spriteShown());
    ASSERT_TRUE(sprite->parked());
    EXPECT_FALSE(sprite->ticking() && sprite->currentRoute());

    // The frame's top-left corner is transparent: the card beneath gets the click.
    // Away from the pointer the view takes no clicks at all.
    const QPoint body = sprite->feet()->toPoint() - QPoint(0, 20);
    EXPECT_NE(content->childAt(body), sprite);
    // The pointer comes near: the view is the upright frame and a pixel around it, masked to the body.
    sprite->pointerMoved(QPointF(body) + QPointF(40, 0));
    const QPoint corner = sprite->drawnBox().topLeft() + QPoint(TarnelSpriteView::Margin + 1, TarnelSpriteView::Margin + 1);
    EXPECT_FALSE(sprite->opaqueHit(corner));
    QWidget* under = content->childAt(corner);
    EXPECT_NE(under, sprite);
    // The body (just above the feet) hits the mascot.
    EXPECT_TRUE(sprite->opaqueHit(body));
    EXPECT_EQ(content->childAt(body), sprite);

    // A click on the body: the mascot starts up at once.
    const int64_t before = sprite->generation();
    const QPointF local = sprite->mapFromParent(QPointF(body));
    QMouseEvent press(QEvent::MouseButtonPress, local, sprite->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, sprite->mapToGlobal(local), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(sprite, &press);
    QApplication::sendEvent(sprite, &release);
    EXPECT_GT(sprite->generation(), before);
    ASSERT_TRUE(sprite->currentRoute());
    EXPECT_EQ(sprite->currentRoute()->segments.front().action, TarnelAction::startle);
}

// Counts the paint events a widget receives, and the largest area one of them repaints.
class PaintCounter : public QObject {
public:
    int count = 0;
    QSize largest;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            largest = largest.expandedTo(static_cast<QPaintEvent*>(event)->region().boundingRect().size());
        }
        return false;
    }
};

// A walking mascot repaints its own rectangles over a picture of the cards: the cards' paint code
// does not run for its steps, also where the sprite is partly beyond the stage's edge, and clicks
// beside the body still reach them.
TEST_F(TarnelStageTest, StepsDoNotRepaintTheCardsBeneath)
{
    ASSERT_TRUE(TarnelRigClips::shared());
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    ASSERT_TRUE(sprite);
    settle();
    ASSERT_TRUE(sprite->feet());
    const QPointF parked = *sprite->feet();
    struct Walk {
        const char* where;
        QPointF from, to;
    };
    // A walk of 40 points a second along the lane the mascot parked on and back, and one with
    // half of the sprite beyond the stage's right edge.
    const QPointF along(parked.x() + (parked.x() < 450 ? 60 : -60), parked.y());
    const Walk walks[] = {
        { "along its lane", parked, along },
        { "back, facing the other way", along, parked },
        { "at the edge", QPointF(content->width() + 30, parked.y()), QPointF(content->width() - 30, parked.y()) },
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.where);
        TarnelRoute route;
        TarnelSegment segment;
        segment.action = TarnelAction::walk;
        segment.from = walk.from;
        segment.to = walk.to;
        segment.duration = 1.5;
        route.segments.push_back(segment);
        sprite->halt();
        sprite->play(route);
        ASSERT_TRUE(sprite->currentRoute());
        QApplication::processEvents();

        PaintCounter counter;
        for (auto* card : cards) {
            card->installEventFilter(&counter);
            const auto inside = card->findChildren<QWidget*>();
            for (QWidget* widget : inside)
                widget->installEventFilter(&counter);
        }
        const QRect first = sprite->drawnBox();
        // What the layer repaints for the steps that took no new picture of what lies beneath.
        PaintCounter onLayer;
        QSize largestStep;
        int plainSteps = 0, directSteps = 0, repaintedSteps = 0;
        for (int step = 0; step < 12; ++step) {
            TarnelSpriteLayer* layer = sprite->layer();
            const int pictures = layer ? layer->pictureCount() : 0;
            const int direct = layer ? layer->directSteps() : 0;
            if (layer)
                layer->installEventFilter(&onLayer);
            onLayer.largest = QSize();
            seconds += 0.04;
            sprite->tick();
            QApplication::processEvents();
            if (layer && layer == sprite->layer() && layer->pictureCount() == pictures) {
                // Drawn straight into the window's buffer, not repainted.
                if (layer->directSteps() > direct) {
                    largestStep = largestStep.expandedTo(layer->lastDirectStep().size());
                    ++directSteps;
                }
                largestStep = largestStep.expandedTo(onLayer.largest);
                repaintedSteps += onLayer.largest.isEmpty() ? 0 : 1;
                ++plainSteps;
            }
        }
        EXPECT_NE(sprite->drawnBox(), first); // it did walk
        EXPECT_TRUE(cards[0]->geometry().intersects(sprite->drawnBox()) || cards[1]->geometry().intersects(sprite->drawnBox()));
        // At most a picture or two taken of them; not a repaint per step.
        EXPECT_LE(counter.count, 3);
        // The steps left no trace: the screen is what a whole repaint draws.
        auto screen = [&] { return content->screen()->grabWindow(content->winId()).toImage(); };
        const QImage stepped = screen();
        content->update();
        QApplication::processEvents();
        EXPECT_TRUE(stepped == screen());

        TarnelSpriteLayer* layer = sprite->layer();
        ASSERT_TRUE(layer);
        EXPECT_TRUE(layer->isVisible());
        EXPECT_TRUE(layer->geometry().contains(sprite->drawnBox() & content->rect()));
        // A step repaints what the frame shows where it was and where it is: neither the room
        // kept around the frame for a tilt, nor the clear part of the frame around the body.
        QSize shown;
        const auto& rig = *TarnelRigClips::shared();
        for (int i = 0; i < rig.frameCount("walk"); ++i)
            shown = shown.expandedTo(rig.visibleBounds(*rig.image("walk", i)).size());
        ASSERT_LT(shown.width(), 60);
        EXPECT_GE(plainSteps, 8);
        // Nothing lies over the patch: the steps that show anything of the sprite on the stage go
        // straight to the window.
        EXPECT_GE(directSteps, 3);
        EXPECT_EQ(repaintedSteps, 0);
        EXPECT_LE(largestStep.width(), shown.width() + 4);
        EXPECT_LE(largestStep.height(), shown.height() + 4);
    }
    // With the pointer there the view follows the steps, masked to the body.
    const QPoint corner = sprite->drawnBox().topLeft() + QPoint(TarnelSpriteView::Margin + 1, TarnelSpriteView::Margin + 1);
    sprite->pointerMoved(QPointF(corner));
    QWidget* under = content->childAt(corner);
    EXPECT_TRUE(under && under != sprite->layer() && under != sprite);
}

// Sets the mascot walking along its lane until a step has moved it: the patch beneath it is
// opaque, painted from a picture.
void startWalking(TarnelSpriteView* sprite, double& seconds)
{
    ASSERT_TRUE(sprite->feet());
    const QPointF at = *sprite->feet();
    TarnelSegment segment;
    segment.action = TarnelAction::walk;
    segment.from = at;
    segment.to = QPointF(at.x() + (at.x() < 450 ? 60 : -60), at.y());
    segment.duration = 1.5;
    TarnelRoute route;
    route.segments.push_back(segment);
    sprite->halt();
    sprite->play(route);
    const QRect start = sprite->drawnBox();
    for (int step = 0; step < 10 && sprite->drawnBox() == start; ++step) {
        seconds += 0.04;
        sprite->tick();
    }
    ASSERT_NE(sprite->drawnBox(), start);
    QApplication::processEvents();
}

// After a sample the picture beneath a walking mascot waits for the figures' fades to end when a
// fading figure lies under the sprite's patch (it starts from the old text the patch still
// shows), and then shows the figure's last frame; a fade elsewhere does not hold it back.
TEST_F(TarnelStageTest, APictureUnderAFadingFigureWaitsForItsLastFrame)
{
    TarnelSpriteView* sprite = walkingSprite();
    ASSERT_TRUE(sprite && sprite->spriteShown());
    TarnelSpriteLayer* layer = sprite->layer();
    ASSERT_TRUE(layer && layer->isVisible());
    auto* under = new BigFigure("1", "%", 32, content.get());
    under->setGeometry(layer->geometry().center().x() - 20, layer->geometry().center().y() - 10, 40, 20);
    auto* elsewhere = new BigFigure("1", "%", 32, content.get());
    elsewhere->setGeometry(layer->geometry().right() > 450 ? 10 : 800, 560, 40, 20);
    under->show();
    elsewhere->show();
    sprite->raise();
    QApplication::processEvents();
    auto screen = [&] { return content->screen()->grabWindow(content->winId()).toImage(); };
    struct Pictures {
        int duringFade = 0;
        int inAll = 0;
    };
    auto picturesAfterASample = [&](BigFigure* figure, const QString& value) {
        seconds += 0.04; // still walking
        sprite->tick();
        QApplication::processEvents();
        figure->setFigure(value, "%");
        const int before = layer->pictureCount();
        layer->refreshBackdrop();
        EXPECT_FALSE(layer->seeThrough());
        Pictures pictures;
        for (int i = 0; i < 400 && FadeFrames::shared().running(); ++i) {
            QApplication::processEvents();
            if (FadeFrames::shared().running())
                pictures.duringFade = layer->pictureCount() - before;
            QThread::msleep(5);
        }
        EXPECT_FALSE(FadeFrames::shared().running());
        QApplication::processEvents();
        pictures.inAll = layer->pictureCount() - before;
        return pictures;
    };
    const Pictures far = picturesAfterASample(elsewhere, "2");
    EXPECT_GE(far.duringFade, 1);
    const Pictures near = picturesAfterASample(under, "3");
    EXPECT_EQ(near.duringFade, 0);
    EXPECT_EQ(near.inAll, far.inAll);
    // What the screen shows under the patch is the figure's last frame.
    const QImage settled = screen();
    content->update();
    QApplication::processEvents();
    EXPECT_TRUE(settled == screen());
}

// A plain patch of colour, standing in for a card's figure.
class ColourPatch : public QWidget {
public:
    using QWidget::QWidget;
    QColor colour = Qt::blue;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
};

// A patch of colour in the top-left corner of the walking mascot's patch, clear of the sprite's
// frame in its middle, with the picture beneath taken again.
ColourPatch* colourUnder(TarnelSpriteView* sprite, QWidget* content)
{
    TarnelSpriteLayer* layer = sprite->layer();
    auto* figure = new ColourPatch(content);
    figure->setGeometry(QRect(layer->geometry().topLeft(), QSize(6, 6)));
    figure->show();
    sprite->raise();
    layer->stackUnder(sprite);
    layer->refreshBackdrop();
    return figure;
}

// A sample changes what lies under the sprite's patch: the screen shows the change, both where
// the change asked for a repaint and nowhere stale. While the mascot walks it shows through a
// new picture; at rest the patch is see-through, takes no pictures, and the card repaints itself.
// The first step after a rest makes it opaque again.
TEST_F(TarnelStageTest, WhatChangesUnderThePatchShowsOnScreen)
{
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    settle();
    for (const bool walking : { true, false }) {
        SCOPED_TRACE(walking ? "walking" : "at rest");
        if (walking)
            startWalking(sprite, seconds);
        TarnelSpriteLayer* layer = sprite->layer();
        ASSERT_TRUE(layer && layer->isVisible());
        auto* figure = colourUnder(sprite, content.get());
        layer->update();
        auto shown = [&] {
            QApplication::processEvents();
            const QImage screen = content->screen()->grabWindow(content->winId()).toImage();
            return screen.pixelColor(figure->geometry().center());
        };
        ASSERT_EQ(shown(), QColor(Qt::blue));
        EXPECT_EQ(layer->seeThrough(), !walking);
        const int pictures = layer->pictureCount();
        figure->colour = Qt::red;
        figure->update();
        layer->refreshBackdrop(); // what a sample does
        EXPECT_EQ(shown(), QColor(Qt::red));
        if (walking) {
            EXPECT_GT(layer->pictureCount(), pictures);
            // It stops where it is, its timer with it (as while the window is covered): the
            // sample after the rest turns the patch see-through.
            model->setWindowVisible(false);
            stage->evaluate();
            ASSERT_FALSE(sprite->ticking());
            seconds += TarnelSpriteLayer::RestSeconds;
            layer->refreshBackdrop();
            EXPECT_TRUE(layer->seeThrough());
            EXPECT_EQ(shown(), QColor(Qt::red));
        } else {
            EXPECT_EQ(layer->pictureCount(), pictures);
            EXPECT_GT(figure->paints, 1);
            // Walking again: one picture, the patch opaque.
            model->setWindowVisible(true);
            stage->evaluate();
            startWalking(sprite, seconds);
            EXPECT_FALSE(layer->seeThrough());
            EXPECT_GT(layer->pictureCount(), pictures);
            EXPECT_EQ(shown(), QColor(Qt::red));
        }
        delete figure;
    }
}

// At rest the patch is see-through: a new frame in place is painted together with what else waits
// to be painted (a sample's figures, which a frame is put off to meet), the card beneath it once,
// rather than at once and then again for the sample.
TEST_F(TarnelStageTest, AFrameInPlaceAtRestIsPaintedWithTheSample)
{
    TarnelSpriteView* sprite = walkingSprite();
    ASSERT_TRUE(sprite);
    model->setWindowVisible(false);
    stage->evaluate();
    seconds += TarnelSpriteLayer::RestSeconds;
    TarnelSpriteLayer* layer = sprite->layer();
    ASSERT_TRUE(layer && layer->isVisible());
    layer->refreshBackdrop();
    ASSERT_TRUE(layer->seeThrough());
    const QRect box = sprite->drawnBox();
    auto* figure = new ColourPatch(content.get());
    figure->setGeometry(box.adjusted(TarnelSpriteView::Margin, TarnelSpriteView::Margin, -TarnelSpriteView::Margin,
        -TarnelSpriteView::Margin));
    figure->show();
    sprite->raise();
    layer->stackUnder(sprite);
    QApplication::processEvents();
    const int paints = figure->paints;
    const QRect frame = figure->geometry().adjusted(4, 4, -4, -4);
    layer->showSprite(box, frame, frame.translated(2, 0), [&] { return box; });
    figure->colour = Qt::red;
    figure->update(); // what the sample does
    EXPECT_EQ(figure->paints, paints);
    QApplication::processEvents();
    EXPECT_EQ(figure->paints, paints + 1);
    EXPECT_TRUE(layer->seeThrough());
    delete figure;
}

// The sampler hands each snapshot over in a posted call, and the overview redraws its cards in a
// call it posts in turn: the picture beneath a walking mascot is taken after the cards show the
// new sample, not before, which would leave the figures under it a sample behind.
TEST_F(TarnelStageTest, APictureAfterASampleShowsTheCardsOfThatSample)
{
    TarnelSpriteView* sprite = walkingSprite();
    ASSERT_TRUE(sprite);
    TarnelSpriteLayer* layer = sprite->layer();
    ASSERT_TRUE(layer && layer->isVisible() && !layer->seeThrough());
    auto* figure = colourUnder(sprite, content.get());
    // Redrawn in a posted call on every new snapshot, as the overview does.
    Connection redraw = model->snapshotChanged().connect([&] {
        QMetaObject::invokeMethod(figure, [&] {
            figure->colour = Qt::red;
            figure->update();
        }, Qt::QueuedConnection);
    });
    auto shown = [&] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        return content->screen()->grabWindow(content->winId()).toImage().pixelColor(figure->geometry().center());
    };
    ASSERT_EQ(shown(), QColor(Qt::blue));
    QMetaObject::invokeMethod(content.get(), [&] { model->setSnapshot(sample(2)); }, Qt::QueuedConnection);
    EXPECT_EQ(shown(), QColor(Qt::red));
    EXPECT_FALSE(layer->seeThrough());
    delete figure;
}

// After a hop across the stage the patch beneath the mascot, which covered the whole hop, is fitted
// at the next sample to what the slow walk that follows needs: that sample's picture and the
// later ones take only that.
TEST_F(TarnelStageTest, ThePatchShrinksBackAfterAHop)
{
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    ASSERT_TRUE(sprite);
    settle();
    ASSERT_TRUE(sprite->feet());
    const double y = sprite->feet()->y();
    // A moment at one end, up out of the stage at the other, then a stroll.
    TarnelSegment wait;
    wait.action = TarnelAction::idle;
    wait.from = wait.to = QPointF(60, y);
    wait.duration = 0.4;
    TarnelSegment pop = wait;
    pop.action = TarnelAction::pop;
    pop.from = pop.to = QPointF(780, y);
    pop.duration = 0.5;
    TarnelSegment stroll = pop;
    stroll.action = TarnelAction::walk;
    stroll.to = QPointF(740, y);
    stroll.duration = 4;
    TarnelRoute route;
    route.segments = { wait, pop, stroll };
    sprite->halt();
    sprite->play(route);
    QApplication::processEvents();
    TarnelSpriteLayer* layer = sprite->layer();
    ASSERT_TRUE(layer && layer->isVisible());
    EXPECT_GT(layer->width(), 600); // the hop ahead
    for (int step = 0; step < 40; ++step) {
        seconds += 0.04;
        sprite->tick();
        QApplication::processEvents();
    }
    ASSERT_TRUE(sprite->currentRoute());
    EXPECT_GT(sprite->drawnBox().x(), 600);
    // The next sample's picture.
    model->setSnapshot(sample(2));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_FALSE(layer->seeThrough());
    EXPECT_TRUE(layer->geometry().contains(sprite->drawnBox() & content->rect()));
    EXPECT_LT(layer->width(), 3 * sprite->drawnBox().width());
    // What the patch no longer covers shows the cards again, with no trace of the sprite.
    auto screen = [&] { return content->screen()->grabWindow(content->winId()).toImage(); };
    const QImage stepped = screen();
    content->update();
    QApplication::processEvents();
    EXPECT_TRUE(stepped == screen());
}

// A long walk along a lane at an ordinary pace moves the patch beneath the mascot only now and
// then: each move takes a picture of the cards, so most steps stay inside the patch.
TEST_F(TarnelStageTest, AWalkAlongALaneMovesThePatchRarely)
{
    TarnelSpriteView* sprite = walkingSprite();
    ASSERT_TRUE(sprite && sprite->feet());
    TarnelSpriteLayer* layer = sprite->layer();
    ASSERT_TRUE(layer && layer->isVisible());
    const QPointF at = *sprite->feet();
    TarnelSegment segment;
    segment.action = TarnelAction::walk;
    segment.from = at;
    segment.to = QPointF(at.x() + (at.x() < 450 ? 300 : -300), at.y());
    segment.duration = 7.5; // 40 points a second
    TarnelRoute route;
    route.segments.push_back(segment);
    sprite->halt();
    sprite->play(route);
    QApplication::processEvents();
    const int pictures = layer->pictureCount();
    int moves = 0;
    QRect patch = layer->geometry();
    for (int step = 0; step < 180; ++step) {
        seconds += 0.04;
        sprite->tick();
        if (layer->geometry() != patch) {
            ++moves;
            patch = layer->geometry();
        }
        EXPECT_TRUE(patch.contains(sprite->drawnBox() & content->rect()));
    }
    QApplication::processEvents();
    EXPECT_GE(moves, 1);
    EXPECT_LE(moves, 3);
    EXPECT_LE(layer->pictureCount() - pictures, moves + 1);
}

// A widget put in over the walking mascot's patch (an overlay of the window, here a patch of
// colour over part of the stage) stays on screen through the steps beneath it: those steps are
// repainted by the window, which paints the overlay over them. Steps clear of it go straight to
// the window and leave no trace either.
TEST_F(TarnelStageTest, AWidgetOverThePatchStaysOverTheSteps)
{
    TarnelSpriteView* sprite = walkingSprite();
    ASSERT_TRUE(sprite);
    TarnelSpriteLayer* layer = sprite->layer();
    ASSERT_TRUE(layer && layer->isVisible() && !layer->seeThrough());
    auto screen = [&] {
        QApplication::processEvents();
        return content->screen()->grabWindow(content->winId()).toImage();
    };
    auto step = [&] { return directStep(sprite); };
    EXPECT_TRUE(step());

    // Over the sprite's frame, inside a holder stacked above the mascot.
    auto* holder = new QWidget(content.get());
    holder->setGeometry(content->rect());
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlay = new ColourPatch(holder);
    overlay->colour = Qt::green;
    overlay->setGeometry(sprite->drawnBox());
    holder->show();
    QApplication::processEvents(); // the stage puts the mascot over what came in after it
    holder->raise();               // and an overlay is raised over it again
    ASSERT_EQ(screen().pixelColor(overlay->geometry().center()), QColor(Qt::green));
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(step());
        EXPECT_EQ(screen().pixelColor(overlay->geometry().center()), QColor(Qt::green));
    }
    // Moved clear of the patch: steps go straight to the window again, as a whole repaint draws.
    holder->setGeometry(layer->geometry().right() > 450 ? 10 : 800, 560, 20, 20);
    overlay->setGeometry(holder->rect());
    EXPECT_TRUE(step());
    const QImage stepped = screen();
    content->update();
    EXPECT_TRUE(stepped == screen());
    delete holder;
}

// A step works out the window it goes to and what lies over the patch only when that may have
// changed: the steps after the first reuse it, and a widget that comes over the patch, moves,
// hides, restacks or goes away is seen by the next step.
TEST_F(TarnelStageTest, StepsReuseTheWayToTheWindowUntilTheStageChanges)
{
    TarnelSpriteView* sprite = walkingSprite();
    ASSERT_TRUE(sprite);
    TarnelSpriteLayer* layer = sprite->layer();
    ASSERT_TRUE(layer && layer->isVisible() && !layer->seeThrough());
    auto step = [&] { return directStep(sprite); };
    EXPECT_TRUE(step());
    auto* cover = new ColourPatch(content.get());
    const QRect clear(layer->geometry().right() > 450 ? 10 : 800, 560, 20, 20);
    struct Change {
        const char* what;
        std::function<void()> change;
        bool direct;
    };
    const Change changes[] = {
        { "nothing", [] {}, true },
        { "a widget put over the patch",
            [&] {
                cover->setGeometry(layer->geometry());
                cover->show();
                QApplication::processEvents(); // the stage puts the mascot over what came in after it
                cover->raise();
            },
            false },
        { "moved clear of it", [&] { cover->setGeometry(clear); }, true },
        { "moved over it again", [&] { cover->setGeometry(layer->geometry()); }, false },
        { "hidden", [&] { cover->hide(); }, true },
        { "shown again", [&] { cover->show(); }, false },
        { "put beneath the patch", [&] { cover->lower(); }, true },
        { "raised over it", [&] { cover->raise(); }, false },
        { "gone", [&] { delete cover; }, true },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.change();
        EXPECT_EQ(step(), change.direct);
        // The next step asks nothing anew, unless the patch itself moved on.
        const int lookups = layer->routeLookups();
        const QRect patch = layer->geometry();
        EXPECT_EQ(step(), change.direct);
        if (layer->geometry() == patch) {
            EXPECT_EQ(layer->routeLookups(), lookups);
        }
    }
}

TEST_F(TarnelStageTest, HitTestIsMirroredWhenFacingLeft)
{
    // Parked on the right half it faces left, on the left half right; the same idle frame shows.
    auto hitsWhenParkedOn = [&](int card) {
        cards[static_cast<size_t>(card)]->show();
        cards[static_cast<size_t>(1 - card)]->hide();
        stage->evaluate();
        settle();
        TarnelSpriteView* sprite = stage->spriteView();
        EXPECT_TRUE(sprite->parked());
        EXPECT_EQ(sprite->facesLeft(), card == 1);
        EXPECT_EQ(sprite->shownKey(), (TarnelFrameTrack::Key { "idle", 0 }));
        std::vector<bool> hits;
        for (int dy = -36; dy < 36; dy += 3)
            for (int dx = -36; dx < 36; dx += 3)
                hits.push_back(sprite->opaqueHit(sprite->spritePosition() + QPointF(sprite->facesLeft() ? -dx : dx, dy)));
        return hits;
    };
    const auto left = hitsWhenParkedOn(1);
    const auto right = hitsWhenParkedOn(0);
    EXPECT_EQ(left, right);
    EXPECT_GT(std::count(left.begin(), left.end(), true), 50);
    EXPECT_GT(std::count(left.begin(), left.end(), false), 50);
}

TEST_F(TarnelStageTest, MenuHasItsSevenEntries)
{
    stage->evaluate();
    std::unique_ptr<QMenu> menu(stage->spriteView()->buildMenu(nullptr));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList { "Wave", "Take a Nap", "Keep a Lookout", "-", "Hide for an Hour", "Turn Off Tarnel",
                          QString::fromUtf8("Turn him back on in Settings \u203a General") }));
    EXPECT_FALSE(menu->actions().last()->isEnabled());
}

TEST_F(TarnelStageTest, FarewellEndsInTheHideUnlessInterrupted)
{
    stage->evaluate();
    TarnelSpriteView* sprite = stage->spriteView();
    settle();
    ASSERT_TRUE(sprite->parked());

    // Clicking during the farewell cancels the hide.
    sprite->diveAway(false);
    ASSERT_TRUE(sprite->currentRoute());
    sprite->react(TarnelAction::wave);
    settle();
    EXPECT_FALSE(prefs->defaults().contains("TarnelHiddenUntil"));
    EXPECT_TRUE(sprite->spriteShown());

    // An uninterrupted farewell hides the mascot for an hour, at the farewell's own end.
    sprite->diveAway(false);
    ASSERT_TRUE(sprite->currentRoute());
    seconds += 1.95;
    sprite->tick();
    EXPECT_FALSE(sprite->spriteShown());
    ASSERT_TRUE(sprite->hiddenUntil());
    EXPECT_NEAR(*sprite->hiddenUntil(), secondsSince1970(currentDate()) + 3600, 5);

    // Turning off runs the stage's switch after the farewell too.
    prefs->defaults().remove("TarnelHiddenUntil");
    stage->evaluate();
    settle();
    sprite->diveAway(true);
    seconds += 1.95;
    sprite->tick();
    EXPECT_FALSE(prefs->animatedTarnel());
    EXPECT_FALSE(stage->spriteView());
}

TEST_F(TarnelStageTest, AHideFarAheadLastsAnHourAtMost)
{
    stage->evaluate();
    const double wall = secondsSince1970(currentDate());
    prefs->defaults().set("TarnelHiddenUntil", wall + 1e9);
    const auto until = stage->spriteView()->hiddenUntil();
    ASSERT_TRUE(until);
    EXPECT_LE(*until, wall + 3600 + 5);
    prefs->defaults().set("TarnelHiddenUntil", wall - 10);
    EXPECT_FALSE(stage->spriteView()->hiddenUntil());
    prefs->defaults().set("TarnelHiddenUntil", "soon");
    EXPECT_FALSE(stage->spriteView()->hiddenUntil());
}

} // namespace
} // namespace tarnel::test
