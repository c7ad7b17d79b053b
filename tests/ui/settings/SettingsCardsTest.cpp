/*
 * Drives the settings cards and pages as a user would and checks what ends up in the preferences,
 * the launcher file, the history database or on the notification bus. Most tests build a
 * SettingsWorld, whose context is handed to the widget under test, so a test changes the session,
 * store or worker there before it builds the page. History pages read and erase in the background
 * and emit updated when a result is shown, so those tests count the signal before they look at the
 * page. The launcher tests use a temporary home folder instead.
 */
#include "ui/settings/SettingsFixture.h"

#include "cli/LauncherScript.h"
#include "ui/kit/KitLabel.h"
#include "ui/settings/AlertSettingsView.h"
#include "ui/settings/HistorySettings.h"
#include "ui/settings/ProjectSettingsView.h"
#include "ui/settings/SettingsCommandLineCard.h"
#include "ui/settings/SettingsLists.h"
#include "ui/settings/SettingsShortcutCard.h"

#include "sampling/FreedesktopPoster.h"
#include "sampling/SqliteConnection.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>
#include <QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

using settingsfixture::SettingsWorld;
using settingsfixture::waitFor;

TEST(ProtectedList, CommitsOnReturnAndWhenHiddenSplittingAtAnyWhiteSpace)
{
    SettingsWorld world;
    ProtectedListField field(*world.preferences);
    field.show();
    ASSERT_TRUE(field.isLoaded());
    EXPECT_EQ(field.text().toStdString(), settings::joinProtectedNames(world.preferences->protectedProcesses()));

    // Tab and newline both separate names. The names are stored in lower case, and the field then
    // shows them in its own comma-separated form.
    field.setText(QStringLiteral("Postgres\tRedis-Server\nmongod"));
    settingsfixture::press(&field, Qt::Key_Return);
    EXPECT_EQ(world.preferences->protectedProcesses(), (std::vector<std::string> { "postgres", "redis-server", "mongod" }));
    EXPECT_EQ(field.text(), QStringLiteral("postgres, redis-server, mongod"));

    field.setText(QStringLiteral("mysqld"));
    field.hide();
    EXPECT_EQ(world.preferences->protectedProcesses(), (std::vector<std::string> { "mysqld" })) << "leaving keeps the edit";
}

class CommandLineCard : public ::testing::Test {
protected:
    // The order of these members matters: bin is built from home and script from bin. GoogleTest
    // makes a new fixture for each test, so every test starts with an empty home.
    TempDir home;
    std::filesystem::path bin = home / ".local/bin";
    std::filesystem::path script = bin / "tarnel";
};

TEST_F(CommandLineCard, InstallsAndRemovesOnlyItsOwnLauncher)
{
    SettingsCommandLineCard card(home.path(), "/usr/bin/tarnel");
    EXPECT_FALSE(card.installed());
    card.install();
    EXPECT_TRUE(card.installed());
    EXPECT_EQ(card.failure(), std::nullopt);
    // Asks the launcher code directly, so the check doesn't rest on the card's own view of itself.
    EXPECT_EQ(launcherState(home.path()), LauncherState::ours);
    card.install();
    EXPECT_EQ(card.failure(), std::nullopt) << "installing twice is fine";
    card.remove();
    EXPECT_FALSE(card.installed());
    EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(CommandLineCard, LeavesAForeignFileAloneAndSaysSo)
{
    home.write(".local/bin/tarnel", "#!/bin/sh\necho mine\n");
    SettingsCommandLineCard card(home.path(), "/usr/bin/tarnel");
    EXPECT_FALSE(card.installed()) << "a file that is not ours is not our command";
    // The failure is there right after construction, before any button is pressed.
    ASSERT_TRUE(card.failure());
    EXPECT_NE(card.failure()->find("wasn't installed by Tarnel"), std::string::npos);
    // Neither installing nor removing may touch the foreign file; the text read back below must be
    // the same byte for byte.
    card.install();
    card.remove();
    std::ifstream in(script);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "#!/bin/sh\necho mine\n");
}

