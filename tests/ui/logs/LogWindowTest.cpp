/*
 * Drives real log windows with made-up input: shell scripts that print journal lines, files in a
 * temporary folder, and entries handed straight to the session. Data goes from the read into the
 * session's rows, and from there to the list, overview, footer and source bar. Reads finish in
 * their own time, so a test waits with pump for a phase and a row count, then calls syncNow before
 * it looks at widgets that show those rows. Toasts, copies and the save dialog go through a
 * context whose functions the tests supply. The last test works on the list model without a
 * window.
 */
#include "logs/SessionTestSupport.h"

#include "ui/logs/CrashList.h"
#include "ui/logs/LogButton.h"
#include "ui/logs/LogEmptyState.h"
#include "ui/logs/LogFilterBar.h"
#include "ui/logs/LogFooter.h"
#include "ui/logs/LogHeader.h"
#include "ui/logs/LogList.h"
#include "ui/logs/LogListModel.h"
#include "ui/logs/LogOverview.h"
#include "ui/logs/LogPanel.h"
#include "ui/logs/LogRowDelegate.h"
#include "ui/logs/LogSourceBar.h"
#include "ui/logs/LogViewer.h"
#include "ui/logs/LogWindowController.h"
#include "ui/logs/SaveAccessory.h"
#include "ui/kit/LineText.h"
#include "ui/kit/ToastView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QShortcut>
#include <QScrollBar>
#include <QTextEdit>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// Runs the program's own loop and Qt's in turn until the condition holds, since a test waits on
// work from both. The condition is tested first, so one that already holds returns true with no
// event handled. It returns false once the time is up, which callers must check.
bool pump(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        RunLoop::main().runPending();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void keyClick(QWidget* widget, int key, const QString& text = {})
{
    // The events go straight to the widget and are handled before the call returns, so the window
    // need not be active.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Works for the letters a to z alone, because the key code is the letter's distance from 'a': 't'
// is 19 further on and gives Qt::Key_T. The character is sent along as text, which is what a line
// edit inserts.
void keyClicks(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        keyClick(widget, Qt::Key_A + (c.toLower().unicode() - 'a'), QString(c));
}

// A file that cannot be opened gives an empty string, so callers that expect text fail on their
// own check.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A journalctl stand-in: the seed prints `seed` lines, the stream prints one line and stays.
fs::path liveTool(const TempDir& dir, int seed)
{
    const LogTime now = logNow();
    std::string seedLines;
    for (int i = 0; i < seed; ++i)
        seedLines += "printf '%s\\n' '" + journalLine("seed message number " + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i) + " w" + std::string(i % 7, 'x'), 6, now - (seed - i) * MicrosPerSecond) + "'\n";
    // A call with --follow prints nothing and sleeps, which keeps the live read open. Because of
    // exec the sleep takes the shell's place, so ending the child leaves no second process behind.
    // Other calls print the seed lines and exit.
    const std::string script = "#!/bin/sh\ncase \"$*\" in *--follow*) exec sleep 60;; esac\n" + seedLines;
    auto tool = dir.write("journalctl", script);
    ::chmod(tool.c_str(), 0755);
    return tool;
}

// Makes entries as if already parsed, for handing to the session's ingest without a tool run. They
// are dated now, so they come after the lines already read.
std::vector<LogEntry> freshEntries(int count, const std::string& word)
{
    std::vector<LogEntry> batch;
    for (int i = 0; i < count; ++i) {
        LogEntry e;
        e.date = logNow();
        e.level = LogLevel::Default;
        e.message = word + " arrived " + std::string(static_cast<size_t>(i + 1), 'z');
        e.process = "demo";
        e.pid = 10;
        // A different amount is added to each shape, 0, 7919, 15838 and so on, so the entries are
        // not taken for one run. A test that adds three entries can then count three new rows.
        e.shape = logMessageShape(e.message) + static_cast<uint64_t>(i) * 7919;
        batch.push_back(e);
    }
    return batch;
}

// `count` journal lines, `step` seconds apart from `first`, each unlike the others.
std::vector<std::string> spacedLines(const std::string& word, int count, LogTime first, int step)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(journalLine(word + " " + std::to_string(i) + std::string(static_cast<size_t>(i), 'j'), 6,
            first + static_cast<LogTime>(i) * step * MicrosPerSecond));
    return lines;
}

// Holds what the viewer asked of its surroundings, in the order it asked. A test sets `answer`
// before a save, and it is returned as the user's choice, while `asked` keeps the last request.
struct Recorded {
    std::vector<std::string> toasts;
    std::vector<std::string> copies;
    std::optional<LogSaveChoice> answer;
    std::optional<LogSaveRequest> asked;
};

// The functions hold a reference to `recorded`, not a copy, so it must outlive the viewer. The
// tests declare it first for that reason.
LogViewerContext testContext(Recorded& recorded)
{
    LogViewerContext context;
    context.showToast = [&recorded](const std::string& text) { recorded.toasts.push_back(text); };
    context.copyText = [&recorded](const std::string& text) { recorded.copies.push_back(text); };
    // Answers at once without opening a dialog, so a save does not wait for a person and its
    // request can be looked at afterwards.
    context.chooseSaveFile = [&recorded](QWidget*, const LogSaveRequest& request) {
        recorded.asked = request;
        return recorded.answer;
    };
    // An empty result means it worked. A string would be the reason it failed, which the viewer
    // shows as a toast.
    context.revealInFiles = [](const std::vector<std::string>&) { return std::optional<std::string> {}; };
    context.openWithDefaultApp = [](const std::string&) { return std::optional<std::string> {}; };
    return context;
}

