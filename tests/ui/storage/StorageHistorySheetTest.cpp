/*
 * Checks the history sheet's wording, its list of ignored items and its button for showing a
 * trashed item. The wording test passes hand-built records to static functions, while the other
 * two put a sheet on the fixture's recording model and read its rows. The last test also runs a
 * private D-Bus daemon and a scripted file manager as child processes, so it swaps the session bus
 * address, pumps the event loop while waiting for them, and afterwards puts the address back and
 * stops both.
 */
#include "ui/storage/StorageHistorySheet.h"

#include "app/DesktopOpeners.h"
#include "support/Spawn.h"
#include "ui/storage/StorageRemovalFixture.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPushButton>

#include <filesystem>
#include <fstream>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// An empty trash path marks an item that never reached the Trash. The size stays at 10 because the
// tests here look at paths alone.
StorageRemovalRecord record(std::string original, std::string trash)
{
    StorageRemovalRecord r;
    r.originalPath = std::move(original);
    r.trashPath = std::move(trash);
    r.bytes = 10;
    return r;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), {} };
}

} // namespace

TEST(StorageHistorySheet, TheHeaderAndEachRowSayWhereTheItemWent)
{
    const auto trashed = record("/home/me/a.iso", "/home/me/.local/share/Trash/files/a.iso");
    const auto deleted = record("/home/me/b.iso", "");
    // This record has an empty trash path just like b.iso. The path under /.tarnel-cloud/dropbox
    // is what turns "Deleted permanently" into "Removed at Dropbox".
    const auto cloud = record("/.tarnel-cloud/dropbox/acc/Photos/c.jpg", "");
    EXPECT_EQ(StorageHistorySheet::recordStatus(trashed), "");
    EXPECT_EQ(StorageHistorySheet::recordStatus(deleted), "Deleted permanently");
    EXPECT_EQ(StorageHistorySheet::recordStatus(cloud), "Removed at Dropbox");
    struct Case {
        const char* name;
        std::vector<StorageRemovalRecord> records;
        const char* starts;
    };
    const Case cases[] = {
        { "only trashed", { trashed }, "Items were moved to Trash, not permanently deleted." },
        { "only gone", { deleted, cloud }, "These items were deleted permanently or removed at their cloud service." },
        { "mixed", { trashed, deleted }, "Items moved to Trash can be restored" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // rfind with position 0 can match at the very start or not at all, so this is a prefix
        // test that leaves the rest of the sentence free.
        EXPECT_EQ(StorageHistorySheet::historyExplanation(c.records).rfind(c.starts, 0), 0u)
            << StorageHistorySheet::historyExplanation(c.records);
    }
}

TEST(StorageHistorySheet, IncludeAgainEmptiesTheListAtOnce)
{
    RecordingStorage world;
    world.storage->ignorePath("/home/me/z");
    world.storage->ignorePath("/home/me/a \xff");
    StorageHistorySheet sheet(*world.storage, true);
    // The row for "a" comes first although "z" was ignored first. The lone 0xFF byte is not valid
    // UTF-8, so fromUtf8 turns it into U+FFFD in the row text.
    EXPECT_EQ(sheet.ignoredRows(), (std::vector<QString> { QString::fromUtf8("/home/me/a \xff"), QStringLiteral("/home/me/z") }));
    EXPECT_TRUE(sheet.emptyText().isEmpty());
    sheet.includeAgain("/home/me/z");
    sheet.includeAgain("/home/me/a \xff"); // the raw bytes, not the repaired text
    EXPECT_TRUE(world.storage->ignored().empty());
    EXPECT_TRUE(sheet.ignoredRows().empty());
    EXPECT_EQ(sheet.emptyText(), "No ignored items.");
}

TEST(StorageHistorySheet, ShowInTrashRevealsThroughTheFileManagerWhileTheItemIsThere)
{
    if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
    TempDir dir;
    std::string address;
    const pid_t daemon = spawnPrivateBus(dir / "bus", address);
    ASSERT_GT(daemon, 0);
    const auto shown = dir / "shown";
    const pid_t manager = spawnQuiet(
        { "/usr/bin/python3", TARNEL_FIXTURES "/../ui/projects/fake_file_manager.py", address, shown.string() });
    // The old address is kept before the override, which sends code that looks up the session bus
    // to the private daemon instead of the user's desktop.
    const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("history-test"));
        ASSERT_TRUE(bus.isConnected());
        // The script starts in its own time. Until it owns this bus name, a click on the button
        // would find no file manager to answer.
        ASSERT_TRUE(spinUntil([&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value();
        }));
        std::filesystem::create_directories(dir / "Trash");
        RecordingStorage world;
        // With a folder set, the fixture leaves an empty file there for each trashed item, which
        // gives the recheck something real to find or miss.
        world.trashFolder = (dir / "Trash").string();
        StorageHistorySheet sheet(*world.storage, false);
        StorageRemovalRequest request;
        request.items = { fileItem("/home/me/a b.iso", 1), fileItem("/home/me/emptied.iso", 1) };
        bool done = false;
        // The completion arrives through the event loop, so the rows are read after spinning until
        // the callback has run.
        world.storage->remove(request, false, false, [&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
        ASSERT_EQ(sheet.recordRows().size(), 2u);
        // The user empties part of the Trash; the sheet looks again when it is activated.
        std::filesystem::remove(dir / "Trash" / "emptied.iso");
        sheet.recheckTrash();
        ASSERT_TRUE(spinUntil([&] { return sheet.trashChecked(); }));
        const auto& rows = sheet.recordRows(); // newest first
        // Both pointers are asserted first because the lines below dereference them.
        ASSERT_TRUE(rows[0].showInTrash && rows[1].showInTrash);
        EXPECT_EQ(rows[0].name, "emptied.iso");
        EXPECT_FALSE(rows[0].showInTrash->isEnabled());
        EXPECT_TRUE(rows[1].showInTrash->isEnabled());
        rows[1].showInTrash->click();
        EXPECT_TRUE(spinUntil([&] { return !readAll(shown).empty(); }));
        // The space in "a b.iso" must arrive as %20, and the script's output must hold this one
        // URI and nothing else.
        EXPECT_EQ(readAll(shown), "file://" + (dir / "Trash").string() + "/a%20b.iso\n");
    }
    // Qt keeps a named connection open while a QDBusConnection still refers to it, so the block
    // above ends before the name is dropped.
    QDBusConnection::disconnectFromBus(QStringLiteral("history-test"));
    // qgetenv returns an empty array for an unset variable too, so an empty old value is restored
    // by unsetting it.
    if (oldBus.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    stopChild(manager);
    stopChild(daemon);
}
