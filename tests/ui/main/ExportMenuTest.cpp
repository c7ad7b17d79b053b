/*
 * Checks what the export menu produces: share card and dashboard images, CSV files, the text
 * summary, and the toast or error that reports the result. The fixture points HOME and
 * XDG_CONFIG_HOME into a temporary folder before a test makes its menu, so saves to Downloads land
 * there, and it puts both variables back at the end. Where a test needs to, it swaps the save
 * question or the renderers for functions of its own, and then compares files, clipboard and
 * model. The last test works on file names alone, without a menu.
 */
#include "support/OverviewSample.h"

#include "support/TempDir.h"
#include "ui/main/ExportMenu.h"
#include "ui/main/ExportText.h"
#include "ui/main/ShareCard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

using namespace tarnel::sample;

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, the same as an empty file, so a comparison with expected content fails instead of
// throwing.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A world with a sample in it and a Downloads folder of its own HOME.
class ExportMenuTest : public ::testing::Test {
protected:
    TempDir home;
    // Members are initialised before the constructor body runs, so these two hold the outer values
    // and not the temporary ones. The folder is declared first and is therefore destroyed last,
    // after the world.
    QByteArray savedHome = qgetenv("HOME");
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    OverviewWorld world;
    std::vector<QString> revealed;

    ExportMenuTest()
    {
        // Has to happen before menu() is called, as the tests expect the default folder to be the
        // Downloads under this HOME.
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / ".config").string()));
        std::filesystem::create_directories(home / "Downloads");
        Snapshot snapshot = sampleSnapshot(8, true);
        snapshot.cpu.chip = "Apple M3 Pro";
        snapshot.processCount = 1234;
        feed(*world.model, snapshot);
    }
    ~ExportMenuTest() override
    {
        qputenv("HOME", savedHome);
        // qgetenv gives a null array for a variable that is not set. Such a variable is removed
        // again, because putting back an empty value would leave it set.
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    std::unique_ptr<ExportMenu> menu()
    {
        auto m = std::make_unique<ExportMenu>(*world.model, *world.preferences);
        // Records the path in place of the menu's own reveal action, so a test can check which
        // files were revealed. The function holds a pointer to the fixture, so the menu must not
        // outlive it. The tests keep the menu in a local variable.
        m->setReveal([this](const QString& path) { revealed.push_back(path); });
        return m;
    }
};

TEST_F(ExportMenuTest, TheMenuHasThreeHeadedSectionsInOrder)
{
    auto m = menu();
    QStringList texts;
    for (QAction* action : m->menu()->actions())
        texts << action->text();
    // The headings are actions with a text too, so they appear in the list beside the commands:
    // "Share Card, 1200 × 630", "Dashboard" and "Data". An added, removed or moved entry fails the
    // comparison.
    EXPECT_EQ(texts,
        (QStringList { "Share Card, 1200 \u00d7 630", "Save to Downloads", "Copy", "Save Dark Version", "Save Light Version",
            "Dashboard", "Copy Dashboard", "Data", "Copy Summary", "Export Apps as CSV\u2026",
            "Export Processes as CSV\u2026" }));
    EXPECT_EQ(m->toolTip(), QStringLiteral("Share or export"));
}

TEST_F(ExportMenuTest, ImagesHaveTheirPixelSizesAndFollowTheScheme)
{
    const QImage dark = renderShareCard(*world.model, Appearance::dark);
    const QImage light = renderShareCard(*world.model, Appearance::light);
    ASSERT_FALSE(dark.isNull());
    EXPECT_EQ(dark.size(), QSize(1200, 630));
    EXPECT_EQ(light.size(), QSize(1200, 630));
    // The far corner is the window background in either scheme.
    EXPECT_LT(dark.pixelColor(1195, 625).lightness(), 80);
    // Lightness runs from 0 to 255. The wide gap between the limits, 80 for dark and 200 for
    // light, lets the background shades shift a little without failing the test.
    EXPECT_GT(light.pixelColor(1195, 625).lightness(), 200);
    const QImage dashboard = renderDashboard(*world.model, *world.preferences, Appearance::light);
    ASSERT_FALSE(dashboard.isNull());
    EXPECT_EQ(dashboard.width(), 2200);
    // Unlike the width, the height is not fixed here. It only has to exceed a lower bound.
    EXPECT_GT(dashboard.height(), 400);
}