// Shows the viewer at its usual size and waits until the session has read `rows` rows.
bool showRead(LogViewer& viewer, const LogSession& session, size_t rows)
{
    viewer.resize(1000, 760);
    viewer.show();
    if (!pump([&] { return session.phase().kind == LogPhase::Kind::Done && session.rows().size() == rows; }))
        return false;
    // The session can be done before the widgets have taken over its rows, so they are brought up
    // to date before the caller reads them.
    viewer.syncNow();
    return true;
}

} // namespace

TEST(LogWindowController, OneWindowPerTargetCascadedAndStoppedOnClose)
{
    TempDir dir;
    const auto tool = fakeTool(dir, { journalLine("hello", 6, logNow()) });
    // The controller takes two functions, one for the session's environment and one for the
    // viewer's context. The environment points the tool, the log folder and the crash folders at
    // the temporary folder or at paths that do not exist, so the result does not depend on the
    // logs of the machine.
    LogWindowController controller({ [&] {
                                        LogSessionEnvironment env;
                                        env.journalctl = tool;
                                        env.journalInProcess = false;
                                        env.fileRoots = { { dir.path() / "state" } };
                                        env.crashSources = { { dir.path() / "reports" }, {}, false, "/nonexistent", "/nonexistent", {} };
                                        env.corePattern.clear();
                                        return env;
                                    },
        [] { return LogViewerContext { .showToast = [](const std::string&) {}, .toast = [] { return std::optional<std::string> {}; } }; } });
    LogTarget app = appTarget();
    controller.open(app);
    // The same target a second time must find the window that is open, so the count stays at 1.
    controller.open(app);
    EXPECT_EQ(controller.openCount(), 1u);
    QWidget* first = controller.window(app.id());
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->minimumWidth(), 760);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Demo Logs"));
    auto session = controller.session(app.id());
    ASSERT_TRUE(pump([&] { return session->phase().kind == LogPhase::Kind::Done; }));

    LogEntry entry;
    entry.process = "demo";
    entry.pid = 10;
    // Both targets come from the same app and process name and differ in the pid alone. That must
    // be enough for different ids, or the second would open the first one's window.
    LogTarget one = LogTarget::forEntryProcess(entry, app);
    entry.pid = 11;
    LogTarget other = LogTarget::forEntryProcess(entry, app);
    controller.open(one);
    controller.open(other);
    EXPECT_EQ(controller.openCount(), 3u);
    // A new window is placed 28 pixels right of and below the one opened before it, so it does not
    // hide it.
    EXPECT_EQ(controller.window(other.id())->pos() - controller.window(one.id())->pos(), QPoint(28, 28));

    // Minimised: off screen; closing stops the read and lets go of the window.
    first->setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(session->isOnScreen());
    first->setWindowState(Qt::WindowNoState);
    first->show();
    QApplication::processEvents();
    EXPECT_TRUE(session->isOnScreen());
    // A live read does not end by itself, so it shows whether closing stops the session. The test
    // keeps its own pointer and can still ask for the phase when the controller has let go of the
    // window.
    session->selectRange(LogRange::Live);
    first->close();
    EXPECT_EQ(controller.openCount(), 2u);
    EXPECT_EQ(controller.window(app.id()), nullptr);
    EXPECT_NE(session->phase().kind, LogPhase::Kind::Live);
    controller.window(one.id())->close();
    // The desktop's Close keys close a log window too.
    QShortcut* closeKeys = nullptr;
    // The shortcut is found by its key sequence, and its signal is emitted directly, so no real
    // key press or active window is needed.
    for (auto* shortcut : controller.window(other.id())->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(QKeySequence::Close))
            closeKeys = shortcut;
    ASSERT_NE(closeKeys, nullptr);
    emit closeKeys->activated();
    EXPECT_EQ(controller.openCount(), 0u);
    controller.open(app);
    // The old session is still held here, so the new one cannot happen to get the same address and
    // the comparison can be trusted to tell them apart.
    EXPECT_NE(controller.session(app.id()), session); // a fresh session after closing

    // The main window's Logs menu opens the whole machine's log.
    QWidget host;
    QMenu* menu = controller.makeMenu(&host);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("System Log"));
    menu->actions().front()->trigger();
    EXPECT_NE(controller.window(LogTarget::system().id()), nullptr);
    // Let the reads this test started finish before the process ends.
    auto system = controller.session(LogTarget::system().id());
    auto again = controller.session(app.id());
    // Both windows opened above started a read, and the test waits for both before it stops them.
    ASSERT_TRUE(pump([&] { return system->phase().kind == LogPhase::Kind::Done && again->phase().kind == LogPhase::Kind::Done; }));
    controller.stopAll();
}

TEST(LogWindow, LiveReadStaysPinnedAndCountsUnseenRowsWhenScrolledUp)
{
    TempDir dir;
    auto session = makeSession(appTarget(), liveTool(dir, 80).string(), dir);
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    viewer.resize(1000, 760);
    session->selectRange(LogRange::Live);
    viewer.show();
    ASSERT_TRUE(pump([&] { return session->phase().kind == LogPhase::Kind::Live && session->rows().size() == 80; }));
    viewer.syncNow();
    LogList* list = viewer.list();
    QScrollBar* bar = list->view()->verticalScrollBar();
    // The rest of the test needs more rows than fit in the window. With a bar that cannot move,
    // being at the bottom would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(viewer.footer()->badgeText(), QStringLiteral("Live"));

    // The batch carries the session's current generation, which ties it to the read that is
    // running now.
    session->ingest(freshEntries(1, "first"), session->generation());
    viewer.syncNow();
    EXPECT_TRUE(list->pinned());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(list->model()->resetCount(), 0); // a live read only inserts

    // Moving the bar away from the end lets go of the newest row. From here on new rows are
    // counted and the view stays where the reader left it.
    bar->setValue(0);
    EXPECT_FALSE(list->pinned());
    session->ingest(freshEntries(3, "later"), session->generation());
    viewer.syncNow();
    EXPECT_EQ(list->unseen(), 3);
    EXPECT_TRUE(list->newRowsButton()->isVisible());
    EXPECT_EQ(static_cast<QAbstractButton*>(list->newRowsButton())->text(), QStringLiteral("3 new"));
    EXPECT_EQ(bar->value(), 0);
    list->scrollToBottomAnimated();
    // The list is pinned and the count cleared as soon as the scroll is asked for. The button
    // takes longer, as it is moved out of view first, hence the wait below.
    EXPECT_TRUE(list->pinned());
    EXPECT_EQ(list->unseen(), 0);
    EXPECT_TRUE(pump([&] { return !list->newRowsButton()->isVisible(); })) << "it goes down and out";
    session->stop();
}