TEST_F(CommandLineCard, ReportsAFolderItCannotWriteAndARemovalThatFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    // The folder has to exist before its mode can be changed. Mode 0500 allows listing and
    // entering but not creating files, so the install fails on the write.
    std::filesystem::create_directories(bin);
    ::chmod(bin.c_str(), 0500);
    SettingsCommandLineCard card(home.path(), "/usr/bin/tarnel");
    card.install();
    EXPECT_FALSE(card.installed());
    ASSERT_TRUE(card.failure());
    EXPECT_NE(card.failure()->find("Couldn't write"), std::string::npos);

    ::chmod(bin.c_str(), 0700);
    // With the folder writable again the same card recovers, which gives the removal below
    // something to fail on.
    card.install();
    ASSERT_TRUE(card.installed());
    ::chmod(bin.c_str(), 0500);
    // Deleting a file needs write permission on its folder, not on the file, so the read-only
    // folder is what makes this fail. The mode is set back at the end so that the temporary home
    // can be cleared.
    card.remove();
    EXPECT_TRUE(card.installed()) << "the launcher is still there";
    ASSERT_TRUE(card.failure());
    EXPECT_NE(card.failure()->find("Couldn't remove"), std::string::npos);
    ::chmod(bin.c_str(), 0700);
}

TEST(ShortcutCard, StoresTheChoicesAndKeepsUnofferedValues)
{
    SettingsWorld world;
    SettingsShortcutCard card(*world.context);
    EXPECT_FALSE(card.panelSwitch()->isChecked());
    EXPECT_FALSE(card.panelKey()->parentWidget()->isEnabled());
    EXPECT_EQ(card.panelModifiers()->currentText(), QStringLiteral("Ctrl+Alt"));
    EXPECT_EQ(card.panelKey()->currentText(), QStringLiteral("P"));
    EXPECT_EQ(card.windowKey()->currentText(), QStringLiteral("S"));
    EXPECT_EQ(card.sessionNote(), QString()) << "on X11 there is nothing to explain";

    // The click stores the preference, and refresh() then reads it back and enables the row. The
    // window shortcut has a switch of its own, so its row stays disabled.
    card.panelSwitch()->click();
    EXPECT_TRUE(world.preferences->globalShortcut());
    card.refresh();
    EXPECT_TRUE(card.panelKey()->parentWidget()->isEnabled());
    EXPECT_FALSE(card.windowKey()->parentWidget()->isEnabled());
    // Emits the signal that a user's choice would send, without opening the list. The argument is
    // a position in the list, while the preference holds the code belonging to that entry:
    // position 3 is stored as 2816 and position 10 as 40.
    card.panelModifiers()->activated(3);
    card.panelKey()->activated(10);
    EXPECT_EQ(world.preferences->panelShortcutModifiers(), 2816);
    EXPECT_EQ(world.preferences->panelShortcutKey(), 40);

    // Neither value is among the choices offered. The boxes then show no selection, index -1, and
    // refresh() must not write that back over the stored shortcut.
    world.preferences->setWindowShortcutModifiers(768);
    world.preferences->setWindowShortcutKey(50);
    card.refresh();
    EXPECT_EQ(card.windowModifiers()->currentIndex(), -1);
    EXPECT_EQ(card.windowKey()->currentIndex(), -1);
    EXPECT_EQ(world.preferences->windowShortcutModifiers(), 768) << "stays stored";
}