TEST_F(ExportMenuTest, ShareCardFiguresTakeTheFourLargestAppsThatAreNotTheSystem)
{
    // This is a copy, so the extreme values set below do not reach the model.
    Snapshot snapshot = world.model->snapshot();
    const ShareCardFigures figures = shareCardFigures(snapshot, "ThinkPad X1");
    ASSERT_EQ(figures.shownApps.size(), 4u);
    EXPECT_EQ(figures.shownApps[0].identity.id, "code");
    // The chip was set in the fixture with one more word in front, which the model line drops.
    EXPECT_EQ(figures.modelLine, QStringLiteral("ThinkPad X1 \u00b7 M3 Pro"));
    EXPECT_NEAR(figures.cpuPercent, 43, 1e-9);
    snapshot.memory.cached = 30ull << 30; // used + cached above the total
    // Cached memory of 30 GiB on top of what is used exceeds the total, so the free amount must
    // stop at 0 and not wrap around to a huge number.
    EXPECT_EQ(shareCardFigures(snapshot, "x").free, 0u);
    snapshot.cpu.user = 2;
    // A user value of 2 would push the figure past full load, so this shows the cap at 100.
    EXPECT_DOUBLE_EQ(shareCardFigures(snapshot, "x").cpuPercent, 100);
}

TEST_F(ExportMenuTest, SavingTheCardGoesToDownloadsWithoutReplacingAnEarlierOne)
{
    auto m = menu();
    std::filesystem::remove_all(home / "Downloads"); // made when missing
    const auto first = m->saveShareCard(Appearance::dark);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith(QString::fromStdString((home / "Downloads").string())));
    EXPECT_TRUE(first->endsWith(QStringLiteral(".png")));
    QImage saved(*first);
    EXPECT_EQ(saved.size(), QSize(1200, 630));
    EXPECT_EQ(world.model->toast(), std::optional<std::string>("Saved to Downloads"));
    EXPECT_EQ(revealed, std::vector<QString> { *first });
    // File names carry the time to the minute, so two saves in a row will usually ask for the same
    // name. The second must take another one and leave the first file in place.
    const auto second = m->saveShareCard(Appearance::light);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(QFile::exists(*first));
    EXPECT_FALSE(world.model->errorMessage());
}