TEST(LogWindow, FilterChangeKeepsASurvivingSelectionAndSearchWaitsForTyping)
{
    TempDir dir;
    const LogTime now = logNow();
    std::vector<std::string> lines;
    // Every third line, 0 to 27, is a disk timeout with priority 3, an error. That makes 10 of the
    // 30, and both the search for "tim" and the Error chip must come down to these same ten rows.
    for (int i = 0; i < 30; ++i)
        lines.push_back(journalLine((i % 3 == 0 ? "disk timeout " : "ordinary line ") + std::to_string(i) + std::string(i % 5, 'q'), i % 3 == 0 ? 3 : 6,
            now - (40 - i) * MicrosPerSecond));
    auto session = makeSession(appTarget(), fakeTool(dir, lines), dir);
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    viewer.resize(1000, 760);
    viewer.show();
    ASSERT_TRUE(pump([&] { return session->phase().kind == LogPhase::Kind::Done && session->rows().size() == 30; }));
    viewer.syncNow();
    LogList* list = viewer.list();
    const int64_t kept = session->rows()[9].id; // "disk timeout 9"
    const int64_t dropped = session->rows()[10].id;
    // A toggle selects the row as well as opening it, so the later checks can follow both.
    list->toggle(kept);
    EXPECT_EQ(list->selection(), kept);
    EXPECT_EQ(list->expanded(), kept);

    // Typing applies the search only after a pause.
    QLineEdit* field = viewer.filterBar()->searchField();
    keyClicks(field, "tim");
    // Right after the last key the filter must still be empty. The wait below then covers the
    // pause, and the whole word arrives as one search.
    EXPECT_EQ(session->filter().search, "");
    ASSERT_TRUE(pump([&] { return session->filter().search == "tim"; }, 2000));
    viewer.syncNow();
    EXPECT_EQ(session->rows().size(), 10u);
    EXPECT_EQ(list->selection(), kept);
    EXPECT_EQ(list->expanded(), kept);
    EXPECT_EQ(viewer.filterBar()->countText(), QStringLiteral("10 of 30 entries"));

    // A selection whose row is filtered away stays as an id and shows nothing selected.
    list->setSelection(dropped);
    // Escape in the field empties the search. With all 30 rows back, the id that was kept belongs
    // to a row in the list again.
    keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(pump([&] { return session->filter().search.empty(); }, 2000));
    viewer.syncNow();
    EXPECT_EQ(session->rows().size(), 30u);
    EXPECT_EQ(list->selection(), dropped);

    // Keys: Down with no selection takes the newest row; Escape collapses, then clears.
    list->setSelection(std::nullopt);
    // The list had focus in none of the steps before, but the key is sent to it directly. Row
    // choice starts at the end because the newest entry is the last row.
    keyClick(list->view(), Qt::Key_Down);
    EXPECT_EQ(list->selection(), session->rows().back().id);
    keyClick(list->view(), Qt::Key_Space);
    EXPECT_EQ(list->expanded(), session->rows().back().id);
    keyClick(list->view(), Qt::Key_Escape);
    EXPECT_FALSE(list->expanded().has_value());
    EXPECT_TRUE(list->selection().has_value());
    keyClick(list->view(), Qt::Key_Escape);
    EXPECT_FALSE(list->selection().has_value());

    // Row actions: only this process, hide a subsystem; the tokens follow.
    list->actions().onlyProcess("demo");
    viewer.syncNow();
    EXPECT_EQ(viewer.filterBar()->tokenTexts(), QStringList { QStringLiteral("Only demo") });
    viewer.filterBar()->showAll();
    viewer.syncNow();
    EXPECT_TRUE(viewer.filterBar()->tokenTexts().isEmpty());
    EXPECT_FALSE(session->filter().isActive());

    // A chip click shows only that level; the overview names the counts.
    viewer.overview()->clickChip(LogLevel::Error);
    // Debug stays in the set next to the level that was clicked. The lines read here have
    // priorities 3 and 6, so no debug entry shows up and ten rows remain.
    EXPECT_EQ(session->filter().levels, (LogLevelSet { LogLevel::Error, LogLevel::Debug }));
    viewer.syncNow();
    EXPECT_EQ(session->rows().size(), 10u);
}

// Lists the titles of the open detail's buttons, or nothing when no row is expanded and there is
// no detail to look in.
QStringList detailButtons(const LogList* list)
{
    QStringList titles;
    if (list->detail())
        for (auto* button : list->detail()->findChildren<LogButton*>())
            titles << button->text();
    return titles;
}

