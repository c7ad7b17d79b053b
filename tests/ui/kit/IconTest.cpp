/*
 * Checks three things: a lookup that finds an application's icon from its desktop entry, the view
 * that draws that icon or a placeholder tile, and the drawn symbol glyphs. An icon arrives in two
 * steps: the first ask gives none and leaves the path pending while a worker reads the entry, and
 * the event loop has to run before a later ask gets the answer. Some tests feed the lookup from an
 * in-memory fake that counts reads and theme lookups, others use real files and named pipes. The
 * text scale is shared state, so the test that changes it sets it back to 1.0.
 */
#include "ui/kit/AppIconLookup.h"

#include "KitTestSupport.h"
#include "support/TempDir.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <set>
#include <future>
#include <chrono>
#include <map>
#include <sys/stat.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

// The fill is one flat colour, so a single pixel read from a rendered view tells this icon from
// the placeholder tile.
QIcon solidIcon(QColor color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Asks for the icon, then runs the event loop until the lookup has its answer.
std::optional<QIcon> answered(AppIconLookup& lookup, const std::optional<std::string>& path, AppIdentity::Kind kind)
{
    lookup.icon(path, kind);
    QElapsedTimer timer;
    timer.start();
    // Without a path there is nothing to wait for and the loop is skipped. After 30 seconds it
    // gives up, so a lookup that never answers shows as a failed expectation in the caller and not
    // as a hang.
    while (path && lookup.isPending(*path) && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns early when nothing is queued; the pause keeps the loop from
        // spinning while the worker reads.
        QThread::msleep(2);
    }
    return lookup.icon(path, kind);
}

// A lookup over a map of entry texts, counting how often entries are read (on the lookup's
// worker, never the main thread) and icons resolved.
struct FakeDesktop {
    // The worker searches this map without a lock, so a test fills it before its first ask and
    // leaves it alone afterwards.
    std::map<std::string, std::string> entries;
    // Atomic because the reading thread raises it while the test thread looks at it.
    std::atomic<int> reads = 0;
    std::atomic<bool> readOnMain = false;
    // A plain int, which is right only as long as icons are resolved on the thread that runs the
    // test.
    int resolves = 0;
    // Runs on the reading thread just before the read is counted, so a test can hold a read half
    // done. Set it before the first ask.
    std::function<void()> beforeRead = [] { };
    std::set<std::string> missingFromTheme { "missing-from-theme" };

    // Both callbacks keep a pointer to this fake, so it must outlive the lookup: declare the fake
    // first. The lookup is returned as a temporary and built directly in the caller's variable,
    // since a QObject cannot be copied.
    AppIconLookup lookup()
    {
        return AppIconLookup(
            [this](const std::string& path) -> std::optional<std::string> {
                // The mark is only ever set, so one read on the main thread is still visible at
                // the end of a test.
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    readOnMain = true;
                beforeRead();
                // Counted before the map is searched, so a path without an entry counts as a read
                // too; the test of remembered misses relies on that.
                ++reads;
                auto found = entries.find(path);
                if (found == entries.end())
                    return std::nullopt;
                return found->second;
            },
            [this](const std::string& value) {
                ++resolves;
                // A null icon plays the part of a theme that lacks the name.
                return missingFromTheme.contains(value) ? QIcon() : solidIcon(Qt::red);
            });
    }
};

TEST(IconTest, DesktopEntryIconValue)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> expected;
    };
    // The "blanks around" value ends in a space and a carriage return, and both must go. In "other
    // group" the Icon key stands before the main group, which has none of its own, so it must not
    // be borrowed.
    const Case cases[] = {
        { "plain", "[Desktop Entry]\nName=Code\nIcon=vscode\n", "vscode" },
        { "blanks around", "[Desktop Entry]\nIcon = /opt/app/icon.png \r\n", "/opt/app/icon.png" },
        { "localised key is not the key", "[Desktop Entry]\nIcon[de]=x\n", std::nullopt },
        { "other group", "[Desktop Action New]\nIcon=x\n[Desktop Entry]\nName=A\n", std::nullopt },
        { "empty value", "[Desktop Entry]\nIcon=\n", std::nullopt },
        { "no group", "Icon=x\n", std::nullopt },
        { "comment", "[Desktop Entry]\n#Icon=x\nIcon=y", "y" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppIconLookup::desktopEntryIcon(c.text), c.expected);
    }
}