// A save never writes through a link in ~/Downloads: a CSV the user chose to
// replace replaces the link itself, and a name a dangling link holds is not free.
TEST_F(ExportMenuTest, SavesNeverWriteThroughALink)
{
    auto m = menu();
    const auto downloads = home / "Downloads";
    std::filesystem::create_directories(downloads);
    const auto victim = home.write("victim", "keep");
    std::filesystem::create_symlink(victim, downloads / "Tarnel Apps.csv");
    // The target is a link to victim. Opening it for writing would follow the link and overwrite
    // "keep", so the checks want victim unchanged and an ordinary file where the link was.
    ASSERT_TRUE(m->saveCSV("a,b\n", QString::fromStdString((downloads / "Tarnel Apps.csv").string())));
    EXPECT_EQ(fileText(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(downloads / "Tarnel Apps.csv"));
    EXPECT_EQ(fileText(downloads / "Tarnel Apps.csv"), "a,b\n");

    const QString folder = QString::fromStdString(downloads.string());
    // The link's target does not exist, so a test that follows links would call the name free. The
    // name must count as taken, and numbering goes on with 2.
    std::filesystem::create_symlink(home / "planted.png", downloads / "Tarnel 1.png");
    EXPECT_EQ(freeFileName(folder, "Tarnel 1.png"), "Tarnel 1 2.png");
    std::filesystem::create_directory(downloads / "Tarnel 1 2.png");
    EXPECT_EQ(freeFileName(folder, "Tarnel 1.png"), "Tarnel 1 3.png") << "a folder takes a name too";
    EXPECT_FALSE(std::filesystem::exists(home / "planted.png"));
}

TEST_F(ExportMenuTest, FailuresReachTheAlertUnderTheirOwnTitle)
{
    auto m = menu();
    // A Downloads that cannot hold files: read-only, or (for a user whom modes do not stop) a file.
    const auto readOnly = home / "ReadOnly";
    std::filesystem::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    const auto notAFolder = home / "NotAFolder";
    std::ofstream(notAFolder) << "x";
    // A path below an ordinary file cannot be created by any user, so this case holds even for
    // root, for whom the read-only folder is left out.
    std::vector<std::filesystem::path> folders { notAFolder };
    if (::geteuid() != 0)
        folders.push_back(readOnly);
    for (const auto& folder : folders) {
        // Clears the error of the previous step, so that the title and message checked next must
        // come from this save.
        world.model->dismissError();
        m->setFolder(QString::fromStdString(folder.string()));
        EXPECT_FALSE(m->saveShareCard(Appearance::light)) << folder;
        EXPECT_EQ(world.model->errorTitle(), ExportMenu::SaveErrorTitle);
        ASSERT_TRUE(world.model->errorMessage());
        // rfind with position 0 tries a match at the very start only, so this is a prefix check.
        // The reason after the colon differs between the two folders and is left open.
        EXPECT_EQ(world.model->errorMessage()->rfind("Couldn't save the image: ", 0), 0u) << *world.model->errorMessage();
        world.model->dismissError();
        EXPECT_FALSE(m->saveCSV("a\n", QString::fromStdString((folder / "x.csv").string())));
        EXPECT_EQ(world.model->errorTitle(), ExportMenu::SaveErrorTitle);
        EXPECT_EQ(world.model->errorMessage()->rfind("Couldn't save the file: ", 0), 0u);
    }
    ::chmod(readOnly.c_str(), 0755);
    EXPECT_TRUE(revealed.empty());

    // An image that cannot be drawn is said, not silently dropped.
    world.model->dismissError();
    m->setFolder({});
    // Both renderers now return a null image, one for the card and one for the dashboard. The
    // failed save and the failed copy must each report under their own title, and Downloads must
    // still be empty at the end.
    m->setRenderers([](Appearance) { return QImage(); }, [](Appearance) { return QImage(); });
    EXPECT_FALSE(m->saveShareCard(Appearance::dark));
    EXPECT_EQ(world.model->errorTitle(), ExportMenu::SaveErrorTitle);
    EXPECT_EQ(world.model->errorMessage(), std::optional<std::string>("Couldn't save the image: the share card could not be drawn."));
    world.model->dismissError();
    m->copyDashboard();
    EXPECT_EQ(world.model->errorTitle(), ExportMenu::CopyErrorTitle);
    EXPECT_TRUE(std::filesystem::is_empty(home / "Downloads"));
}

TEST_F(ExportMenuTest, CsvExportWritesWhatTheBuilderGivesAndACancelWritesNothing)
{
    auto m = menu();
    QString suggested;
    const auto target = home / "Downloads" / "apps.csv";
    // Stands in for the save dialog: it receives the suggested path and returns the chosen one.
    // The answer differs from the suggestion, so the file and the toast show that the answer is
    // what counts.
    m->setSaveQuestion([&](const QString& path) {
        suggested = path;
        return QString::fromStdString(target.string());
    });
    m->exportCSV(appsCSV, QStringLiteral("Apps"));
    EXPECT_TRUE(suggested.startsWith(QString::fromStdString((home / "Downloads" / "Tarnel Apps ").string())));
    EXPECT_EQ(fileText(target), appsCSV(world.model->snapshot()));
    EXPECT_EQ(world.model->toast(), std::optional<std::string>("Saved apps.csv"));

    // The toast of the first export is cleared, or the check after the cancel would see the old
    // one.
    world.model->setToast(std::nullopt);
    m->setSaveQuestion([](const QString&) { return QString(); });
    m->exportCSV(processesCSV, QStringLiteral("Processes"));
    EXPECT_FALSE(world.model->toast());
    // A default-constructed iterator marks the end, so this counts the entries. The one left is
    // apps.csv from the first export.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Downloads"), {}), 1);

    // Without a Downloads folder the question starts at home, not where the program was started.
    std::filesystem::remove_all(home / "Downloads");
    m->setSaveQuestion([&](const QString& path) {
        suggested = path;
        return QString();
    });
    m->exportCSV(appsCSV, QStringLiteral("Apps"));
    EXPECT_EQ(QFileInfo(suggested).absolutePath().toStdString(), home.path().string());

    m->copySummary();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), summaryText(*world.model, *world.preferences));
    EXPECT_EQ(world.model->toast(), std::optional<std::string>("Summary copied"));
}