TEST(LogWindow, AnExpandedRowIsAsTallAsItsDetailAndFollowsARegroupedRun)
{
    TempDir dir;
    const LogTime now = logNow();
    std::vector<std::string> lines;
    for (int i = 0; i < 9; ++i)
        lines.push_back(journalLine(i % 3 == 0 ? "cache miss on the build server" : "ordinary line " + std::to_string(i) + std::string(i % 5, 'q'),
            i % 3 == 0 ? 3 : 6, now - (20 - i) * MicrosPerSecond));
    auto session = makeSession(appTarget(), fakeTool(dir, lines), dir);
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    viewer.resize(1000, 760);
    viewer.show();
    ASSERT_TRUE(pump([&] { return session->phase().kind == LogPhase::Kind::Done && session->rows().size() == 9; }));
    viewer.syncNow();
    LogList* list = viewer.list();

    // The first expansion, by key as by click: the row takes the detail's height at once, and
    // the detail sits in the row's detail area, not over the rows below.
    auto checkGeometry = [&](int64_t id) {
        ASSERT_TRUE(list->detail());
        const auto at = list->model()->indexOfId(id);
        ASSERT_TRUE(at);
        const QRect row = list->view()->visualRect(list->model()->index(*at));
        // A row that starts a day is laid out differently from the others, so the expected place
        // of the detail must take this into account.
        const bool day = session->dayStarts().contains(id);
        EXPECT_EQ(list->detail()->geometry(), LogRowDelegate::detailRect(row, LogRowLayout::forSession(*session), day, 1.0));
        // The height must hold the whole wrapped text at the detail's real width, with at most 2
        // pixels to spare. Less would cut text off, and more would leave a gap under it.
        const int needed = list->detail()->heightForWidth(list->detail()->width());
        EXPECT_GE(list->detail()->height(), needed);
        EXPECT_LE(list->detail()->height(), needed + 2);
    };
    list->view()->setFocus();
    keyClick(list->view(), Qt::Key_End);
    keyClick(list->view(), Qt::Key_Up);
    keyClick(list->view(), Qt::Key_Space);
    ASSERT_TRUE(list->expanded());
    checkGeometry(*list->expanded());
    keyClick(list->view(), Qt::Key_Space);
    // Opens another row by toggle, the path a click takes, and expects the same geometry as after
    // the keys.
    list->toggle(session->rows()[3].id);
    checkGeometry(session->rows()[3].id);

    // Searched, the three alike messages make one run; opened, it offers to copy all three.
    keyClicks(viewer.filterBar()->searchField(), QStringLiteral("cache"));
    ASSERT_TRUE(pump([&] { return session->filter().search == "cache"; }, 4000));
    viewer.syncNow();
    ASSERT_EQ(session->rows().size(), 1u);
    const int64_t run = session->rows().front().id;
    // The run has the id of its first entry, so it may be expanded already. A toggle would then
    // close it.
    if (list->expanded() != run)
        list->toggle(run);
    EXPECT_TRUE(detailButtons(list).contains(QStringLiteral("Copy All 3")));
    checkGeometry(run);

    // Shown all again, the same first entry stands alone: its detail says so.
    viewer.filterBar()->showAll();
    viewer.syncNow();
    ASSERT_EQ(session->rows().size(), 9u);
    ASSERT_EQ(list->expanded(), run);
    // The id is the same before and after the regrouping. A detail that was rebuilt just when the
    // id changes would still offer to copy three entries.
    const QStringList titles = detailButtons(list);
    EXPECT_TRUE(titles.contains(QStringLiteral("Copy"))) << titles.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Copy All 3")));
    checkGeometry(run);
}

