/*
 * Checks how a rig is loaded, measured and drawn. A manifest and one sheet per clip go through
 * TarnelRigClips::load, which yields all the clips or nothing; frames, alpha maps and top insets
 * are then read back from the result. The TinyRig tests use 8-pixel cells written to a temporary
 * folder, so that expected numbers can be worked out by hand and files can be spoiled freely. The
 * TarnelRigArt tests use the compiled-in sheets instead, which have to be registered through
 * TarnelRigClips::shared() before anything reads them from the ":" path.
 */
#include "ui/mascot/TarnelRigArt.h"
#include "ui/mascot/TarnelFrameTrack.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSprite.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

QString partsDir()
{
    // The macro has to be a string literal, since it is joined to the rest of the path at compile
    // time.
    return QStringLiteral(TARNEL_FIXTURES "/../../resources/mascot/parts");
}

// A failed ASSERT leaves this helper but not its caller, and it needs a void return type. Called
// from SetUp, the failure still keeps the test body from running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A sheet of `columns` × `rows` cells of `cell` pixels; cell i holds a filled square or nothing.
QImage tinySheet(int columns, int rows, int cell, bool opaque)
{
    // A new QImage holds uninitialised pixels, so it is cleared even when nothing is drawn on it.
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    if (opaque) {
        // The painter lives in this block so that it has finished with the sheet before the sheet
        // is returned.
        QPainter painter(&sheet);
        // With 2 columns of 8-pixel cells, cell 3 is column 1, row 1: its 4 × 4 square starts at x
        // = 8 + 2 = 10 and y = 8 + 4 = 12, so it fills the middle half of the width and the lower
        // half of the height.
        for (int i = 0; i < columns * rows; ++i)
            painter.fillRect(QRect((i % columns) * cell + cell / 4, (i / columns) * cell + cell / 2, cell / 2, cell / 2),
                Qt::black);
    }
    return sheet;
}

// The two clips differ on purpose: idle fills its 2 × 2 sheet, while walk leaves the last cell
// unused. The outer frameSize of 4 differs from the clips' 8, so mixing them up would show, and
// "extra" is a key the decoder has to put up with.
const QByteArray TinyManifest = R"({
  "frameSize": 4, "walkCycleDistancePoints": 30, "climbCycleDistancePoints": 20.5,
  "clips": [
    { "name": "idle", "frames": 4, "columns": 2, "frameSize": 8, "loop": true, "extra": 1 },
    { "name": "walk", "frames": 3, "columns": 2, "frameSize": 8, "loop": false }
  ]
})";

// Each test gets a fresh folder holding a rig that loads, so a test may move, overwrite or delete
// its files without disturbing the others.
class TinyRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.filePath("TarnelRig.json"), TinyManifest);
        ASSERT_TRUE(tinySheet(2, 2, 8, true).save(dir.filePath("TarnelClip-idle.png")));
        ASSERT_TRUE(tinySheet(2, 2, 8, false).save(dir.filePath("TarnelClip-walk.png")));
    }
    QTemporaryDir dir;
};

TEST_F(TinyRig, LoadsTwoClipsCutLeftToRightThenDown)
{
    auto rig = TarnelRigClips::load(dir.path());
    ASSERT_TRUE(rig);
    // Both distances have exact binary values, so they can be compared without a tolerance.
    EXPECT_EQ(rig->manifest().walkCycleDistancePoints, 30);
    EXPECT_EQ(rig->manifest().climbCycleDistancePoints, 20.5);
    EXPECT_EQ(rig->frameCount("idle"), 4);
    EXPECT_EQ(rig->frameCount("walk"), 3);
    // An unknown clip counts as having no frames; it is not an error.
    EXPECT_EQ(rig->frameCount("nap"), 0);
    ASSERT_TRUE(rig->image("idle", 3));
    // Cells are cut by the clip's own frameSize of 8, not the outer 4.
    EXPECT_EQ(rig->image("idle", 3)->size(), QSize(8, 8));
    // Valid indices run from 0 to frameCount - 1, here 0 to 3; one step outside at either end
    // gives no image.
    EXPECT_FALSE(rig->image("idle", -1));
    EXPECT_FALSE(rig->image("idle", 4));
    EXPECT_FALSE(rig->image("nap", 0));
}

