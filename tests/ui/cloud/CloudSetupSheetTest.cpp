/*
 * Exercises the sheet where client IDs and secrets are typed, first over hand-made sources and
 * then over the real keyring. A hand-made source carries the redirect address and sometimes a
 * callback that catches what would be saved, while the test calls setStored itself to play the
 * part of the finished read. Until that call the fields stay disabled and finish saves nothing, so
 * the order of setStored and finish matters. The keyring test takes its source from CloudDrives
 * instead, and there reads and writes end later, so it pumps events until a field is enabled or
 * the settings revision moves.
 */
#include "base/MainThread.h" // before any Qt header
#include "cloud/CloudDrives.h"
#include "storage/StorageModel.h"
#include "support/KeyringSession.h"
#include "support/TempDir.h"
#include "ui/cloud/CloudSetupSheet.h"
#include "ui/kit/TextScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

using namespace tarnel;

namespace {

// Turns both the Qt event loop and the main RunLoop, since the awaited work may arrive through
// either. The condition is tested before the first turn and once more after the loop, so a result
// that comes in the last pass still counts. After 20 seconds it gives up and returns false.
bool pumpSheetUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        RunLoop::main().runPending();
    }
    return done();
}

} // namespace

TEST(CloudSetupSheet, ShowsSecretFieldsOnlyWhereNeededAndMasksThem)
{
    CloudSetupSheet sheet(CloudSetupSheet::Source { "http://127.0.0.1:53682/tarnel-oauth", {}, {} });
    for (CloudService service : AllCloudServices) {
        SCOPED_TRACE(rawValue(service));
        // A service that needs no secret has no field at all, so callers must expect a null
        // pointer here.
        EXPECT_EQ(sheet.secretField(service) != nullptr, needsClientSecret(service));
        if (QLineEdit* secret = sheet.secretField(service)) {
            EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
        }
        // Nothing can be typed before what is stored has been read.
        EXPECT_FALSE(sheet.idField(service)->isEnabled());
    }
    // Both sides grow with the text scale: 560 and 620 times 1.3 give 728 and 806.
    EXPECT_EQ(CloudSetupSheet::sheetSize(1.0), QSize(560, 620));
    EXPECT_EQ(CloudSetupSheet::sheetSize(1.3), QSize(728, 806));
    EXPECT_EQ(sheet.size(), CloudSetupSheet::sheetSize(TextScale::shared().value()));
}

TEST(CloudSetupSheet, CopyLeavesOnlyTheRedirectURI)
{
    CloudSetupSheet sheet(CloudSetupSheet::Source { "http://127.0.0.1:53682/tarnel-oauth", {}, {} });
    sheet.copyRedirectURI();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1:53682/tarnel-oauth"));
    EXPECT_FALSE(data->hasHtml());
}

TEST(CloudSetupSheet, DoneBeforeTheStoredValuesArriveErasesNothing)
{
    bool saved = false;
    CloudSetupSheet sheet(CloudSetupSheet::Source { "uri", {}, [&](CloudSetupSheet::Credentials) { saved = true; } });
    sheet.finish();
    EXPECT_FALSE(saved);
    // An empty result without an error still counts as a finished read, and from here on finish
    // saves even when the fields are blank.
    sheet.setStored({}, std::nullopt);
    sheet.finish();
    EXPECT_TRUE(saved);
}

TEST(CloudSetupSheet, AfterAReadThatFailedDoneErasesNothingItCouldNotRead)
{
    std::optional<CloudSetupSheet::Credentials> saved;
    CloudSetupSheet sheet(
        CloudSetupSheet::Source { "uri", {}, [&](CloudSetupSheet::Credentials typed) { saved = typed; } });
    sheet.setStored({}, "Tarnel keeps cloud sign-ins in your keyring, and the keyring didn't open.");
    sheet.idField(CloudService::box)->setText(QStringLiteral("new-id"));
    sheet.finish();
    ASSERT_TRUE(saved);
    // Only what was typed is written; the blank services are not erased.
    EXPECT_EQ(*saved, (CloudSetupSheet::Credentials { { CloudService::box, { "new-id", "" } } }));
}

// The sheet over the real keyring: what Done writes is what the next opening shows.
TEST(CloudSetupSheetKeyring, DoneWritesTheKeyringAndReopeningShowsIt)
{
    // Without a running keyring session there is nothing to test against, so the test is skipped,
    // not failed.
    auto& keyring = test::KeyringSession::shared();
    if (!keyring.running())
        GTEST_SKIP() << keyring.skipReason();
    test::TempDir dir;
    StorageModel::Options options;
    options.home = dir.path().string();
    StorageModel storage(options, StorageModel::Services {});
    CloudDrives drives(storage, nullptr, CloudDrives::Services {});

    auto* first = new CloudSetupSheet(CloudSetupSheet::sourceOf(drives));
    first->show();
    ASSERT_TRUE(pumpSheetUntil([&] { return first->idField(CloudService::dropbox)->isEnabled(); }));
    // The space and line break around the ID are there to be trimmed, as happens with pasted text;
    // the second sheet must show "drop-id". In the box secret below, the inner space survives and
    // the trailing one goes.
    first->idField(CloudService::dropbox)->setText(QStringLiteral(" drop-id\n"));
    first->idField(CloudService::googleDrive)->setText(QStringLiteral("google-id"));
    first->idField(CloudService::box)->setText(QStringLiteral("box-id"));
    first->secretField(CloudService::box)->setText(QStringLiteral("box secret "));
    // Read before the click, so that the write can be recognised by the revision going up by
    // exactly one.
    const int64_t revision = drives.cloudSettingsRevision();
    first->doneButton()->click();
    // The sheet closes at once, while the keyring write is still waited for below.
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(pumpSheetUntil([&] { return drives.cloudSettingsRevision() == revision + 1; }));
    delete first;

    CloudSetupSheet second(CloudSetupSheet::sourceOf(drives));
    second.show();
    ASSERT_TRUE(pumpSheetUntil([&] { return second.idField(CloudService::dropbox)->isEnabled(); }));
    EXPECT_EQ(second.idField(CloudService::dropbox)->text(), QStringLiteral("drop-id"));
    EXPECT_EQ(second.idField(CloudService::googleDrive)->text(), QStringLiteral("google-id"));
    EXPECT_EQ(second.secretField(CloudService::googleDrive)->text(), QString());
    EXPECT_EQ(second.secretField(CloudService::box)->text(), QStringLiteral("box secret"));
    EXPECT_EQ(second.idField(CloudService::oneDrive)->text(), QString());

    // Clearing an ID deletes that service's item, its secret with it.
    second.idField(CloudService::box)->setText(QStringLiteral("   "));
    // Three spaces trim to nothing, so this save counts as clearing the ID.
    second.finish();
    ASSERT_TRUE(pumpSheetUntil([&] { return drives.cloudSettingsRevision() == revision + 2; }));
    EXPECT_FALSE(CloudStore::keyring().load("credentials:box"));
    EXPECT_TRUE(CloudStore::keyring().load("credentials:dropbox"));
    EXPECT_FALSE(drives.cloudMessage());
}
