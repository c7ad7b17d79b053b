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
#include <optional>
#include <thread>
#include <vector>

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

// Whether the window came up exposed and painted in its colour.
bool shownInColour(QWindow* window)
{
    return window && waitUntil([&] { return window->isExposed() && pixelAt(window, 5, 5) == WindowColour; });
}

QImage filled(QSize size, uint32_t colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(colour));
    return image;
}

double monotonicNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Steps ahead with the frame a little further right at each, `gap` seconds apart from `first`.
std::vector<XRenderSteps::Ahead> walk(double first, double gap, int count, const QRect& area)
{
    std::vector<XRenderSteps::Ahead> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back({ first + gap * i, frame(), 1, QPoint(5 + 25 * i, 10), area });
    return steps;
}

// Where step i's frame shows its opaque red half.
QPoint redOf(int i, QPoint origin)
{
    return origin + QPoint(5 + 25 * i + 4, 14);
}

// The patch the queued steps show: its picture, its area and where it lies on the window.
struct Patch {
    QImage backdrop;
    QRect area;
    QPoint origin;
};

Patch queuedPatch()
{
    return { filled(QSize(150, 40), BackdropColour), QRect(0, 0, 150, 40), QPoint(20, 30) };
}

// Queues on `window` until the server has told its blanks' rate; false where it has no Present.
bool queueWhenReady(XRenderSteps& steps, QWindow* window, QPoint origin, const QRect& area, const QImage& backdrop,
    const std::vector<XRenderSteps::Ahead>& ahead)
{
    if (!steps.canQueue(uint32_t(window->winId())))
        return false;
    int taken = 0;
    waitUntil([&] {
        taken = steps.queue(uint32_t(window->winId()), origin, area, backdrop, ahead);
        return taken > 0 || !steps.canQueue(uint32_t(window->winId()));
    });
    return taken == int(ahead.size());
}

struct Seen {
    double at = 0;
    uint32_t pixel = 0;
};