TEST_F(TinyRig, AlphaMapsAndTopInset)
{
    auto rig = TarnelRigClips::load(dir.path());
    ASSERT_TRUE(rig);
    // The square fills the lower half of each cell: rows 38 … 75 opaque at the middle column.
    const auto& map = rig->alphaMap(*rig->image("idle", 0));
    // The map has one byte per point of the 76-point sprite whatever the cell size, indexed row *
    // 76 + column. An 8-pixel cell is stretched 9.5 times, so the square's top at pixel 4 lands on
    // row 38: row 10 is clear and row 60 is covered.
    ASSERT_EQ(map.size(), 76u * 76u);
    EXPECT_EQ(map[10 * 76 + 38], 0);
    EXPECT_GT(map[60 * 76 + 38], 60);
    EXPECT_EQ(&rig->alphaMap(*rig->image("idle", 0)), &map); // computed once
    EXPECT_NEAR(rig->topInset("idle"), 38, 3); // smoothing bleeds a row or two upwards
    // Fully transparent frames: an all-zero map, and the inset falls back to 8.
    const auto& clear = rig->alphaMap(*rig->image("walk", 1));
    EXPECT_TRUE(std::all_of(clear.begin(), clear.end(), [](uint8_t a) { return a == 0; }));
    EXPECT_EQ(rig->topInset("walk"), 8.0);
    EXPECT_EQ(rig->topInset("missing"), 8.0);
}

TEST_F(TinyRig, FoundInTheTarnelSubfolder)
{
    // The files are moved, not copied, so nothing is left at the top level and load can succeed
    // just through the subfolder.
    QDir(dir.path()).mkdir("Tarnel");
    for (const char* name : { "TarnelRig.json", "TarnelClip-idle.png", "TarnelClip-walk.png" })
        ASSERT_TRUE(QFile::rename(dir.filePath(name), dir.filePath(QStringLiteral("Tarnel/") + name)));
    EXPECT_TRUE(TarnelRigClips::load(dir.path()));
}

TEST_F(TinyRig, OneBadClipMeansNoRig)
{
    // A sheet one column short of columns × frameSize.
    ASSERT_TRUE(tinySheet(1, 2, 8, true).save(dir.filePath("TarnelClip-idle.png")));
    // This sheet is 8 × 16 pixels where the manifest calls for 16 × 16. The walk sheet is still
    // good, yet the whole rig is refused.
    EXPECT_FALSE(TarnelRigClips::load(dir.path()));
    // The good sheet goes back first, so that the next refusal can come from nothing but the
    // missing walk sheet.
    ASSERT_TRUE(tinySheet(2, 2, 8, true).save(dir.filePath("TarnelClip-idle.png")));
    QFile::remove(dir.filePath("TarnelClip-walk.png"));
    EXPECT_FALSE(TarnelRigClips::load(dir.path()));
    // Here even the manifest is missing.
    QTemporaryDir empty;
    EXPECT_FALSE(TarnelRigClips::load(empty.path()));
}

TEST(TarnelRigManifest, StrictDecode)
{
    // The placeholders are replaced by raw JSON text, so a case can put in a quoted string, a
    // fraction or null as easily as a number.
    const QByteArray clip = R"({"name":"idle","frames":%F,"columns":%C,"frameSize":%S,"loop":%L})";
    auto manifest = [&](QByteArray frames, QByteArray columns, QByteArray size, QByteArray loop) {
        // QByteArray::replace changes the array in place, hence the copy of the template.
        QByteArray c = clip;
        c.replace("%F", frames).replace("%C", columns).replace("%S", size).replace("%L", loop);
        return R"({"frameSize":76,"walkCycleDistancePoints":40,"climbCycleDistancePoints":30,"clips":[)" + c + "]}";
    };
    struct Case {
        const char* what;
        QByteArray json;
        bool decodes;
    };
    // A clip without frames may have zero columns and a zero cell, as there is nothing to cut.
    // With 4 frames either zero is refused. Whole numbers may be written as 4.0, but 4.5 is
    // refused, not rounded.
    const Case cases[] = {
        { "well formed", manifest("4", "2", "152", "true"), true },
        { "no frames, no columns", manifest("0", "0", "0", "false"), true },
        { "integral double", manifest("4.0", "2", "152", "true"), true },
        { "fractional frames", manifest("4.5", "2", "152", "true"), false },
        { "frames as text", manifest("\"4\"", "2", "152", "true"), false },
        { "loop as number", manifest("4", "2", "152", "1"), false },
        { "loop null", manifest("4", "2", "152", "null"), false },
        { "negative frames", manifest("-1", "2", "152", "true"), false },
        { "zero columns", manifest("4", "0", "152", "true"), false },
        { "negative columns", manifest("4", "-2", "152", "true"), false },
        { "zero cell", manifest("4", "2", "0", "true"), false },
        { "missing loop", R"({"frameSize":76,"walkCycleDistancePoints":40,"climbCycleDistancePoints":30,
            "clips":[{"name":"idle","frames":1,"columns":1,"frameSize":76}]})", false },
        { "missing climb distance", R"({"frameSize":76,"walkCycleDistancePoints":40,"clips":[]})", false },
        { "clips not a list", R"({"frameSize":76,"walkCycleDistancePoints":40,"climbCycleDistancePoints":3,"clips":{}})", false },
        { "not JSON", "{frameSize", false },
        { "a list", "[]", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TarnelRigClips::decodeManifest(c.json).has_value(), c.decodes) << c.what;
}

