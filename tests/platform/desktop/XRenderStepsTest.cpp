#include "platform/desktop/XRenderSteps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace tarnel::test {
namespace {

// These run on a real X server (ctest starts them under xvfb-run); elsewhere they skip.
class UnderX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
    }
};

xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One pixel of the window as the server holds it (0xRRGGBB).
uint32_t pixelAt(QWindow* window, int x, int y)
{
    xcb_connection_t* c = connection();
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(window->winId()), int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr);
    uint32_t pixel = 0xdeadbe;
    if (reply && xcb_get_image_data_length(reply) >= 4)
        std::memcpy(&pixel, xcb_get_image_data(reply), 4);
    std::free(reply);
    return pixel & 0xffffff;
}

uint8_t depthOf(QWindow* window)
{
    xcb_connection_t* c = connection();
    auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(window->winId())), nullptr);
    const uint8_t depth = reply ? reply->depth : 0;
    std::free(reply);
    return depth;
}

constexpr uint32_t WindowColour = 0x204060;
constexpr uint32_t BackdropColour = 0xc0c0c0;

// A window of one colour, shown and painted.
std::unique_ptr<QWidget> shownWindow(bool translucent = false)
{
    auto widget = std::make_unique<QWidget>();
    if (translucent)
        widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(WindowColour));
    widget->setPalette(palette);
    widget->setFixedSize(200, 150);
    widget->show();
    return widget;
}

// A frame of 20 × 20: its left half opaque red, its right half green at half strength.
QImage frame()
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, x < 10 ? 0xffff0000 : 0x80008000);
    return image;
}

TEST_F(UnderX11, AStepShowsTheFrameOverThePictureWithinItsAreaOnly)
{
    auto widget = shownWindow();
    QWindow* window = widget->windowHandle();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed() && pixelAt(window, 5, 5) == WindowColour; }));

    QImage backdrop(100, 80, QImage::Format_RGB32);
    backdrop.fill(QColor::fromRgb(BackdropColour));
    XRenderSteps steps;
    // The area: 60 × 50 of the picture, shown at (30, 20) of the window; the frame at (10, 10),
    // cut off below the picture's row 15.
    const QPoint origin(30, 20);
    ASSERT_TRUE(steps.step(uint32_t(window->winId()), origin, QRect(0, 0, 60, 50), backdrop, frame(), 1, QPoint(10, 10),
        QRect(0, 0, 100, 15)));
    const auto at = [&](int x, int y) { return pixelAt(window, origin.x() + x, origin.y() + y); };
    EXPECT_EQ(at(5, 5), BackdropColour);
    EXPECT_EQ(at(12, 12), 0xff0000u);
    // Half green over the picture's grey, as premultiplied pixels blend.
    const uint32_t blended = at(25, 12);
    EXPECT_NEAR(int((blended >> 16) & 0xff), 0x60, 2);
    EXPECT_NEAR(int((blended >> 8) & 0xff), 0xe0, 2);
    EXPECT_NEAR(int(blended & 0xff), 0x60, 2);
    EXPECT_EQ(at(12, 20), BackdropColour) << "below the cut";
    EXPECT_EQ(at(80, 60), WindowColour) << "outside the area";
    EXPECT_EQ(pixelAt(window, 5, 5), WindowColour);

    // A frame is sent once; the picture only after it changed.
    QImage other(100, 80, QImage::Format_RGB32);
    other.fill(Qt::white);
    ASSERT_TRUE(steps.step(uint32_t(window->winId()), origin, QRect(60, 0, 40, 80), other, frame(), 1, QPoint(70, 10),
        QRect(0, 0, 100, 80)));
    EXPECT_EQ(steps.framesHeld(), 1);
    EXPECT_EQ(at(65, 5), BackdropColour) << "the picture was not changed";
    steps.changeBackdrop();
    ASSERT_TRUE(steps.step(uint32_t(window->winId()), origin, QRect(60, 0, 40, 80), other, frame(), 2, QPoint(70, 10),
        QRect(0, 0, 100, 80)));
    EXPECT_EQ(steps.framesHeld(), 2);
    EXPECT_EQ(at(65, 5), 0xffffffu);
    EXPECT_EQ(at(72, 12), 0xff0000u);
}

// Steps that move on to another window (the first one was closed and a new one opened) send that
// window the picture before they show it there, and want it passed again; on the same window,
// with the picture unchanged, they want none.
TEST_F(UnderX11, AStepOnAnotherWindowSendsThePictureThere)
{
    auto first = shownWindow();
    auto second = shownWindow();
    second->move(first->frameGeometry().right() + 20, 0); // side by side, each one exposed
    QWindow* one = first->windowHandle();
    QWindow* two = second->windowHandle();
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(waitUntil([&] {
        return one->isExposed() && two->isExposed() && pixelAt(one, 5, 5) == WindowColour
            && pixelAt(two, 5, 5) == WindowColour;
    }));
    QImage backdrop(60, 50, QImage::Format_RGB32);
    backdrop.fill(QColor::fromRgb(BackdropColour));
    const QRect area(0, 0, 60, 50);
    XRenderSteps steps;
    ASSERT_TRUE(steps.step(uint32_t(one->winId()), QPoint(0, 0), area, backdrop, frame(), 1, QPoint(10, 10), area));
    EXPECT_FALSE(steps.wantsBackdrop(uint32_t(one->winId())));
    EXPECT_TRUE(steps.wantsBackdrop(uint32_t(two->winId())));
    ASSERT_TRUE(steps.step(uint32_t(two->winId()), QPoint(0, 0), area, backdrop, frame(), 1, QPoint(10, 10), area));
    EXPECT_EQ(pixelAt(two, 40, 40), BackdropColour);
    EXPECT_EQ(pixelAt(two, 12, 12), 0xff0000u);
    EXPECT_FALSE(steps.wantsBackdrop(uint32_t(two->winId())));
}

TEST_F(UnderX11, ATranslucentWindowIsLeftToThePainter)
{
    auto widget = shownWindow(true);
    QWindow* window = widget->windowHandle();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    if (depthOf(window) != 32)
        GTEST_SKIP() << "the server gave the translucent window no 32-bit visual";
    QImage backdrop(40, 40, QImage::Format_RGB32);
    backdrop.fill(QColor::fromRgb(BackdropColour));
    XRenderSteps steps;
    EXPECT_FALSE(steps.step(
        uint32_t(window->winId()), QPoint(0, 0), QRect(0, 0, 40, 40), backdrop, frame(), 1, QPoint(0, 0), QRect(0, 0, 40, 40)));
}

} // namespace
} // namespace tarnel::test