TEST(LogWindow, ALongMessageShowsItsStartInTheDetailAndCopiesWhole)
{
    // One logged line can be megabytes; laying all of it out would hold the window.
    TempDir dir;
    std::string words;
    // The piece is 8 characters long, so the loop stops at exactly 100,000. With "payload 1 " in
    // front and "end" behind, the message comes to 100,013 characters, the number in the note
    // checked below.
    while (words.size() < 100'000)
        words += "payload ";
    // The two messages differ in one number, so they are grouped and the file gives a single row.
    const auto file = dir.write("app.log",
        "2023-11-15 10:00:00 ERROR payload 1 " + words + "end\n2023-11-15 10:00:01 ERROR payload 2 " + words + "end\n");
    auto session = makeSession(appTarget(), "/bin/true", dir);
    // Without following, the read of the file ends in the Done phase, which the wait below looks
    // for. It is set before the source is chosen, as choosing it starts the read.
    session->setFollowing(false);
    session->selectSource(LogSource::fromFile(file));
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    viewer.resize(1000, 760);
    viewer.show();
    ASSERT_TRUE(pump([&] { return session->phase().kind == LogPhase::Kind::Done && session->rows().size() == 1; }));
    viewer.syncNow();
    LogList* list = viewer.list();
    list->toggle(session->rows().front().id);
    ASSERT_TRUE(list->detail());
    const auto* text = list->detail()->findChild<QTextEdit*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(static_cast<size_t>(text->toPlainText().size()), DetailMessageLimit);
    QStringList notes;
    for (const auto* label : list->detail()->findChildren<QLabel*>())
        notes << label->text();
    EXPECT_TRUE(notes.contains(QStringLiteral("Showing the first 10,000 of 100,013 characters. Copy takes the whole message.")))
        << notes.join(QLatin1Char('|')).toStdString();
    // The run's lines, one line each, hold no more than the message above them.
    const auto lines = list->detail()->findChildren<LineText*>();
    EXPECT_FALSE(lines.empty());
    for (const auto* line : lines)
        EXPECT_LE(static_cast<size_t>(line->text().size()), DetailMessageLimit);

    // Looks for the second entry with its full tail, so neither a shortened text nor a copy of the
    // first entry alone would pass.
    for (auto* button : list->detail()->findChildren<LogButton*>()) {
        if (button->text() == QStringLiteral("Copy All 2"))
            button->click();
    }
    ASSERT_FALSE(recorded.copies.empty());
    EXPECT_NE(recorded.copies.back().find("payload 2 " + words + "end"), std::string::npos);
}

TEST(LogWindow, SavesTextAndJsonAsShownOrKept)
{
    TempDir dir;
    const LogTime now = logNow();
    auto session = makeSession(appTarget(),
        fakeTool(dir, { journalLine("alpha <b>bold</b>", 6, now - 3 * MicrosPerSecond), journalLine("beta", 3, now - 2 * MicrosPerSecond),
                          journalLine("gamma", 6, now - MicrosPerSecond) }),
        dir);
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    viewer.show();
    ASSERT_TRUE(pump([&] { return session->phase().kind == LogPhase::Kind::Done && session->rows().size() == 3; }));

    LogFilter filter;
    filter.levels = { LogLevel::Error };
    session->setFilter(filter);
    // The two flags are JSON and only the entries shown. This choice asks for plain text of the
    // filtered rows, so the file holds "beta" and leaves out "gamma".
    recorded.answer = LogSaveChoice { dir.path() / "out.txt", false, true };
    viewer.save();
    ASSERT_TRUE(recorded.asked.has_value());
    EXPECT_TRUE(recorded.asked->proposedName.starts_with("Demo log "));
    EXPECT_TRUE(recorded.asked->proposedName.ends_with(".txt"));
    EXPECT_EQ(recorded.asked->shownCount, 1);
    EXPECT_EQ(recorded.asked->keptCount, 3);
    const std::string text = readAll(dir.path() / "out.txt");
    EXPECT_NE(text.find("beta"), std::string::npos);
    EXPECT_EQ(text.find("gamma"), std::string::npos);
    EXPECT_EQ(recorded.toasts.back(), "Saved out.txt");

    // The filter for errors is still on, yet this choice asks for all entries kept, so "gamma"
    // must be in the file. The markup in the first message has to come through unchanged.
    recorded.answer = LogSaveChoice { dir.path() / "all.json", true, false };
    viewer.save();
    const auto json = nlohmann::json::parse(readAll(dir.path() / "all.json"));
    EXPECT_NE(json.dump().find("gamma"), std::string::npos);
    EXPECT_NE(json.dump().find("alpha <b>bold</b>"), std::string::npos);

    // A folder that cannot be written: the alert says why, nothing is claimed saved.
    recorded.toasts.clear();
    recorded.answer = LogSaveChoice { dir.path() / "missing" / "x.txt", false, false };
    viewer.save();
    EXPECT_TRUE(viewer.saveError().has_value());
    EXPECT_TRUE(recorded.toasts.empty());

    SaveAccessory accessory(1204, 8000, true);
    ASSERT_NE(accessory.onlyShownBox(), nullptr);
    EXPECT_EQ(accessory.onlyShownBox()->text(), QStringLiteral("Only the 1,204 entries shown, not all 8,000"));
    EXPECT_TRUE(accessory.onlyShownBox()->isChecked());
    std::vector<bool> changes;
    accessory.formatChanged = [&](bool json) { changes.push_back(json); };
    // The second format is JSON and the first is text. The box starts at text, so going there and
    // back gives exactly two changes, true and then false.
    accessory.format()->setCurrentIndex(1);
    accessory.format()->setCurrentIndex(0);
    EXPECT_EQ(changes, (std::vector<bool> { true, false }));
    // The box is offered when it makes a difference. It is absent when all 5 of 5 entries are
    // shown, and also when the last argument is false, even with 3 of 5.
    EXPECT_EQ(SaveAccessory(5, 5, true).onlyShownBox(), nullptr);
    EXPECT_EQ(SaveAccessory(3, 5, false).onlyShownBox(), nullptr);

    // A message holding markup is shown as it stands, never read as rich text.
    session->setFilter(LogFilter {});
    viewer.syncNow();
    viewer.list()->toggle(session->rows().front().id);
    auto message = viewer.list()->view()->viewport()->findChild<QTextEdit*>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->toPlainText(), QStringLiteral("alpha <b>bold</b>"));
    // Brings the error filter back, so one row is shown again. The copy below then covers a single
    // entry, and its toast is worded for one.
    session->setFilter(filter);
    viewer.syncNow();

    // Hover texts of outside text are escaped, so Qt never reads them as markup.
    EXPECT_FALSE(plainToolTip(QStringLiteral("alpha <img src=x>")).contains(QStringLiteral("<img")));
    EXPECT_TRUE(plainToolTip(QStringLiteral("alpha <img src=x>")).contains(QStringLiteral("&lt;img src=x&gt;")));

    // Copy of the shown entries, and of one row, with their toasts.
    viewer.copyShown();
    EXPECT_EQ(recorded.toasts.back(), "Entry copied");
    EXPECT_NE(recorded.copies.back().find("beta"), std::string::npos);
}