TEST(TarnelFrameTrack, UniformAppendAndContinuation)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("TarnelRig.json"), TinyManifest);
    ASSERT_TRUE(tinySheet(2, 2, 8, true).save(dir.filePath("TarnelClip-idle.png")));
    ASSERT_TRUE(tinySheet(2, 2, 8, true).save(dir.filePath("TarnelClip-walk.png")));
    auto rig = TarnelRigClips::load(dir.path());
    ASSERT_TRUE(rig);

    TarnelFrameTrack track;
    // Three frames spread evenly over 0.3 s start at 0, 0.1 and 0.2.
    track.uniform("walk", 3, 0.3);
    ASSERT_EQ(track.times.size(), 3u);
    EXPECT_DOUBLE_EQ(track.times[2], 0.2);
    track.appendKey({ "walk", 2 }, 0.5); // the same key again is not appended
    track.appendKey({ "idle", 0 }, 0.6);
    // Three walk keys and the idle one; the repeated walk key added nothing.
    EXPECT_EQ(track.keys.size(), 4u);
    // Before the first key there is nothing to carry on from.
    EXPECT_FALSE(track.continuation(-0.1, *rig));
    // At 0.25 s the key from 0.2 s, walk frame 2, is still showing, as idle starts at 0.6. Index 2
    // of the clip's 3 frames gives the phase 2/3.
    const auto phase = track.continuation(0.25, *rig);
    ASSERT_TRUE(phase);
    EXPECT_EQ(phase->clip, "walk");
    EXPECT_DOUBLE_EQ(phase->phase, 2.0 / 3.0);
    EXPECT_FALSE(track.continuation(0.7, *rig));
}

// The committed sheets are the generator's output: rendering the parts again gives the same
// pictures, so every frame is reproducible. With TARNEL_WRITE_RIG=folder the sheets and the
// manifest are written there instead (resources/mascot when the artwork changes).
TEST(TarnelRigArt, CommittedSheetsAreTheGeneratorsOutput)
{
    // The comparison below still runs after writing, and it reads the sheets built into this
    // program. Changed artwork therefore keeps differing until it has been built in.
    if (const QByteArray out = qgetenv("TARNEL_WRITE_RIG"); !out.isEmpty()) {
        ASSERT_TRUE(test::writeTarnelRig(partsDir(), QString::fromLocal8Bit(out)));
    }

    const TarnelRigClips* rig = TarnelRigClips::shared();
    ASSERT_TRUE(rig) << "the compiled-in rig does not load";
    EXPECT_NEAR(rig->manifest().walkCycleDistancePoints, test::tarnelWalkCycleDistance(), 0.01);
    EXPECT_NEAR(rig->manifest().climbCycleDistancePoints, test::tarnelClimbCycleDistance(), 0.01);
    for (const test::TarnelArtClip& clip : test::tarnelArtClips()) {
        const std::string name = clip.name.toStdString();
        ASSERT_EQ(rig->frameCount(name), static_cast<int>(clip.poses.size())) << name;
        const QImage sheet = test::renderTarnelSheet(clip, partsDir(), test::tarnelArtColumns(clip));
        const QImage committed = QImage(QStringLiteral(":/Tarnel/TarnelClip-%1.png").arg(clip.name))
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The loops below use the same x and y for both pictures, so the sizes must agree first. A
        // sheet that failed to load has size 0 × 0 and stops here.
        ASSERT_EQ(committed.size(), sheet.size()) << name;
        int differing = 0;
        for (int y = 0; y < sheet.height(); ++y) {
            for (int x = 0; x < sheet.width(); ++x) {
                const QRgb a = sheet.pixel(x, y), b = committed.pixel(x, y);
                // A difference of up to 8 of 255 in alpha or red is let through, which leaves room
                // for small rounding differences at soft edges.
                if (std::abs(qAlpha(a) - qAlpha(b)) > 8 || std::abs(qRed(a) - qRed(b)) > 8)
                    ++differing;
            }
        }
        // Fewer than one pixel in 200 may differ: for a single 152 × 152 cell, 23104 / 200 gives
        // 115, so 114 still pass.
        EXPECT_LT(differing, sheet.width() * sheet.height() / 200) << name;
    }
}