// The save question itself: a name typed without an extension is saved as CSV, as the
// question's only file type says; it was written as "myapps", a file nothing opens as a table.
TEST_F(ExportMenuTest, ANameTypedWithoutAnExtensionIsSavedAsCsv)
{
    auto m = menu();
    m->setFolder(QString::fromStdString((home / "Downloads").string()));
    struct Case {
        const char* typed;
        const char* saved;
    };
    const Case cases[] = { { "myapps", "myapps.csv" }, { "table.csv", "table.csv" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // exportCSV does not return until the dialog is answered, so the answer has to come from a
        // timer started beforehand. It fires every 10 ms and does nothing until the dialog and its
        // name field can be found.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
                return;
            // Stopped before the dialog is accepted, so that one question gets one answer.
            answer.stop();
            name->setText(QString::fromUtf8(c.typed));
            // Called by name through the meta-object because QFileDialog::accept is protected.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        answer.start(10);
        m->exportCSV(appsCSV, QStringLiteral("Apps"));
        EXPECT_EQ(fileText(home / "Downloads" / c.saved), appsCSV(world.model->snapshot()));
        EXPECT_EQ(world.model->toast(), std::optional<std::string>(std::string("Saved ") + c.saved));
    }
    // The bare name must not exist beside myapps.csv.
    EXPECT_FALSE(std::filesystem::exists(home / "Downloads" / "myapps"));
}

TEST(ExportFileNames, SortByTheirDateInEveryLocale)
{
    const QDateTime moment(QDate(2026, 3, 7), QTime(14, 5));
    // These locales write dates in different orders and some use a 12-hour clock. The name must be
    // the same in each, with the year first and 24-hour time, so that sorting by name sorts by
    // date.
    for (const QLocale& locale : { QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::German, QLocale::Germany) }) {
        EXPECT_EQ(shareCardFileName(moment, locale), "Tarnel 2026-03-07 14.05.png") << locale.name().toStdString();
        EXPECT_EQ(csvFileName(QStringLiteral("Apps"), moment, locale), "Tarnel Apps 2026-03-07 14.05.csv")
            << locale.name().toStdString();
    }
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    EXPECT_EQ(freeFileName(folder, "Tarnel 1.png"), "Tarnel 1.png");
    dir.write("Tarnel 1.png", "x");
    dir.write("Tarnel 1 2.png", "x");
    // The plain name and number 2 are both taken, so the search moves on to 3.
    EXPECT_EQ(freeFileName(folder, "Tarnel 1.png"), "Tarnel 1 3.png");
}

} // namespace
} // namespace tarnel::test