TEST(IconTest, LookupsAreCachedAndMissesRemembered)
{
    FakeDesktop desktop;
    desktop.entries["/apps/code.desktop"] = "[Desktop Entry]\nIcon=vscode\n";
    desktop.entries["/apps/bare.desktop"] = "[Desktop Entry]\nName=Bare\n";
    desktop.entries["/apps/themeless.desktop"] = "[Desktop Entry]\nIcon=missing-from-theme\n";
    AppIconLookup lookup = desktop.lookup();
    using Kind = AppIdentity::Kind;

    // Not known yet: none at once, read in the background, then cached.
    EXPECT_FALSE(lookup.icon(std::string("/apps/code.desktop"), Kind::app));
    EXPECT_TRUE(lookup.isPending("/apps/code.desktop"));
    EXPECT_TRUE(answered(lookup, std::string("/apps/code.desktop"), Kind::app));
    EXPECT_TRUE(lookup.icon(std::string("/apps/code.desktop"), Kind::app));
    // Four asks so far, two of them inside answered(), and a single read.
    EXPECT_EQ(desktop.reads, 1);

    // Three ways to end up without an icon: an entry with no Icon key, a path with no entry, and a
    // name the theme lacks. Each path is asked for three times in a pass but may be read only
    // once, so a miss has to be remembered like a hit.
    for (const char* path : { "/apps/bare.desktop", "/apps/gone.desktop", "/apps/themeless.desktop" }) {
        SCOPED_TRACE(path);
        int before = desktop.reads;
        EXPECT_FALSE(answered(lookup, std::string(path), Kind::app));
        EXPECT_FALSE(lookup.icon(std::string(path), Kind::app));
        EXPECT_EQ(desktop.reads, before + 1);
    }

    int before = desktop.reads;
    // This path already has a cached icon, yet the system kind gets none: the kind decides before
    // the cached icon does.
    EXPECT_FALSE(lookup.icon(std::string("/apps/code.desktop"), Kind::system));
    EXPECT_FALSE(lookup.icon(std::nullopt, Kind::app));
    EXPECT_EQ(desktop.reads, before);

    int resolvesBefore = desktop.resolves;
    // A tool gets its icon at once, with or without a path. Both asks share one generic icon, so
    // the resolver runs once for the two.
    EXPECT_TRUE(lookup.icon(std::nullopt, Kind::tool));
    EXPECT_TRUE(lookup.icon(std::string("/usr/bin/other"), Kind::tool));
    EXPECT_EQ(desktop.resolves, resolvesBefore + 1);
    EXPECT_FALSE(desktop.readOnMain);

    // A theme without the generic program icon is asked once too: each ask looks on disk,
    // on the main thread, for every row of a tool.
    FakeDesktop bare;
    // Added before the first ask, so the fake returns a null icon for the generic name. The count
    // of 1 below shows that this null answer is kept as well.
    bare.missingFromTheme.insert("application-x-executable");
    AppIconLookup bareLookup = bare.lookup();
    EXPECT_FALSE(bareLookup.icon(std::nullopt, Kind::tool));
    EXPECT_FALSE(bareLookup.icon(std::string("/usr/bin/other"), Kind::tool));
    EXPECT_EQ(bare.resolves, 1);
}