TEST(ShortcutCard, AWheelPassingOverTheChoicesStoresNoOtherShortcut)
{
    SettingsWorld world;
    SettingsShortcutCard card(*world.context);
    card.panelSwitch()->click();
    card.refresh();
    const auto modifiers = world.preferences->panelShortcutModifiers();
    const auto key = world.preferences->panelShortcutKey();
    // Turned over the choices without the pointer having been moved onto them, as when
    // the settings page scrolls them under a resting pointer.
    for (QComboBox* box : { card.panelModifiers(), card.panelKey() }) {
        const QPointF at = QRectF(box->rect()).center();
        // An angle delta of 120 is one notch of an ordinary wheel, and the minus sign turns it
        // downwards, which would normally move a combo box to its next entry. sendEvent delivers
        // it at once, so the preferences can be compared right after the loop.
        QWheelEvent wheel(at, QPointF(box->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    }
    EXPECT_EQ(world.preferences->panelShortcutModifiers(), modifiers);
    EXPECT_EQ(world.preferences->panelShortcutKey(), key);
    EXPECT_EQ(card.panelKey()->currentText(), QStringLiteral("P"));
}

TEST(ShortcutCard, SaysPlainlyWhenTheSessionCannotGrabKeys)
{
    SettingsWorld world;
    // The session kind is set before the card is built, and the portal case below gets a new card
    // for the same reason.
    world.context->shortcuts = ShortcutSession::none;
    SettingsShortcutCard none(*world.context);
    EXPECT_FALSE(none.panelSwitch()->isEnabled());
    EXPECT_FALSE(none.windowSwitch()->isEnabled());
    EXPECT_TRUE(none.sessionNote().contains(QStringLiteral("Wayland lets no program grab keys")));

    world.context->shortcuts = ShortcutSession::portal;
    SettingsShortcutCard portal(*world.context);
    EXPECT_TRUE(portal.panelSwitch()->isEnabled());
    EXPECT_TRUE(portal.sessionNote().contains(QStringLiteral("shortcut service")));
}

// The history file holds the minutes a test writes, at times it chooses.
void recordMinute(HistoryStore& store, const QDateTime& at)
{
    // ASSERT_TRUE returns from the function it stands in, so this helper must return void, and a
    // failed insert ends the helper but not the test that called it. The load is always 0.5
    // because only the times matter here.
    ASSERT_TRUE(store.execute("INSERT OR REPLACE INTO system (ts, cpu) VALUES (?, ?)",
        { int64_t(at.toSecsSinceEpoch()), 0.5 }));
}

TEST(HistoryPage, CoverageCountsRecordedHoursPerDay)
{
    SettingsWorld world;
    // At 10:30 eleven hours of the day have begun, from 0 to 10, so today is measured against 11
    // and past days against 24.
    const QDateTime now(QDate(2026, 3, 10), QTime(10, 30));
    const QDate today = now.date();
    // A past day with six hours, one with a single minute, today with two of its eleven hours,
    // and a minute older than the thirty days.
    for (int hour = 0; hour < 6; ++hour)
        recordMinute(*world.store, QDateTime(today.addDays(-3), QTime(hour, 5)));
    recordMinute(*world.store, QDateTime(today.addDays(-1), QTime(23, 59)));
    // This minute and the next fall in the same hour and count once. With the one at 9:00 that
    // makes two hours.
    recordMinute(*world.store, QDateTime(today, QTime(0, 10)));
    recordMinute(*world.store, QDateTime(today, QTime(0, 40)));
    recordMinute(*world.store, QDateTime(today, QTime(9, 0)));
    recordMinute(*world.store, QDateTime(today.addDays(-40), QTime(12, 0)));

    const HistoryCoverage coverage = HistoryCoverage::read(*world.store, now);
    ASSERT_EQ(coverage.coverage.size(), 30u);
    // The list runs from the oldest day to today at index 29, so three days ago is index 26 and
    // yesterday is 28.
    EXPECT_DOUBLE_EQ(coverage.coverage[26], 6.0 / 24);
    EXPECT_DOUBLE_EQ(coverage.coverage[28], 1.0 / 24);
    EXPECT_DOUBLE_EQ(coverage.coverage[29], 2.0 / 11);
    EXPECT_EQ(coverage.daysRecorded(), 3) << "the old minute counts in no day";
    ASSERT_TRUE(coverage.oldest);
    // The oldest minute is looked up in the whole file, not just in the thirty days, so it lies 40
    // days back although no day counts it.
    EXPECT_EQ(coverage.oldest->date(), today.addDays(-40));
    EXPECT_GT(coverage.size, 0);

    // At half past midnight one hour has gone by: a recorded first hour fills today.
    EXPECT_DOUBLE_EQ(HistoryCoverage::coverageOf(*world.store, QDateTime(today, QTime(0, 30)))[29], 1.0);
}

TEST(HistoryPage, AnEraseDropsAReadingStartedBeforeIt)
{
    // The reading waits on the worker until the erase has been asked for and shown.
    std::mutex gate;
    // The test's thread holds the lock from the start, and the first worker blocks on it until
    // open() is called.
    gate.lock();
    bool opened = false;
    const auto open = [&] {
        // open() is called in the test body and again by Opener. The flag lets only the first call
        // unlock, since unlocking a mutex that isn't held is undefined behaviour.
        if (!std::exchange(opened, true))
            gate.unlock();
    };
    SettingsWorld world;
    // Declared after the world and so destroyed before it. If an assertion returns early, the gate
    // still opens before the world and its workers go, and no worker is left waiting.
    const struct Opener {
        std::function<void()> open;
        ~Opener() { open(); }
    } opener { open };
    const QDateTime now = QDateTime::currentDateTime();
    for (int hour = 1; hour < 5; ++hour)
        recordMinute(*world.store, now.addSecs(-3600 * 24 * 2 - hour * 3600));
    int jobs = 0;
    world.context->background = [&](std::function<void()> work) {
        // Jobs are numbered as they are handed over, not as they run. The first one, the reading,
        // is the one that waits; later ones run straight away.
        const bool first = jobs++ == 0;
        world.workers.emplace_back([&gate, work = std::move(work), first] {
            if (first) {
                // The lock protects nothing here. Taking it and giving it back at once is just a
                // way to wait for open().
                gate.lock();
                gate.unlock();
            }
            work();
        });
    };
    HistorySettings page(*world.context);
    // Answers the question before erasing, so no dialog waits for a click.
    page.confirmErase = [] { return true; };
    // The order is the point of the test: load() hands over the job that is held back, and erase()
    // starts while that reading is still pending.
    page.load();
    page.erase();
    int updates = 0;
    QObject::connect(&page, &HistorySettings::updated, [&] { ++updates; });
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    EXPECT_EQ(page.shown().daysRecorded(), 0);
    EXPECT_FALSE(page.shown().error);
    open();
    // The reading from before the erase finishes now and must not bring the days back.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(page.shown().daysRecorded(), 0);
    // Still one update: the late reading was dropped without being shown, not shown and then
    // corrected.
    EXPECT_EQ(updates, 1);
}

TEST(HistoryPage, AFailedEraseIsReportedAndTheFileReadAgain)
{
    SettingsWorld world;
    // Two hours ago may be yesterday when the test runs just after midnight, but it is one
    // recorded day either way.
    recordMinute(*world.store, QDateTime::currentDateTime().addSecs(-7200));
    // Another connection holds the write lock, so the erase cannot happen.
    HistoryStore::Options options;
    options.path = world.root / "History.sqlite";
    // A short timeout makes the blocked erase give up after 50 milliseconds.
    options.busyTimeoutMs = 50;
    HistoryStore impatient(options);
    SqliteConnection holder;
    ASSERT_TRUE(holder.open(options.path, SqliteConnection::Mode::ReadWrite, 50));
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. Others can
    // still read, which is why the page can show the remaining day after the failed erase.
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));
    world.context->history = &impatient;
    HistorySettings page(*world.context);
    int updates = 0;
    QObject::connect(&page, &HistorySettings::updated, [&] { ++updates; });
    page.erase();
    // One update brings both the error and the days that were read again.
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    ASSERT_TRUE(page.shown().error);
    EXPECT_NE(page.shown().error->find("couldn't be erased"), std::string::npos);
    EXPECT_EQ(page.shown().daysRecorded(), 1) << "the days that are still there show again";
    holder.exec("ROLLBACK");
}