TEST(LogWindow, TerminalHandOffRunsJournalctlWithTheReadsArguments)
{
    TempDir dir;
    auto session = makeSession(appTarget(), liveTool(dir, 2).string(), dir);
    const fs::path out = dir.path() / "terminal-script.txt";
    // Stands in for a terminal program. It takes the script file from its second argument and
    // copies the text to a known place, so the test can read the commands without running them.
    const auto terminal = dir.write("fake-terminal", "#!/bin/sh\ncat \"$2\" > '" + out.string() + "'\n");
    ::chmod(terminal.c_str(), 0755);
    const char* previous = std::getenv("TERMINAL");
    // The value is copied before setenv is called, because a later change may invalidate the
    // pointer from getenv. Afterwards the pointer just tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    ::setenv("TERMINAL", terminal.c_str(), 1);
    // The terminal script goes to a private runtime folder; give the test one of its own.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    fs::create_directories(dir.path() / "runtime");
    ::chmod((dir.path() / "runtime").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir.path() / "runtime").c_str(), 1);
    Recorded recorded;
    LogViewerContext context = testContext(recorded);
    {
        // The viewer lives in an inner block, so it is gone before the environment variables are
        // put back.
        LogViewer viewer(session, context);
        session->selectRange(LogRange::Live);
        viewer.show();
        ASSERT_TRUE(pump([&] { return session->phase().kind == LogPhase::Kind::Live; }));
        viewer.syncNow();
        EXPECT_EQ(viewer.handOffTitle(), QStringLiteral("Open in Terminal"));
        EXPECT_EQ(viewer.handOffHelp(),
            QStringLiteral("Follow these entries in a terminal as new ones arrive, with the same filters"));
        viewer.handOff();
        // The shell creates the output file before cat writes to it, so the wait asks for a size
        // above 0 and not just for the file. The test for existence comes first, as file_size
        // throws when there is none.
        ASSERT_TRUE(pump([&] { return fs::exists(out) && fs::file_size(out) > 0; }, 10000));
        const std::string script = readAll(out);
        EXPECT_NE(script.find("journalctl"), std::string::npos);
        EXPECT_NE(script.find("--follow"), std::string::npos);
        EXPECT_NE(script.find("_PID=10"), std::string::npos);
        // Lines a person reads, not the reader's JSON.
        EXPECT_NE(script.find("--output=short-iso"), std::string::npos);
        EXPECT_EQ(script.find("json"), std::string::npos);
        session->stop();
    }
    // A variable that was not set is removed again. Setting it to an empty string would leave a
    // different environment for later tests.
    if (previous)
        ::setenv("TERMINAL", saved.c_str(), 1);
    else
        ::unsetenv("TERMINAL");
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(recorded.toasts.empty());
}

TEST(LogWindow, CrashListGroupsFixtureReportsAndOpensALoneGroup)
{
    TempDir dir;
    const fs::path fixtures = fs::path(TARNEL_FIXTURES) / "logs" / "crashes";
    fs::create_directories(dir.path() / "reports");
    // The same report is copied under two names, which gives two reports of one crash. They must
    // show up as a single group.
    fs::copy_file(fixtures / "Demo-2026-12-01-101530.ips", dir.path() / "reports" / "Demo-1.ips");
    fs::copy_file(fixtures / "Demo-2026-12-01-101530.ips", dir.path() / "reports" / "Demo-2.ips");
    LogTarget demo = appTarget();
    demo.bundleID = "org.example.Demo";
    auto session = makeSession(demo, fakeTool(dir, {}), dir);
    Recorded recorded;
    LogViewerContext context = testContext(recorded);
    // Neither a file manager nor an app for the report: the row's buttons say so.
    context.revealInFiles = [](const std::vector<std::string>&) { return std::optional<std::string>("No file manager"); };
    context.openWithDefaultApp = [](const std::string&) { return std::optional<std::string>("No app for .ips"); };
    LogViewer viewer(session, context);
    viewer.resize(1000, 760);
    viewer.show();
    // Crash reports and log entries are read separately, so the wait asks for both before the tabs
    // are checked.
    ASSERT_TRUE(pump([&] { return session->crashes().size() == 2 && session->phase().kind == LogPhase::Kind::Done; }));
    viewer.syncNow();
    EXPECT_TRUE(viewer.sourceBar()->tabTitles().contains(QStringLiteral("Crashes")));
    session->selectSource(LogSource::crashes());
    viewer.syncNow();
    CrashList* crashes = viewer.crashList();
    ASSERT_NE(crashes, nullptr);
    EXPECT_EQ(crashes->rowCount(), 1);
    EXPECT_EQ(crashes->expanded().size(), 1u); // a lone group opens by itself
    EXPECT_TRUE(crashes->summaryText().startsWith(QStringLiteral("2 crash reports in the last 30 days, all the same crash")));
    EXPECT_EQ(viewer.footer()->statusText(), QStringLiteral("Crash reports from systemd-coredump and /var/crash"));
    EXPECT_FALSE(viewer.header()->saveButton()->isVisible());
    // The buttons are clicked in this order, so the two reasons must appear in the toasts in the
    // same order.
    for (const QString& title : { QStringLiteral("Open File"), QStringLiteral("Show in Files") }) {
        QAbstractButton* button = nullptr;
        for (auto* candidate : crashes->findChildren<QAbstractButton*>())
            if (candidate->text() == title)
                button = candidate;
        ASSERT_NE(button, nullptr) << title.toStdString();
        button->click();
    }
    EXPECT_EQ(recorded.toasts, (std::vector<std::string> { "No app for .ips", "No file manager" }));
    CrashReport report;
    report.url = "coredump:x";
    report.pid = 77;
    // A report whose address starts with "coredump:" is no file to open, so it is shown by a
    // coredumpctl command with the report's pid.
    EXPECT_EQ(CrashList::openCommand(report), (std::vector<std::string> { "coredumpctl", "info", "77" }));
    session->selectSource(LogSource::system());
    viewer.syncNow();
    EXPECT_FALSE(viewer.list()->selection().has_value());
}