// Reads `where` of the window over and over until `until` (CLOCK_MONOTONIC seconds), noting
// each change and when it was seen.
std::vector<Seen> watch(QWindow* window, QPoint where, double until)
{
    std::vector<Seen> seen;
    while (monotonicNow() < until) {
        const uint32_t pixel = pixelAt(window, where.x(), where.y());
        if (seen.empty() || seen.back().pixel != pixel)
            seen.push_back({ monotonicNow(), pixel });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
}

TEST_F(UnderX11, QueuedStepsShowEachInItsTurnAndNeverBeforeItsTime)
{
    auto widget = shownWindow();
    QWindow* window = widget->windowHandle();
    ASSERT_TRUE(shownInColour(window));
    const auto [backdrop, area, origin] = queuedPatch();
    XRenderSteps steps;
    const double first = monotonicNow() + 0.3;
    // Steps far enough apart that a loaded machine's watcher sees each of them.
    const auto ahead = walk(first, 0.4, 4, area);
    if (!queueWhenReady(steps, window, origin, area, backdrop, ahead))
        GTEST_SKIP() << "the server has no working Present";
    EXPECT_TRUE(steps.queued());
    // The clock was learned from a few blanks before any step was queued; the steps then show
    // without the server telling of each.
    const int eventsBefore = steps.presentEvents();
    EXPECT_GE(eventsBefore, 2);
    // Each step's frame turns red no earlier than about a blank before its time, and goes back
    // to the backdrop when the next one shows: each step is a whole picture of the patch.
    std::vector<std::vector<Seen>> seen(4);
    const double until = first + 0.4 * 4 + 1.0;
    // Once more after the last step was reported shown.
    for (bool more = true; more;) {
        more = monotonicNow() < until && steps.queued();
        for (int i = 0; i < 4; ++i) {
            const uint32_t pixel = pixelAt(window, redOf(i, origin).x(), redOf(i, origin).y());
            if (seen[i].empty() || seen[i].back().pixel != pixel)
                seen[i].push_back({ monotonicNow(), pixel });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::vector<uint32_t> pixels;
        for (const Seen& change : seen[i])
            pixels.push_back(change.pixel);
        // The first step brings the backdrop there, a later one its frame, the next the backdrop.
        std::vector<uint32_t> expected { WindowColour };
        if (i > 0)
            expected.push_back(BackdropColour);
        expected.push_back(0xff0000u);
        if (i < 3)
            expected.push_back(BackdropColour);
        ASSERT_EQ(pixels, expected);
        EXPECT_GE(seen[i][i > 0 ? 2 : 1].at, ahead[std::size_t(i)].at - 0.02) << "early by " << (ahead[std::size_t(i)].at - seen[i][i > 0 ? 2 : 1].at) * 1000 << " ms";
    }
    EXPECT_FALSE(steps.queued());
    EXPECT_EQ(steps.presentEvents(), eventsBefore) << "the server told of the steps";
}

TEST_F(UnderX11, APictureIsDrawnIntoAgainOnlyOnceItsStepHasShown)
{
    auto widget = shownWindow();
    QWindow* window = widget->windowHandle();
    ASSERT_TRUE(shownInColour(window));
    const auto [backdrop, area, origin] = queuedPatch();
    XRenderSteps::PresentUse use;
    use.pictures = 2;
    XRenderSteps steps(use);
    const uint32_t id = uint32_t(window->winId());
    const double first = monotonicNow() + 0.5;
    const auto ahead = walk(first, 0.4, 4, area);
    if (!queueWhenReady(steps, window, origin, area, backdrop, { ahead[0], ahead[1] }))
        GTEST_SKIP() << "the server has no working Present";
    // The later steps each wait for a picture, and every step shows its own frame: one drawn into
    // while its present was pending would show a later step's in its place.
    std::size_t next = 2;
    std::vector<double> takenAt(ahead.size(), 0);
    std::vector<bool> shown(ahead.size(), false);
    const double until = ahead.back().at + 1.0;
    while (monotonicNow() < until && !(next == ahead.size() && !steps.queued() && shown.back())) {
        if (next < ahead.size() && steps.queue(id, origin, area, backdrop, { ahead[next] }) == 1)
            takenAt[next++] = monotonicNow();
        for (std::size_t i = 0; i < ahead.size(); ++i)
            if (pixelAt(window, redOf(int(i), origin).x(), redOf(int(i), origin).y()) == 0xff0000u)
                shown[i] = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(next, ahead.size()) << "a picture was never free again";
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown[i]);
        if (i >= 2) {
            EXPECT_GT(takenAt[i], ahead[i - 2].at) << "queued in the picture of a step not yet shown";
        }
    }
}

TEST_F(UnderX11, AStepQueuedForAPastTimeShowsAtTheNextBlankAndQueuingGoesOn)
{
    auto widget = shownWindow();
    QWindow* window = widget->windowHandle();
    ASSERT_TRUE(shownInColour(window));
    const auto [backdrop, area, origin] = queuedPatch();
    XRenderSteps steps;
    // Late by a blank or two, as a step handed over while the last ones show can be.
    if (!queueWhenReady(steps, window, origin, area, backdrop, walk(monotonicNow() - 0.05, 0.05, 1, area)))
        GTEST_SKIP() << "the server has no working Present";
    ASSERT_TRUE(waitUntil([&] { return !steps.queued(); }));
    EXPECT_EQ(pixelAt(window, redOf(0, origin).x(), redOf(0, origin).y()), 0xff0000u);
    // Reported shown, it is not taken for a step the server never showed.
    const double later = monotonicNow() + 1.0;
    ASSERT_TRUE(waitUntil([&] { return monotonicNow() > later; }));
    EXPECT_TRUE(steps.canQueue(uint32_t(window->winId())));
}

TEST_F(UnderX11, NoQueuedStepShowsAfterADropAStepOrANewBackdrop)
{
    const auto [backdrop, area, origin] = queuedPatch();
    const QImage other = filled(area.size(), 0xffffff);
    using Change = std::function<void(XRenderSteps&, uint32_t, const std::vector<XRenderSteps::Ahead>&)>;
    struct Case {
        const char* name;
        Change change;
        QPoint watched;
        uint32_t never;     // what the queued steps would have shown there
        uint32_t shownLast; // what shows there in the end
    };
    const QPoint beside = origin + QPoint(140, 35); // where no frame comes
    const Case cases[] = {
        { "dropped", [](XRenderSteps& steps, uint32_t, const auto&) { steps.dropQueued(); }, redOf(3, origin), 0xff0000u,
            WindowColour },
        { "a step drawn now",
            [&](XRenderSteps& steps, uint32_t window, const auto&) {
                EXPECT_TRUE(steps.step(window, origin, area, backdrop, QImage(), 0, QPoint(), area));
            },
            redOf(3, origin), 0xff0000u, BackdropColour },
        { "the same steps again over a new backdrop",
            [&](XRenderSteps& steps, uint32_t window, const auto& ahead) {
                steps.changeBackdrop();
                steps.dropQueued();
                EXPECT_EQ(steps.queue(window, origin, area, other, ahead), int(ahead.size()));
            },
            beside, BackdropColour, 0xffffffu },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto widget = shownWindow();
        QWindow* window = widget->windowHandle();
        ASSERT_TRUE(shownInColour(window));
        XRenderSteps steps;
        const double first = monotonicNow() + 0.4;
        const auto ahead = walk(first, 0.05, 4, area);
        if (!queueWhenReady(steps, window, origin, area, backdrop, ahead))
            GTEST_SKIP() << "the server has no working Present";
        c.change(steps, uint32_t(window->winId()), ahead);
        const auto seen = watch(window, c.watched, first + 0.05 * 3 + 0.5);
        for (const Seen& change : seen)
            EXPECT_NE(change.pixel, c.never) << "a step queued before showed";
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().pixel, c.shownLast);
    }
}