TEST(TarnelRigArt, EveryClipTheMascotAsksForIsDrawn)
{
    const TarnelRigClips* rig = TarnelRigClips::shared();
    ASSERT_TRUE(rig);
    for (const char* clip : { "idle", "walk", "climb", "walkIn", "climbIn", "slideStart", "slide", "slideLand",
             "repairEnter", "repairStroke", "hammerEnter", "hammerStroke", "glanceUp", "glanceDown", "lookAround",
             "blink", "scan", "wave", "startle", "alarm", "napDown", "nap", "napWake", "fall", "land", "dangle",
             "dangleLift" }) {
        EXPECT_GT(rig->frameCount(clip), 0) << clip;
        // A missing clip reports the fallback inset of 8 and would pass the check below, so just
        // clips with frames are measured.
        if (rig->frameCount(clip) > 0) {
            EXPECT_LT(rig->topInset(clip), 30) << clip; // the head is drawn near the top
        }
    }
    // The rest frame stands on the feet point: opaque just above row 70, clear below the soles.
    const auto& idle = rig->alphaMap(*rig->image("idle", 0));
    EXPECT_GT(idle[68 * 76 + 38], 60);
    EXPECT_EQ(idle[74 * 76 + 38], 0);
    EXPECT_EQ(idle[0], 0);
}

// On a screen of pixel ratio 1 the frames are kept at the size they are drawn at: each is
// what drawing the full frame at that ratio gives, and every map read from it is the same.
TEST(TarnelRigArt, FramesKeptForRatioOneDrawAndMeasureAlike)
{
    ASSERT_TRUE(TarnelRigClips::shared()); // registers the compiled-in sheets
    // The path ":" is the resource root; the sheets lie in its Tarnel folder and are found by the
    // subfolder rule tested above.
    const auto full = TarnelRigClips::load(QStringLiteral(":"), 2);
    const auto half = TarnelRigClips::load(QStringLiteral(":"), 1);
    ASSERT_TRUE(full && half);
    int frames = 0;
    for (const auto& clip : full->manifest().clips) {
        // Equal counts make every index of the full rig valid in the half one too, before the
        // images are dereferenced.
        ASSERT_EQ(half->frameCount(clip.name), full->frameCount(clip.name)) << clip.name;
        for (int i = 0; i < full->frameCount(clip.name); ++i, ++frames) {
            const QImage& big = *full->image(clip.name, i);
            const QImage& small = *half->image(clip.name, i);
            ASSERT_EQ(big.size(), QSize(152, 152));
            ASSERT_EQ(small.size(), QSize(76, 76));
            EXPECT_EQ(small, big.scaled(76, 76, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) << clip.name << i;
            EXPECT_EQ(half->alphaMap(small), full->alphaMap(big)) << clip.name << i;
            EXPECT_EQ(half->visibleBounds(small), full->visibleBounds(big)) << clip.name << i;
        }
        EXPECT_EQ(half->topInset(clip.name), full->topInset(clip.name)) << clip.name;
    }
    // Without this, a manifest with no clips would pass, since the loops would compare nothing.
    EXPECT_GT(frames, 50);
    // Above ratio 1 (1.25 or 2 alike) the cells are kept whole.
    EXPECT_EQ(TarnelRigClips::load(QStringLiteral(":"), 1.25)->image("idle", 0)->size(), QSize(152, 152));
}

// The settings card's still draws the rest frame: at once when the rig is in, else as soon as
// the worker has decoded it.
TEST(TarnelRigArt, StillShowsTheRestFrame)
{
    TarnelSprite still;
    still.setFixedSize(64, 64);
    still.show();
    // Looks at one point on the middle line in the lower part of the 64-point still, where any
    // alpha means that the figure is drawn.
    const auto bodyDrawn = [&still] {
        const QImage picture = still.grab().toImage();
        return qAlpha(picture.pixel(32, 52)) > 0;
    };
    // A still that never draws fails after 30 seconds instead of hanging the run.
    QDeadlineTimer deadline(30000);
    while (!bodyDrawn() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(bodyDrawn());
}

} // namespace
} // namespace tarnel