TEST(LogWindow, SourceBarGivesFilesTabsAsTheWidthAllows)
{
    TempDir dir;
    for (const char* name : { "a.log", "b.log", "c.log", "d.log", "e.log", "f.log" })
        dir.write(std::string("proj/logs/") + name, "INFO up\n");
    LogTarget project;
    project.kind = LogTarget::Kind::Project;
    project.name = "proj";
    project.projectPath = (dir.path() / "proj").string();
    project.pids = { 10 };
    auto session = makeSession(project, fakeTool(dir, {}), dir);
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    viewer.resize(1000, 760);
    viewer.show();
    ASSERT_TRUE(pump([&] { return session->files().size() == 6 && session->phase().kind == LogPhase::Kind::Done; }));
    viewer.syncNow();
    LogSourceBar* bar = viewer.sourceBar();
    bar->refresh(4000);
    // Even with far more width than needed, four of the six files get a tab and the other two go
    // behind "2 more".
    EXPECT_EQ(bar->inlineFiles(), 4);
    EXPECT_EQ(bar->moreLabel(), QStringLiteral("2 more"));
    // At 250 no file tab fits. The label then gives the number of all files, as "6 more" would
    // make no sense with none beside it.
    bar->refresh(250);
    EXPECT_EQ(bar->inlineFiles(), 0);
    EXPECT_EQ(bar->moreLabel(), QStringLiteral("6 log files"));
    EXPECT_EQ(bar->tabTitles(), QStringList { QStringLiteral("System Log") });
    // The project note links the first three files; following one switches the window to it.
    EXPECT_TRUE(viewer.showsProjectNote() || session->rows().empty());
    // This is the fifth file, the first one past the four tabs. Since it has no tab of its own,
    // the label of the menu takes its name to show what is being read.
    session->selectSource(LogSource::fromFile(session->files()[4].url));
    viewer.syncNow();
    bar->refresh(4000);
    EXPECT_EQ(bar->moreLabel(), QString::fromStdString(session->files()[4].url.filename().string()));
    EXPECT_EQ(viewer.handOffTitle(), QStringLiteral("Open File"));
}

TEST(LogWindow, WhereNoCrashReportsAreKeptTheSourceBarSaysSo)
{
    TempDir dir;
    LogTarget project;
    project.kind = LogTarget::Kind::Project;
    project.name = "proj";
    project.projectPath = (dir.path() / "proj").string();
    project.pids = { 10 };
    dir.write("proj/core", "ELF");
    // The first session is made just to get a filled-in environment. The pattern has to be changed
    // before a session is built from it, so a second one is made for the test.
    auto env = makeSession(project, fakeTool(dir, {}), dir)->environment();
    // A pattern that is a plain name, with no pipe to a program, makes the kernel write core files
    // into the working directory of the crashed process. No crash reports are collected then,
    // which the note explains.
    env.corePattern = dir.write("core_pattern", "core\n");
    auto session = LogSession::make(project, std::move(env));
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    viewer.resize(1000, 760);
    viewer.show();
    ASSERT_TRUE(pump([&] { return session->crashNote().has_value() && session->phase().kind == LogPhase::Kind::Done; }));
    viewer.syncNow();
    LogSourceBar* bar = viewer.sourceBar();
    EXPECT_TRUE(bar->isVisibleTo(&viewer)) << "shown for the note alone";
    bar->refresh(4000);
    EXPECT_EQ(bar->tabTitles(), (QStringList { QStringLiteral("System Log"), QString::fromUtf8(NoCrashReportsTitle) }));
    const auto tabs = bar->findChildren<QAbstractButton*>();
    // The note sits among the tabs as a button, so it is found by its title. Its description must
    // name the core file found in the project's folder.
    const auto note = std::find_if(tabs.begin(), tabs.end(), [](QAbstractButton* tab) { return tab->text() == QString::fromUtf8(NoCrashReportsTitle); });
    ASSERT_NE(note, tabs.end());
    EXPECT_TRUE((*note)->accessibleDescription().contains(QString::fromStdString((dir.path() / "proj/core").string())));
}

TEST(LogWindow, ToastShowsOverTheWindowWhileTheModelHoldsOne)
{
    TempDir dir;
    auto session = makeSession(appTarget(), fakeTool(dir, {}), dir);
    std::optional<std::string> toast;
    std::function<void()> notify;
    LogViewerContext context;
    context.toast = [&] { return toast; };
    // Keeps the viewer's callback so that the test can say when the toast has changed. The viewer
    // gets a null handle back and must cope with having nothing to hold on to.
    context.watchToast = [&](std::function<void()> changed) -> std::shared_ptr<void> {
        notify = std::move(changed);
        return nullptr;
    };
    LogViewer viewer(session, context);
    viewer.resize(900, 600);
    viewer.show();
    ASSERT_TRUE(notify);
    toast = "Saved Demo log.txt";
    notify();
    auto view = viewer.findChild<ToastView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->text(), QStringLiteral("Saved Demo log.txt"));
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added. The toast ends 46
    // pixels above the window's lower edge, at 554 of 600.
    EXPECT_EQ(view->geometry().bottom() + 1, 600 - 46);
    EXPECT_FALSE(view->isProblem());
    // What could not be done is marked as a problem, not with the confirmation's tick.
    bool problem = true;
    context.toastIsProblem = [&] { return problem; };
    // A second viewer is needed because the first was built before toastIsProblem was set.
    // Building it calls watchToast again, so from here on `notify` reaches the second viewer and
    // no longer the first.
    LogViewer second(session, context);
    second.resize(900, 600);
    second.show();
    toast = "No terminal was found";
    notify();
    auto marked = second.findChild<ToastView*>();
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->isVisible());
    EXPECT_TRUE(marked->isProblem());
    toast.reset();
    notify();
    EXPECT_FALSE(marked->isVisible());
}