TEST_F(UnderX11, WithoutPresentOrWithItSilentStepsGoOneByOne)
{
    auto widget = shownWindow();
    QWindow* window = widget->windowHandle();
    ASSERT_TRUE(shownInColour(window));
    const QImage backdrop = filled(QSize(150, 40), BackdropColour);
    const QRect area(0, 0, 150, 40);
    const auto use = [](bool allowed, std::optional<int> eventsHeard) {
        XRenderSteps::PresentUse use;
        use.allowed = allowed;
        use.eventsHeard = eventsHeard;
        use.checkSeconds = 0.2;
        return use;
    };
    struct Case {
        const char* name;
        XRenderSteps::PresentUse use;
        bool queuesAtFirst;
    };
    // The server's events: the blank count answered at once, then the four blanks the rate is
    // measured over, then the checks of the clock.
    const Case cases[] = {
        { "not allowed", use(false, std::nullopt), false },
        { "silent", use(true, 0), false },
        { "silent once it told where the blanks stand", use(true, 1), false },
        { "silent while the rate is measured", use(true, 3), false },
        { "silent once the clock was learned", use(true, 5), true },
    };
    const uint32_t id = uint32_t(window->winId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XRenderSteps steps(c.use);
        // Whatever it took at first, it soon takes no more and says so.
        int taken = 0;
        ASSERT_TRUE(waitUntil([&] {
            taken += steps.queue(id, QPoint(0, 0), area, backdrop, walk(monotonicNow() + 0.2, 0.05, 4, area));
            return !steps.canQueue(id);
        }));
        EXPECT_EQ(taken > 0, c.queuesAtFirst);
        EXPECT_EQ(steps.queue(id, QPoint(0, 0), area, backdrop, walk(monotonicNow() + 0.2, 0.05, 4, area)), 0);
        EXPECT_FALSE(steps.queued());
        ASSERT_TRUE(steps.step(uint32_t(window->winId()), QPoint(0, 0), area, backdrop, frame(), 1, QPoint(10, 10), area));
        EXPECT_EQ(pixelAt(window, 14, 14), 0xff0000u);
    }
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