// A session without a language set runs in the C locale, whose short time form has seconds.
TEST(HistoryPage, TheOldestMinuteReadsAsAnAbbreviatedDateAndAShortTime)
{
    SettingsWorld world;
    recordMinute(*world.store, QDateTime(QDate(2025, 12, 19), QTime(7, 34)));
    // The default locale is set before the page is built and loaded, so whatever it formats uses
    // the C locale. It is put back once the labels have been collected.
    QLocale::setDefault(QLocale::c());
    HistorySettings page(*world.context);
    int updates = 0;
    QObject::connect(&page, &HistorySettings::updated, [&] { ++updates; });
    page.load();
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    // The labels are found by how their text starts, and the whole list is compared below, so a
    // second such label would fail the test too.
    QStringList since;
    for (const auto* label : page.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Since ")))
            since << label->text();
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(since, QStringList { QStringLiteral("Since 19 Dec 2025, 07:34") });
}

// The store's status reaches the page: a file that can't be prepared is said there, in plain
// text, and the notice goes once the store records again.
TEST(HistoryPage, AStoreThatCannotRecordSaysSoOnThePage)
{
    SettingsWorld world;
    // The folder is a file, as a read-only or full disk would leave it unwritable.
    const auto blocked = world.root / "blocked";
    { std::ofstream(blocked) << "in the way"; }
    HistoryStore::Options options;
    // A path below a regular file can't be created. The tags in the name would be drawn as bold
    // text if the label read its text as markup, which is what the check for plain text guards
    // against.
    options.path = blocked / "<b>History</b>.sqlite";
    HistoryStore stuck(options);
    ASSERT_EQ(stuck.status().kind, HistoryStore::Status::Kind::retrying);
    world.context->history = &stuck;
    HistorySettings page(*world.context);
    int updates = 0;
    QObject::connect(&page, &HistorySettings::updated, [&] { ++updates; });
    page.load();
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
    ASSERT_TRUE(page.shown().notice);
    EXPECT_TRUE(page.shown().notice->starts_with("History is not being recorded: " + options.path.string()))
        << *page.shown().notice;
    auto* notice = page.findChild<QLabel*>(QStringLiteral("history-status"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice->text().toStdString(), *page.shown().notice);

    // The store that records says nothing.
    world.context->history = world.store.get();
    // The same page and label are used again: a reload must take the notice away, not just leave
    // it out on a new page.
    page.load();
    ASSERT_TRUE(waitFor([&] { return updates == 2; }));
    EXPECT_FALSE(page.shown().notice);
    EXPECT_TRUE(notice->isHidden());
    EXPECT_EQ(HistoryCoverage::noticeOf(""), std::nullopt);
}

// A private session bus with the stand-in notification server on it.
TEST(AlertsPage, TheTestNotificationReachesTheNotificationServer)
{
    if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
    TempDir dir;
    std::string address;
    const pid_t daemon = spawnPrivateBus(dir / "bus", address);
    ASSERT_GT(daemon, 0);
    {
        // A bus without a notification server takes nothing, and the page says so.
        SettingsWorld world;
        world.model->setPoster(std::make_shared<FreedesktopPoster>(address));
        AlertSettingsView page(*world.context);
        EXPECT_FALSE(page.sendTestNotification());
    }
    const auto calls = dir / "calls.jsonl";
    const pid_t server = spawnQuiet({ "/usr/bin/python3", TARNEL_FIXTURES "/sampling/fake-notifications.py", address,
        calls.string() });
    // A missing file gives an empty list. The last argument of parse turns exceptions off, so a
    // line read while it is still being written gives a discarded value instead of ending the
    // test.
    const auto recorded = [&] {
        std::vector<nlohmann::json> out;
        std::ifstream in(calls);
        std::string line;
        while (std::getline(in, line))
            out.push_back(nlohmann::json::parse(line, nullptr, false));
        return out;
    };
    {
        SettingsWorld world;
        world.model->setPoster(std::make_shared<FreedesktopPoster>(address));
        AlertSettingsView page(*world.context);
        // The server may still be starting: press until it has answered.
        bool taken = false;
        // Up to 400 tries with pauses of 50 milliseconds allow about 20 seconds for the server to
        // start. The record is checked again after each press, so there is no pause once the call
        // has arrived.
        for (int i = 0; i < 400 && recorded().empty(); ++i) {
            taken = page.sendTestNotification();
            if (recorded().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const auto notes = recorded();
        ASSERT_FALSE(notes.empty());
        // If the last press in the loop was recorded but reported as not taken, one more press
        // must succeed. It can't change `notes`, which was read before.
        EXPECT_TRUE(taken || page.sendTestNotification());
        const auto& note = notes.front();
        EXPECT_EQ(note.value("summary", ""), "Alerts are working");
        EXPECT_EQ(note.value("body", ""), "You'll hear from Tarnel when an app misbehaves.");

        // Without a poster there is nowhere to send to, even though the server is still running on
        // the bus.
        world.model->setPoster(nullptr);
        EXPECT_FALSE(page.sendTestNotification()) << "no service: the page says so instead";
    }
    // The notification server goes before the bus it is connected to, and both go after the world
    // and page that used them.
    stopChild(server);
    stopChild(daemon);
}

} // namespace
} // namespace tarnel::test