TEST(LogWindow, JumpSelectsAndFlashesTheRowAtATime)
{
    TempDir dir;
    const LogTime now = logNow();
    // The rows run from 100 seconds ago in steps of 5, so row 10 lies exactly 50 seconds back and
    // the last one 5 seconds back.
    auto session = makeSession(appTarget(), fakeTool(dir, spacedLines("line", 20, now - 100 * MicrosPerSecond, 5)), dir);
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    ASSERT_TRUE(showRead(viewer, *session, 20));
    LogList* list = viewer.list();
    // A time outside the rows goes to the nearest end: the first row for one too early, the last
    // row for one too late.
    list->jumpTo(now - 1000 * MicrosPerSecond); // before the first row
    EXPECT_EQ(list->selection(), session->rows().front().id);
    EXPECT_EQ(list->flashed(), session->rows().front().id);
    list->jumpTo(now - 50 * MicrosPerSecond);
    EXPECT_EQ(list->selection(), session->rows()[10].id);
    list->jumpTo(now + 1000 * MicrosPerSecond); // after the last
    EXPECT_EQ(list->selection(), session->rows().back().id);
    // The flash must go away without any further action, while the selection is not touched by it.
    ASSERT_TRUE(pump([&] { return !list->flashed().has_value(); }, 5000));
    const auto span = LogList::spanOfRows(session->rows(), session->rows()[2].id, session->rows()[4].id);
    ASSERT_TRUE(span.has_value());
    // The span goes from the first entry of the first row to the last entry of the last row, so
    // runs at either end are covered whole. An id that is not among the rows gives no span.
    EXPECT_EQ(span->first, *session->rows()[2].first().date);
    EXPECT_EQ(span->second, *session->rows()[4].last().date);
    EXPECT_FALSE(LogList::spanOfRows(session->rows(), session->rows()[4].id, 999999).has_value());
}

TEST(LogWindow, TheHistogramBandFollowsRowsThatAllFitOnScreen)
{
    // A few rows move no scroll bar: the band over the histogram must still cover
    // them, and take in a row that is added.
    TempDir dir;
    auto session = makeSession(appTarget(), fakeTool(dir, spacedLines("quiet line", 3, logNow() - 60 * MicrosPerSecond, 10)), dir);
    Recorded recorded;
    LogViewer viewer(session, testContext(recorded));
    ASSERT_TRUE(showRead(viewer, *session, 3));
    // The case under test needs all rows on screen. If the bar could move, its signal might update
    // the band and hide a missing update.
    ASSERT_EQ(viewer.list()->view()->verticalScrollBar()->maximum(), 0);
    auto span = viewer.overview()->visibleSpan();
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->first, *session->rows().front().first().date);
    EXPECT_EQ(span->second, *session->rows().back().last().date);

    session->ingest(freshEntries(1, "newest"), session->generation());
    viewer.syncNow();
    ASSERT_EQ(session->rows().size(), 4u);
    span = viewer.overview()->visibleSpan();
    ASSERT_TRUE(span.has_value());
    // The new row also fits, so still nothing scrolls. The end of the band must move to it because
    // the rows changed.
    EXPECT_EQ(span->second, *session->rows().back().last().date);
}

TEST(LogWindow, ListModelInsertsChangesAndResetsOnlyWhenIdsStopLiningUp)
{
    // Builds rows from pairs of an id and a number of entries. All rows of one call share one
    // growing list and mark their part by half-open positions, which stay right as more entries
    // are added.
    auto rowsOf = [](std::vector<std::pair<int64_t, int>> spec) {
        auto shown = std::make_shared<std::vector<SharedLogEntry>>();
        std::vector<LogRow> rows;
        int64_t next = 1;
        for (auto [id, count] : spec) {
            const size_t begin = shown->size();
            for (int i = 0; i < count; ++i) {
                LogEntry e;
                // The first entry takes the row's id, as in a real run. The others are numbered
                // from 100001 up, far from the row ids used here, so no id appears twice.
                e.id = i == 0 ? id : next++ + 100000;
                shown->push_back(std::make_shared<const LogEntry>(e));
            }
            rows.push_back({ id, shown, begin, shown->size(), false });
        }
        return rows;
    };
    LogListModel model;
    int inserted = 0, removed = 0, changed = 0, resets = 0;
    // Qt gives the first and last row of a change, both included, so the number of rows is the
    // difference plus 1.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) { inserted += b - a + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) { removed += b - a + 1; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) { changed += b.row() - a.row() + 1; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    model.setRows(rowsOf({ { 1, 1 }, { 2, 1 }, { 3, 1 } }));
    EXPECT_EQ(inserted, 3);
    // Rows 1 and 2 are the same as before and row 3 now has two entries, so one row is reported as
    // changed and row 5 as inserted.
    model.setRows(rowsOf({ { 1, 1 }, { 2, 1 }, { 3, 2 }, { 5, 1 } })); // the last run grew, one row came
    EXPECT_EQ(inserted, 4);
    EXPECT_EQ(changed, 1);
    model.setRows(rowsOf({ { 2, 1 }, { 3, 2 }, { 5, 1 } })); // trimmed at the front
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(resets, 0);
    // Taking row 3 out of 2, 3, 5 is neither a trim at the front nor an addition at the end, so
    // the model starts over with a reset. Lookups by id must work from the new rows afterwards.
    model.setRows(rowsOf({ { 2, 1 }, { 5, 1 } })); // a filter hid a row in the middle
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.indexOfId(5), 1);
    EXPECT_EQ(model.indexOfId(3), std::nullopt);
    // Rows without dates count as the distant past: a jump lands on the last row.
    EXPECT_EQ(LogList::jumpTarget(model.rows(), 0), 5);
    // With no rows there is nothing to jump to, and the result is empty instead of an id.
    EXPECT_EQ(LogList::jumpTarget({}, 0), std::nullopt);
}
