/*
 * Sends real key presses and clicks to one window of three controls and checks when a focus ring
 * is on show and where it lies. Each step starts from the focus the step before left, so the steps
 * can't be reordered or run alone.
 */
#include "ui/kit/FocusRing.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace tarnel {
namespace {

// A control that draws itself and nothing for focus, as the kit's do.
QWidget* control(QWidget* parent, int height = 30)
{
    auto* widget = new QWidget(parent);
    // StrongFocus takes focus both by Tab and by click, and the test needs both ways in.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setFixedSize(120, height);
    return widget;
}

// Polls up to 200 times with 10 ms of event handling between, so about two seconds at most. The
// condition runs many times and must have no side effects.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 200 && !condition(); ++i)
        QTest::qWait(10);
    return condition();
}

TEST(FocusRing, TheKeyboardsControlGetsARingAndAClickNone)
{
    showFocusRings(*qApp);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QWidget* first = control(&window);
    QWidget* second = control(&window);
    QWidget* own = control(&window);
    setDrawsOwnFocus(own);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(own);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The mouse reason gives a start without keyboard focus; Tab then goes on to the second
    // control.
    first->setFocus(Qt::MouseFocusReason);

    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return second->hasFocus() && shownFocusRing(); }));
    const QRect around(second->mapTo(&window, QPoint()), second->size());
    EXPECT_TRUE(shownFocusRing()->geometry().contains(around));
    EXPECT_FALSE(shownFocusRing()->geometry().intersects(QRect(first->mapTo(&window, QPoint()), first->size())));

    // It follows the control when the layout moves it.
    layout->insertSpacing(0, 40);
    ASSERT_TRUE(waitFor([&] {
        return shownFocusRing() && shownFocusRing()->geometry().contains(QRect(second->mapTo(&window, QPoint()), second->size()));
    }));

    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return own->hasFocus(); }));
    EXPECT_FALSE(shownFocusRing()) << "a control that draws its own focus gets no second ring";

    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return first->hasFocus(); }));
    EXPECT_FALSE(shownFocusRing()) << "a click moves no ring";
    // A control that goes away hands focus on "by Tab": after a click that is no keyboard's.
    first->hide();
    ASSERT_TRUE(waitFor([&] { return second->hasFocus(); }));
    // An absence can't be polled for, so this leaves a late ring time to appear.
    QTest::qWait(50);
    EXPECT_FALSE(shownFocusRing());
}

} // namespace
} // namespace tarnel
