#include "ui/kit/HoverAfterScroll.h"
#include "ui/kit/WheelGuard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <vector>

namespace tarnel {
namespace {

constexpr int RowHeight = 40;

// A row that knows whether the pointer is over it, as the lists' rows do.
class Row : public QWidget {
public:
    using QWidget::QWidget;
    bool hovering = false;

protected:
    void enterEvent(QEnterEvent*) override { hovering = true; }
    void leaveEvent(QEvent*) override { hovering = false; }
};

// A column of rows in a scroll area, one wheel notch scrolling three rows.
struct Column {
    QWidget window;
    QScrollArea* area = new QScrollArea(&window);
    std::vector<QWidget*> rows;

    explicit Column(int count, int sliderAt = -1)
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int i = 0; i < count; ++i) {
            QWidget* row = nullptr;
            if (i == sliderAt) {
                auto* slider = new QSlider(Qt::Horizontal);
                slider->setValue(50); // a wheel either way would move it
                guardWheel(slider);
                row = slider;
            } else {
                row = new Row;
            }
            row->setFixedHeight(RowHeight);
            layout->addWidget(row);
            rows.push_back(row);
        }
        area->setWidget(content);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->verticalScrollBar()->setSingleStep(RowHeight);
        area->setGeometry(0, 0, 300, 6 * RowHeight);
        window.resize(300, 6 * RowHeight);
        window.show();
    }

    // Moves the pointer onto the middle of a row, as the user does.
    void pointAt(int index)
    {
        QWidget* row = rows[size_t(index)];
        QCursor::setPos(row->mapToGlobal(row->rect().center()));
        QTest::mouseMove(row, row->rect().center());
    }

    // One notch of the wheel at the resting pointer: the widget under it has it first, and
    // when it does not take it the column scrolls, as when the application hands it on.
    void turnWheel()
    {
        const QPoint global = QCursor::pos();
        const auto send = [&](QWidget* target) {
            QWheelEvent wheel(QPointF(target->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            return wheel.isAccepted();
        };
        QWidget* under = QApplication::widgetAt(global);
        if (!under || dynamic_cast<Row*>(under) || !send(under))
            send(area->viewport());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    Row* row(int index) const { return dynamic_cast<Row*>(rows[size_t(index)]); }
};

class HoverAfterScrollTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { followHoverAfterScroll(*qApp); }
};

TEST_F(HoverAfterScrollTest, AWheelUnderARestingPointerMovesTheHoverToTheRowNowUnderIt)
{
    Column column(30);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window));
    column.pointAt(2);
    ASSERT_TRUE(column.row(2)->hovering);

    column.turnWheel();
    ASSERT_EQ(column.area->verticalScrollBar()->value(), 3 * RowHeight);
    EXPECT_FALSE(column.row(2)->hovering);
    EXPECT_TRUE(column.row(5)->hovering);
    EXPECT_FALSE(isRepeatedPointerMove());
}

TEST_F(HoverAfterScrollTest, AControlScrolledUnderTheRestingPointerDoesNotTakeTheNextWheel)
{
    // The slider lies three rows below the pointer: one notch brings it under it.
    Column column(30, 5);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window));
    column.pointAt(2);
    auto* slider = static_cast<QSlider*>(column.rows[5]);
    const int value = slider->value();

    column.turnWheel();
    ASSERT_EQ(QApplication::widgetAt(QCursor::pos()), slider);
    column.turnWheel();
    EXPECT_EQ(slider->value(), value);
    EXPECT_EQ(column.area->verticalScrollBar()->value(), 6 * RowHeight);
}

} // namespace
} // namespace tarnel
