#include "ui/kit/Motion.h"

#include "platform/desktop/ReduceMotion.h"
#include "ui/hover/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace tarnel {
namespace {

using test::waitFor;

// Leaves the desktop's wish as it found it.
struct ReducedMotion {
    explicit ReducedMotion(bool reduced) { ReduceMotion::shared().setReduceMotion(reduced); }
    ~ReducedMotion() { ReduceMotion::shared().setReduceMotion(false); }
};

// Three boxes in a row; the test swaps the outer two as a card does with its tiles.
struct Row {
    QWidget window;
    QHBoxLayout* layout = new QHBoxLayout(&window);
    std::vector<QWidget*> boxes;
    LayoutGlide glide { &window };

    Row()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int i = 0; i < 3; ++i) {
            boxes.push_back(new QWidget(&window));
            boxes.back()->setFixedSize(100, 40);
            layout->addWidget(boxes.back());
        }
        window.resize(300, 40);
        window.show();
        QApplication::processEvents();
    }
    void swapOuter()
    {
        glide.capture();
        layout->removeWidget(boxes[0]);
        layout->removeWidget(boxes[2]);
        layout->insertWidget(0, boxes[2]);
        layout->addWidget(boxes[0]);
        glide.glide();
    }
};

TEST(Motion, MovedChildrenSlideToTheirNewPlaces)
{
    for (const bool reduced : { false, true }) {
        SCOPED_TRACE(reduced);
        ReducedMotion motion(reduced);
        Row row;
        row.swapOuter();
        if (reduced) {
            EXPECT_FALSE(row.glide.moving());
            EXPECT_EQ(row.boxes[2]->x(), 0) << "at once";
        } else {
            EXPECT_TRUE(row.glide.moving());
            EXPECT_GT(row.boxes[2]->x(), 0) << "starts where it was";
            EXPECT_TRUE(waitFor([&] { return !row.glide.moving(); }, 10000));
        }
        EXPECT_EQ(row.boxes[2]->x(), 0);
        EXPECT_EQ(row.boxes[1]->x(), 100) << "a box that stays does not move";
        EXPECT_EQ(row.boxes[0]->x(), 200);

        // Swapped back while still on the way: each goes from where it is to its old place.
        row.swapOuter();
        row.swapOuter();
        EXPECT_TRUE(waitFor([&] { return !row.glide.moving(); }, 10000));
        EXPECT_EQ(row.boxes[2]->x(), 0);
        EXPECT_EQ(row.boxes[0]->x(), 200);
    }
}

// A list that reuses its rows by position and places them itself: when its order changes, the
// row now showing an item slides from where that item was, and the list places rows again once
// every move has ended.
TEST(Motion, RowsReusedByPositionSlideFromWhereTheirItemWas)
{
    ReducedMotion motion(false);
    QWidget list;
    std::vector<QLabel*> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back(new QLabel(QString(QChar('a' + i)), &list));
        rows.back()->setGeometry(0, i * 30, 100, 30);
    }
    list.resize(100, 90);
    list.show();
    QApplication::processEvents();
    int placed = 0;
    LayoutGlide glide(&list, Motion::SettleMilliseconds,
        [](const QWidget* row) { return static_cast<const QLabel*>(row)->text(); });
    glide.setSettled([&] { ++placed; });

    glide.capture();
    // The order c, b, a: the first row now shows c, which was at the bottom.
    rows[0]->setText("c");
    rows[2]->setText("a");
    glide.glide();
    EXPECT_TRUE(glide.moving());
    EXPECT_EQ(rows[0]->y(), 60) << "starts where c was";
    EXPECT_EQ(rows[2]->y(), 0) << "starts where a was";
    EXPECT_EQ(rows[1]->y(), 30) << "b stays";
    EXPECT_TRUE(waitFor([&] { return !glide.moving(); }, 10000));
    EXPECT_EQ(rows[0]->y(), 0);
    EXPECT_EQ(rows[2]->y(), 60);
    EXPECT_EQ(placed, 1) << "placed once, after the last move";
}

TEST(Motion, AnUnfoldingViewGrowsOpenAndFoldsAwayBeforeItGoes)
{
    for (const bool reduced : { false, true }) {
        SCOPED_TRACE(reduced);
        ReducedMotion motion(reduced);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* content = new QWidget;
        content->setFixedHeight(120);
        QPointer<Unfolding> unfolding = new Unfolding(content, &host);
        column->addWidget(unfolding);
        column->addStretch(1);
        host.resize(200, 300);
        host.show();
        QApplication::processEvents();

        unfolding->open(&host);
        if (reduced) {
            EXPECT_EQ(unfolding->openness(), 1.0);
        } else {
            EXPECT_LT(unfolding->openness(), 1.0);
            EXPECT_TRUE(waitFor([&] { return unfolding->openness() == 1.0; }, 10000));
        }
        column->activate();
        EXPECT_EQ(unfolding->height(), 120);
        EXPECT_EQ(content->height(), 120) << "the view keeps its own height inside";

        unfolding->close(&host);
        EXPECT_TRUE(unfolding) << "it folds first, and goes on the next turn at the earliest";
        EXPECT_TRUE(waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !unfolding;
            },
            10000));
    }
}

} // namespace
} // namespace tarnel