// An answer that a clear() overtook is dropped: the entry is read again.
TEST(IconTest, AnAnswerOvertakenByAClearIsDropped)
{
    FakeDesktop desktop;
    desktop.entries["/apps/code.desktop"] = "[Desktop Entry]\nIcon=vscode\n";
    // Holds the worker inside its read until the test has called clear(). Once the promise is set,
    // later waits return at once, so the second read is not held up.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reading { false };
    desktop.beforeRead = [&] {
        reading = true;
        released.wait();
    };
    AppIconLookup lookup = desktop.lookup();
    int ready = 0;
    // Connected before the first ask so that no signal can be missed.
    QObject::connect(&lookup, &AppIconLookup::iconReady, [&] { ++ready; });
    EXPECT_FALSE(lookup.icon(std::string("/apps/code.desktop"), AppIdentity::Kind::app));
    // The clear must fall in the middle of a read. Without this wait it could run before the
    // worker had started, and no answer would be overtaken.
    while (!reading)
        QThread::msleep(2);
    lookup.clear();
    release.set_value();
    // The old answer arrives and is dropped.
    QElapsedTimer timer;
    timer.start();
    // The read is counted before its answer travels back, so the count alone is not enough: the
    // loop also runs events for at least 300 ms to give the old answer time to arrive.
    while (desktop.reads < 1 || timer.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    EXPECT_EQ(ready, 0);
    EXPECT_FALSE(lookup.isPending("/apps/code.desktop"));
    EXPECT_TRUE(answered(lookup, std::string("/apps/code.desktop"), AppIdentity::Kind::app));
    // One read for the dropped answer and one for the fresh ask, but only the second was
    // announced.
    EXPECT_EQ(desktop.reads, 2);
    EXPECT_EQ(ready, 1);
}

TEST(IconTest, RealDesktopEntriesOnDisk)
{
    test::TempDir folder;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    std::string iconPath = (folder / "icon.png").string();
    ASSERT_TRUE(red.save(QString::fromStdString(iconPath)));
    auto withIcon = folder.write("code.desktop", "[Desktop Entry]\nName=Code\nIcon=" + iconPath + "\n");
    auto missingFile = folder.write("gone.desktop", "[Desktop Entry]\nIcon=" + (folder / "nothing.png").string() + "\n");
    // Bytes that are not text do not stop the lookup.
    auto binary = folder.write("binary.desktop", std::string("\0\xff\xfe[Desktop Entry]\n", 18));

    // The tail is the same picture that loads for the first entry. With the climbing prefix it
    // must neither pass as a theme name nor give an icon.
    auto traversal = folder.write("up.desktop", "[Desktop Entry]\nIcon=../../../../" + iconPath + "\n");

    // Built without callbacks, so it goes to the real files written above.
    AppIconLookup lookup;
    using Kind = AppIdentity::Kind;
    auto icon = answered(lookup, withIcon.string(), Kind::app);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_FALSE(answered(lookup, missingFile.string(), Kind::app));
    EXPECT_FALSE(answered(lookup, binary.string(), Kind::app));
    EXPECT_FALSE(answered(lookup, (folder / "absent.desktop").string(), Kind::app));
    EXPECT_FALSE(answered(lookup, folder.path().string(), Kind::app)); // a folder, not an entry
    // A theme name never leaves the theme's folders.
    EXPECT_FALSE(AppIconLookup::readIcon("../../../../" + iconPath).themeName);
    EXPECT_FALSE(answered(lookup, traversal.string(), Kind::app));
}

TEST(IconTest, AnIconNamingAPipeNeverStopsTheMainThread)
{
    test::TempDir folder;
    const std::string pipe = (folder / "icon.png").string();
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. One pipe stands in for the icon, the other for the entry itself.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto entry = folder.write("pipe.desktop", "[Desktop Entry]\nName=Pipe\nIcon=" + pipe + "\n");
    const auto entryPipe = (folder / "entry.desktop").string();
    ASSERT_EQ(::mkfifo(entryPipe.c_str(), 0600), 0);

    // Should the main thread block on a pipe, the watchdog opens its other end so
    // the test ends, and says so.
    std::atomic<bool> done { false };
    std::atomic<bool> blocked { false };
    std::thread watchdog([&] {
        // A grace of 1000 × 10 ms, about ten seconds, which ends early once the test is done.
        for (int i = 0; i < 1000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            blocked = true;
            for (const auto& path : { pipe, entryPipe }) {
                // A non-blocking open for writing fails while the pipe has no reader. When it
                // succeeds, a waiting reader is let go, and the close then gives it the end of the
                // file.
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    AppIconLookup lookup;
    const auto icon = answered(lookup, entry.string(), AppIdentity::Kind::app);
    const auto none = answered(lookup, entryPipe, AppIdentity::Kind::app);
    // Painting is where a lazily loaded icon would open its file.
    if (icon)
        icon->pixmap(16, 16);
    // Must come before the join, because the watchdog's second loop ends only on this flag.
    done = true;
    watchdog.join();
    EXPECT_FALSE(blocked) << "the main thread waited on a pipe";
    EXPECT_FALSE(icon.has_value());
    EXPECT_FALSE(none.has_value());
}

TEST(IconTest, PlaceholderGeometryAndSymbol)
{
    // For a side of 32 the tile is 0.84 of it and the corner radius 0.22.
    EXPECT_DOUBLE_EQ(AppIconView::placeholderTile(32), 26.88);
    EXPECT_DOUBLE_EQ(AppIconView::placeholderRadius(32), 7.04);
    TextScale::shared().setValue(1.5);
    // The glyph follows the text scale: 16 at 1.0 becomes 24 at 1.5.
    EXPECT_DOUBLE_EQ(AppIconView::placeholderGlyph(32), 24);
    TextScale::shared().setValue(1.0);
    EXPECT_DOUBLE_EQ(AppIconView::placeholderGlyph(32), 16);

    using Kind = AppIdentity::Kind;
    // Either the system kind or a path under /System/Applications is enough for the system symbol.
    EXPECT_EQ(AppIconView::placeholderSymbol(std::nullopt, Kind::system), "apple.logo");
    EXPECT_EQ(AppIconView::placeholderSymbol(std::string("/System/Applications/x"), Kind::app), "apple.logo");
    EXPECT_EQ(AppIconView::placeholderSymbol(std::string("/usr/share/applications/x.desktop"), Kind::app),
        "app.dashed");
}

TEST(IconTest, ViewDrawsTheIconOrThePlaceholderTile)
{
    FakeDesktop desktop;
    desktop.entries["/apps/code.desktop"] = "[Desktop Entry]\nIcon=vscode\n";
    AppIconLookup lookup = desktop.lookup();
    AppIconView withIcon(std::string("/apps/code.desktop"), AppIdentity::Kind::app, 32, nullptr, &lookup);
    AppIconView system(std::string("/apps/code.desktop"), AppIdentity::Kind::system, 32, nullptr, &lookup);
    // The placeholder until the entry has been read in the background.
    EXPECT_TRUE(withIcon.showsPlaceholder());
    // The view shares this lookup, so running the event loop here brings the answer to it as well.
    answered(lookup, std::string("/apps/code.desktop"), AppIdentity::Kind::app);
    EXPECT_FALSE(withIcon.showsPlaceholder());
    EXPECT_TRUE(system.showsPlaceholder());
    QImage icon = test::render(withIcon, { 32, 32 });
    QImage tile = test::render(system, { 32, 32 });
    EXPECT_TRUE(test::near(icon.pixel(1, 16), qRgb(255, 0, 0)));
    // The placeholder tile is 26.88 square: the edge column stays background, the middle is track.
    EXPECT_TRUE(test::near(tile.pixel(1, 16), qRgb(255, 255, 255)));
    // The tile is centred, leaving (32 - 26.88) / 2 = 2.56 on each side: column 1 lies outside it
    // and column 5 inside. The glyph, 16 wide, starts at column 8, so it does not disturb the
    // reading. near() ignores alpha, so the bare RGB value will do.
    EXPECT_TRUE(test::near(tile.pixel(5, 16), 0xE8E8ED));
}

TEST(IconTest, EverySymbolTheKitNamesCanBeDrawn)
{
    for (const char* symbol : { "chevron.right", "info.circle", "checkmark.circle.fill", "exclamationmark.circle.fill",
             "exclamationmark.triangle.fill", "apple.logo", "app.dashed", "square.grid.2x2", "cpu", "memorychip",
             "internaldrive", "network", "cube", "thermometer.medium", "battery.75percent", "folder", "shippingbox",
             "speaker.wave.2" }) {
        SCOPED_TRACE(symbol);
        EXPECT_FALSE(Symbols::freedesktopName(symbol).empty());
        EXPECT_FALSE(Symbols::icon(symbol).isNull());
        QImage glyph = Symbols::pixmap(symbol, Qt::blue, 16, 1).toImage();
        // Counts pixels more than half opaque, so a blank or very faint glyph fails.
        int painted = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x)
                painted += qAlpha(glyph.pixel(x, y)) > 128 ? 1 : 0;
        }
        EXPECT_GT(painted, 8);
    }
    // An unknown name gives a null icon, which is what makes the non-null checks above tell
    // something.
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
}

} // namespace
} // namespace tarnel

namespace tarnel {
namespace {

// The control glyphs at the sizes the views draw them, at 1× and 2×: the mark inside reads, not
// only the disc or the ring around it. Points are fractions of the glyph's side.
TEST(ControlGlyphs, TheMarkInsideReadsAtOneAndTwoTimes)
{
    struct Case {
        const char* symbol;
        double size;
        std::vector<QPointF> ink;   // opaque
        std::vector<QPointF> blank; // transparent
    };
    const Case cases[] {
        { "info.circle", 10.5, { { 0.5, 0.62 }, { 0.5, 0.3 }, { 0.08, 0.5 } }, { { 0.3, 0.6 }, { 0.7, 0.6 } } },
        // A disc with the cross cut out of it.
        { "xmark.circle.fill", 11, { { 0.5, 0.12 }, { 0.12, 0.5 }, { 0.5, 0.3 } }, { { 0.5, 0.5 }, { 0.65, 0.65 } } },
        { "xmark.circle", 12, { { 0.5, 0.5 }, { 0.08, 0.5 } }, { { 0.5, 0.25 }, { 0.75, 0.5 } } },
        { "xmark", 8.5, { { 0.5, 0.5 }, { 0.2, 0.2 } }, { { 0.5, 0.15 }, { 0.15, 0.5 } } },
    };
    for (const Case& c : cases) {
        for (double ratio : { 1.0, 2.0 }) {
            SCOPED_TRACE(std::string(c.symbol) + " at " + std::to_string(ratio) + "x");
            // An empty path would mean that the kit has no drawing of its own for the symbol.
            ASSERT_FALSE(Symbols::drawnPath(c.symbol).isEmpty());
            const QImage glyph = Symbols::pixmap(c.symbol, Qt::black, c.size, ratio).toImage();
            // Measured in device pixels, so the same fractions serve both ratios: in a picture 24
            // wide, (0.08, 0.5) is pixel (1, 12).
            const double side = glyph.width();
            auto alpha = [&](QPointF at) {
                return qAlpha(glyph.pixel(std::min(int(at.x() * side), glyph.width() - 1), std::min(int(at.y() * side), glyph.height() - 1)));
            };
            // The two limits leave a gap: a smudged pixel with an alpha from 60 to 110 passes
            // neither as ink nor as blank.
            for (QPointF at : c.ink)
                EXPECT_GT(alpha(at), 110) << at.x() << "," << at.y();
            for (QPointF at : c.blank)
                EXPECT_LT(alpha(at), 60) << at.x() << "," << at.y();
        }
    }
}

} // namespace
} // namespace tarnel
