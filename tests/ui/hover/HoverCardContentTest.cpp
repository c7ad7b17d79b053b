/*
 * Checks what the hover cards say about apps, processes and projects, and how an open card keeps
 * up with changing data. The first tests hand fixtures to the card builders and compare the
 * returned spec: subtitle, notes, lines, figures and buttons. Later ones replace the process-wide
 * facts reader and clear its cache before and after, because both outlive a single test. The live
 * card tests feed snapshots to an AppModel and read the card's spec again, pumping events where
 * facts arrive late. The trigger test supplies its own clock and scheduler, so it needs no real
 * waiting.
 */
#include "app/AppModel.h"
#include "support/ServerMarks.h"
#include "ui/hover/HoverAction.h"
#include "ui/hover/HoverCards.h"
#include "ui/hover/HoverCardContent.h"
#include "ui/hover/HoverDetailsCenter.h"
#include "ui/hover/HoverFacts.h"
#include "ui/kit/Palette.h"

#include "ui/hover/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <thread>

#include <unistd.h>

using namespace tarnel;
using tarnel::test::waitFor;

namespace {

// Eight cores and 16 GiB are the whole against which a card works out shares, so the percentages
// expected below depend on these values.
Snapshot machine()
{
    Snapshot s;
    s.cpu.logicalCores = 8;
    s.memory.total = 16ull << 30;
    return s;
}

// The path follows from the name, which lets a test change the program by changing the name alone.
// Each process uses half a core, so two of them add up to 1.00.
ProcessUsage process(int32_t pid, std::string name, uint64_t memory, bool limited = false)
{
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    p.path = "/usr/bin/" + p.name;
    p.memory = memory;
    p.limited = limited;
    p.cpu = 0.5;
    return p;
}

// Passing the processes through add builds the app's totals, so its figures agree with its process
// list. The identity stays the same whatever the kind, and tests that need to tell two apps apart
// overwrite the id afterwards.
AppUsage app(AppIdentity::Kind kind, std::vector<ProcessUsage> processes)
{
    AppUsage a;
    a.identity.id = "app.id";
    a.identity.name = "Editor";
    a.identity.kind = kind;
    // Other kinds keep an empty bundle path.
    if (kind == AppIdentity::Kind::app)
        a.identity.bundlePath = "/usr/share/applications/editor.desktop";
    for (auto& p : processes)
        a.add(p);
    return a;
}

// Keeps the order of the buttons, so comparing the result checks their arrangement as well as
// their presence.
std::vector<std::string> labels(const std::vector<HoverCardSpec::Button>& buttons)
{
    std::vector<std::string> out;
    for (auto& b : buttons)
        out.push_back(b.label);
    return out;
}

// Gives the line labels in card order; tests that read a line by index rely on that order.
std::vector<std::string> lineLabels(const HoverCardSpec& card)
{
    std::vector<std::string> out;
    for (auto& l : card.lines)
        out.push_back(l.label);
    return out;
}

// The default of 100 MiB is 104,857,600 bytes, which the cards show in decimal units as about 105
// MB. The expected amounts of freed memory follow from that.
ProjectProcess projectProcess(int32_t pid, bool shell, std::vector<int64_t> ports = {}, uint64_t memory = 100 << 20)
{
    ProjectProcess p;
    p.pid = pid;
    p.name = shell ? "bash" : "node";
    p.isShell = shell;
    p.ports = std::move(ports);
    p.memory = memory;
    return p;
}

} // namespace

TEST(HoverCardContentTest, AppCardByState)
{
    Snapshot snap = machine();
    // Ports are keyed by process ID. Both processes of the running app hold 3000, and 55000 lies
    // among the ephemeral ports, so the card has one duplicate to merge and one port to leave out.
    snap.ports[11] = { 3000, 55000, 8080 };
    snap.ports[12] = { 3000 };
    struct Case {
        const char* name;
        AppUsage app;
        bool running;
        std::string subtitle;
        std::optional<std::string> note;
        std::vector<std::string> lines;
        std::vector<std::string> leading;
        std::vector<std::string> trailing;
        size_t memoryList;
    };
    // The last number in a case is the length of the card's process list: an app with two
    // processes lists both, while one with a single process lists none. The quit app loses its
    // Quit button but can still be shown in Files, and the system group offers neither.
    const Case cases[] = {
        { "running app", app(AppIdentity::Kind::app, { process(11, "editor", 300 << 20), process(12, "helper", 100 << 20) }),
            true, "App \u00b7 2 processes", std::nullopt, { "Origin", "Ports", "Path" },
            { "Show Details\u2026", "Show in Files" }, { "Quit\u2026" }, 2 },
        { "quit app", app(AppIdentity::Kind::app, { process(13, "editor", 1) }), false, "App \u00b7 1 process",
            "Editor isn't running any more.", { "Origin", "Path" }, { "Show Details\u2026", "Show in Files" }, {}, 0 },
        { "system group", app(AppIdentity::Kind::system, { process(14, "systemd", 1) }), true,
            "Part of Linux \u00b7 1 process", std::nullopt, {}, { "Show Details\u2026" }, {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = appCard({ c.app, c.running, &snap, {}, std::nullopt });
        EXPECT_EQ(card.subtitle, c.subtitle);
        EXPECT_EQ(card.notesBefore.empty() ? std::nullopt : std::optional(card.notesBefore[0].text), c.note);
        EXPECT_EQ(lineLabels(card), c.lines);
        EXPECT_EQ(labels(card.leading), c.leading);
        EXPECT_EQ(labels(card.trailing), c.trailing);
        EXPECT_EQ(card.processes.size(), c.memoryList);
        // Stops the test if the count differs, because the checks below pick figures by index.
        ASSERT_EQ(card.figures.size(), 6u);
    }
    auto running = appCard({ cases[0].app, true, &snap, {}, std::nullopt });
    EXPECT_EQ(running.lines[1].ports, (std::vector<int64_t> { 3000, 8080 })); // ephemeral dropped, shared once
    EXPECT_EQ(running.processes[0].name, "editor");
    // Two processes at 0.5 make 1.00 core, and 1 of 8 is 12.5 %, which the card shows as 12%.
    EXPECT_EQ(running.figures[0].detail, "1.00 of 8 cores \u00b7 12% of this computer");
    // A graphics share nothing measured is unknown, not 0 %.
    Snapshot measured = snap;
    for (const bool available : { false, true }) {
        // The app is the same in both rounds, so only this flag decides between a dash and a
        // value.
        measured.gpu.perAppAvailable = available;
        const auto gpu = appCard({ cases[0].app, true, &measured, {}, std::nullopt }).figures[2];
        EXPECT_EQ(gpu.title, "GPU");
        EXPECT_EQ(gpu.value == "\u2014", !available) << gpu.value;
    }
    auto system = appCard({ cases[2].app, true, &snap, {}, std::nullopt });
    EXPECT_TRUE(system.text->starts_with("Processes that are part of Linux."));
}

TEST(HoverCardContentTest, AppCardOtherUserNotesAndToolSentence)
{
    Snapshot snap = machine();
    struct Case {
        std::vector<bool> limited;
        std::optional<std::string> note;
    };
    // The wording depends on how many processes are limited out of how many: none gives no note, a
    // lone one is called "it", all of several become "its processes", and 2 of 5 are counted by
    // number.
    const Case cases[] = {
        { { false, false }, std::nullopt },
        { { true }, "It runs as another user, so its disk and power use can't be measured." },
        { { true, true }, "Its processes run as another user, so their disk and power use isn't counted." },
        { { true, true, false, false, false }, "2 of its processes run as another user, so their disk and power use isn't counted." },
    };
    for (const auto& c : cases) {
        std::vector<ProcessUsage> processes;
        // Process IDs run from 20 upward so that no two processes in an app share one.
        for (size_t i = 0; i < c.limited.size(); ++i)
            processes.push_back(process(static_cast<int32_t>(20 + i), "p", 1, c.limited[i]));
        auto card = appCard({ app(AppIdentity::Kind::tool, processes), true, &snap, {}, std::nullopt });
        EXPECT_EQ(card.notesAfter.empty() ? std::nullopt : std::optional(card.notesAfter[0].text), c.note);
    }
    // A name with no description of its own makes the card fall back to the general sentence for
    // tools.
    auto tool = app(AppIdentity::Kind::tool, { process(30, "zz-unknown-tool", 1) });
    tool.identity.name = "zz-unknown-tool";
    EXPECT_EQ(appCard({ tool, true, &snap, {}, std::nullopt }).text,
        "A program started outside an app: a database, a server, a script or a command you ran.");
}

TEST(HoverCardContentTest, ProcessCardByState)
{
    Snapshot snap = machine();
    Project project;
    project.path = "/home/u/site";
    project.name = "site";
    // The project has a shell as its first process and a server on port 3000 as its second; the
    // role set below goes to the second.
    project.processes = { projectProcess(40, true), projectProcess(41, false, { 3000 }) };
    ProcessRole role;
    role.category = ProcessRole::Category::server;
    role.title = "Dev server";
    role.detail = "Safe to stop.";
    project.processes[1].role = role;
    auto other = process(50, "postgres", 1 << 20, true);
    // Owned by root and marked as limited, this process stands for one whose disk and power use
    // can't be measured.
    other.uid = 0;
    struct Case {
        const char* name;
        ProcessHoverCardContent content;
        std::string symbol;
        std::vector<std::string> trailing;
        std::string power;
    };
    // Power is a dash in all three cases for two different reasons: the first process is limited,
    // and the other two have no usage record, only their entry in the project. The shell gets no
    // button to stop it, and the server's button says "Stop" where the app's process says "Quit".
    const Case cases[] = {
        { "another user's", { 50, "postgres", other, app(AppIdentity::Kind::tool, { other }), true, std::nullopt, &snap },
            "lock", { "Quit Process\u2026" }, "\u2014" },
        { "a shell", { 40, "bash", std::nullopt, std::nullopt, true, project, &snap }, "terminal", {}, "\u2014" },
        { "a server role", { 41, "node", std::nullopt, std::nullopt, true, project, &snap }, "server.rack",
            { "Stop Process\u2026" }, "\u2014" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = processCard(c.content);
        ASSERT_FALSE(card.notesAfter.empty());
        EXPECT_EQ(card.notesAfter.back().symbol, c.symbol);
        EXPECT_EQ(labels(card.trailing), c.trailing);
        EXPECT_EQ(card.figures[3].value, c.power);
    }
    // The owner's name is looked up off the main thread (the user database may ask a directory
    // server): until then the card has no "Runs as" line, and building it asks nothing.
    auto stranger = cases[0].content;
    // Looked-up owners are remembered for the whole run, so this must be an ID that nothing has
    // asked for before; otherwise the line would already be there.
    stranger.process->uid = 4000000123u;
    EXPECT_EQ(lineLabels(processCard(stranger)), (std::vector<std::string> { "Path" }));
    std::string looked;
    // The join makes the lookup finish before its result is read, and the card built afterwards
    // finds the name already known.
    std::thread([&] { looked = ownerText(4000000123u); }).join();
    EXPECT_TRUE(looked.starts_with("user 4000000123"));
    EXPECT_EQ(knownOwnerText(4000000123u), looked);
    EXPECT_EQ(lineLabels(processCard(stranger)), (std::vector<std::string> { "Runs as", "Path" }));

    // Root's name has to be looked up first, or the card below would lack its "Runs as" line.
    ownerText(0);
    auto limitedCard = processCard(cases[0].content);
    EXPECT_EQ(lineLabels(limitedCard), (std::vector<std::string> { "Runs as", "Path" }));
    // When the tests themselves run as root, being the current user takes precedence over being
    // the system.
    EXPECT_EQ(limitedCard.lines[0].text, ::getuid() == 0 ? "root (you)" : "root (the system)");
    EXPECT_EQ(limitedCard.subtitle, "PID 50 \u00b7 part of Editor");

    // With no usage record, the memory figure and the port still come from the project's own entry
    // for process 41. There is no path or owner to show, so Ports is the single line left, and the
    // subtitle names the project in place of an app.
    auto noRecord = processCard({ 41, "node", std::nullopt, std::nullopt, false, project, &snap });
    EXPECT_EQ(noRecord.subtitle, "PID 41 \u00b7 in site");
    EXPECT_FALSE(noRecord.open);
    EXPECT_EQ(noRecord.figures[2].value, "\u2014");
    EXPECT_NE(noRecord.figures[1].value, "\u2014");
    EXPECT_TRUE(noRecord.trailing.empty()); // quit: no buttons to stop
    EXPECT_EQ(noRecord.notesBefore[0].text, "This process has quit.");
    EXPECT_EQ(lineLabels(noRecord), (std::vector<std::string> { "Ports" }));
}

TEST(HoverCardContentTest, ProjectCardByState)
{
    Snapshot snap = machine();
    // The same moment is used for the idle start and for the card, so the idle time is exactly 45
    // minutes however slowly the test runs.
    const Date now = currentDate();
    Project project;
    project.path = "/home/u/site";
    project.name = "site";
    project.kind = "node";
    project.status = ProjectStatus::idle(now - std::chrono::minutes(45));
    project.isIdleServer = true;
    project.processes = { projectProcess(1, true), projectProcess(2, false, { 3000 }), projectProcess(3, false, { 5173 }) };
    project = test::markServers(project);
    auto idle = projectCard({ project, true, &snap, {}, now });
    EXPECT_EQ(idle.subtitle, "Node.js project \u00b7 3 processes");
    // Only the two servers count as freed: 2 times 104,857,600 bytes is about 209.7 MB, shown as
    // 210. With the shell included it would be about 315 MB.
    EXPECT_EQ(idle.notesBefore[0].text, "Idle for 45 min. Stopping it frees 210\u00a0MB and ports 3000 and 5173.");
    EXPECT_EQ(idle.notesBefore[0].color, Palette::projects());
    EXPECT_EQ(labels(idle.trailing), (std::vector<std::string> { "Stop Project\u2026" }));
    EXPECT_EQ(idle.figures[2].value, "\u2014");

    Project eight = project;
    // A kind without a display name is shown as it stands, whereas "node" above became "Node.js".
    eight.kind = "zig";
    eight.isIdleServer = false;
    eight.status = ProjectStatus::working();
    // Adds processes 4 to 8 to the three already there, which makes eight.
    for (int i = 4; i <= 8; ++i)
        eight.processes.push_back(projectProcess(i, false));
    auto working = projectCard({ eight, true, &snap, {}, now });
    EXPECT_EQ(working.subtitle, "zig project \u00b7 8 processes");
    EXPECT_EQ(working.notesBefore[0].text, "Working right now.");
    // The list stops at six, and the remaining two are summed up in the text of "more".
    EXPECT_EQ(working.processes.size(), 6u);
    EXPECT_EQ(working.more, "and 2 more");

    Project shells = project;
    // Without a kind the subtitle falls back to plain "Project".
    shells.kind.reset();
    shells.processes = { projectProcess(1, true) };
    // The project still carries its idle status, but not running takes precedence: the note says
    // so and the stop button goes. The buttons that only need the folder remain.
    auto gone = projectCard({ shells, false, &snap, {}, now });
    EXPECT_EQ(gone.subtitle, "Project \u00b7 1 process");
    EXPECT_EQ(gone.notesBefore[0].text, "Nothing runs in this project any more.");
    EXPECT_TRUE(gone.trailing.empty());
    EXPECT_EQ(labels(gone.leading), (std::vector<std::string> { "Open in Terminal", "Show in Files" }));
}

// The same process ID sits in two apps on purpose. The given app wins if it holds the process, an
// ID that matches no app falls back to the first holder, and an unknown process gives an empty
// result.
TEST(HoverCardContentTest, LocateProcessPrefersTheGivenApp)
{
    Snapshot snap;
    auto first = app(AppIdentity::Kind::tool, { process(7, "a", 1) });
    first.identity.id = "first";
    auto second = app(AppIdentity::Kind::tool, { process(7, "b", 2) });
    second.identity.id = "second";
    snap.apps = { first, second };
    EXPECT_EQ(locateProcess(7, std::string("second"), snap).first->name, "b");
    EXPECT_EQ(locateProcess(7, std::string("missing"), snap).first->name, "a");
    EXPECT_EQ(locateProcess(7, std::nullopt, snap).second->identity.id, "first");
    EXPECT_FALSE(locateProcess(8, std::nullopt, snap).first);
}

TEST(HoverCardContentTest, OwnerTexts)
{
    // The current user is passed in, so the expected texts don't depend on who runs the tests.
    const uint32_t own = 1000;
    struct Case {
        uint32_t uid;
        std::string ends;
    };
    // IDs 1, 65534 and 4000000000 lie outside the default range for ordinary users and so count as
    // system services. Root is told apart from them, and the current user is marked as "you".
    const Case cases[] = {
        { 0, "root (the system)" },
        { own, " (you)" },
        { 1, " (a system service)" },
        { 65534, " (a system service)" },
        { 4000000000u, " (a system service)" },
        { 2000, "" },
    };
    for (const auto& c : cases) {
        std::string text = ownerText(c.uid, own, UserIdRange {});
        SCOPED_TRACE(text);
        EXPECT_TRUE(text.ends_with(c.ends));
    }
    // The range now reaches past 4000000000, so the same ID that was a system service above is an
    // ordinary user and gets no suffix.
    EXPECT_EQ(ownerText(4000000000u, own, UserIdRange { 1000, 4000000001u }), "user 4000000000");
    // Being the current user is checked ahead of being root.
    EXPECT_EQ(ownerText(0, 0, UserIdRange {}), userName(0) + " (you)");
}


TEST(HoverCardContentTest, FactsAreReadOncePerPath)
{
    clearBundleFactsCache();
    // Atomic because the reader can run on another thread than the one that checks the count.
    std::atomic<int> reads { 0 };
    // The reader is shared by the whole process, so the original is kept and put back at the end.
    auto saved = bundleFactsReader();
    bundleFactsReader() = [&](const std::string&, bool isApp) {
        ++reads;
        return HoverBundleFacts { isApp ? std::optional<std::string>("1.2") : std::nullopt, "Debian package x" };
    };
    std::optional<HoverBundleFacts> got;
    loadBundleFacts("/usr/bin/x", true, [&](const HoverBundleFacts& f) { got = f; });
    EXPECT_FALSE(got); // never on the spot the first time
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }, 5000));
    EXPECT_EQ(got->version, "1.2");
    std::optional<HoverBundleFacts> again;
    loadBundleFacts("/usr/bin/x", true, [&](const HoverBundleFacts& f) { again = f; });
    EXPECT_TRUE(again); // from the cache, at once
    EXPECT_EQ(reads, 1);
    bundleFactsReader() = saved;
    // Removes the made-up facts, which a later test asking for the same path would otherwise be
    // given.
    clearBundleFactsCache();
}

// A tool's card shows the path of its live first process; the origin beside it is that
// same program's, read again when the first process changes, and a late answer for the
// path shown before is dropped.
TEST(HoverCardContentTest, TheOriginIsThatOfThePathTheCardShows)
{
    clearBundleFactsCache();
    auto saved = bundleFactsReader();
    // The flag is shared, not a plain local, because a reader still sleeping on another thread may
    // look at it after the test has returned.
    auto slowFirst = std::make_shared<std::atomic<bool>>(true);
    // The reader lets go however the test ends.
    std::unique_ptr<void, std::function<void(void*)>> letGo(&slowFirst, [slowFirst](void*) { *slowFirst = false; });
    // Holds back the answer for pactl alone, so that the one for python3, asked for later,
    // overtakes it.
    bundleFactsReader() = [slowFirst](const std::string& path, bool) {
        if (path == "/usr/bin/pactl")
            while (*slowFirst)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return HoverBundleFacts { std::nullopt, "Debian package of " + path };
    };
    // Tells three states apart: no value when the card has no Origin line, "?" when the line is
    // there but its facts haven't come, and otherwise the signer's text.
    auto origin = [](const HoverCard& card) -> std::optional<std::string> {
        for (const auto& line : card.spec().lines)
            if (line.label == "Origin")
                return line.facts && line.facts->signer ? line.facts->signer : std::optional<std::string>("?");
        return std::nullopt;
    };
    auto path = [](const HoverCard& card) {
        for (const auto& line : card.spec().lines)
            if (line.label == "Path")
                return line.text;
        return std::string();
    };
    AppModel model(AppModel::Environment {});
    Snapshot snap = machine();
    snap.apps = { app(AppIdentity::Kind::tool, { process(80, "pactl", 1 << 20) }) };
    model.setSnapshot(snap);
    HoverCard card(AppHoverSubject { snap.apps[0] }, model);
    EXPECT_EQ(path(card), "/usr/bin/pactl");

    // The first process is now another program before the first answer came.
    snap.apps = { app(AppIdentity::Kind::tool, { process(81, "python3", 1 << 20) }) };
    // The card takes over the new path within this call, since the check below runs without
    // pumping events.
    model.setSnapshot(snap);
    EXPECT_EQ(path(card), "/usr/bin/python3");
    // The answer for pactl is still held back here, so this can only succeed if one read doesn't
    // wait for another.
    ASSERT_TRUE(waitFor([&] { return origin(card) == "Debian package of /usr/bin/python3"; }, 5000));
    *slowFirst = false;
    // A dropped answer leaves no sign to wait for, so events are pumped for 100 ms to give it time
    // to arrive and do harm if it were accepted.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(origin(card), "Debian package of /usr/bin/python3") << "the late answer for pactl is dropped";
    EXPECT_EQ(path(card), "/usr/bin/python3");

    // Back to a program read before: its origin is there at once.
    snap.apps = { app(AppIdentity::Kind::tool, { process(82, "pactl", 1 << 20) }) };
    model.setSnapshot(snap);
    ASSERT_TRUE(waitFor([&] { return origin(card) == "Debian package of /usr/bin/pactl"; }, 5000));
    EXPECT_EQ(path(card), "/usr/bin/pactl");
    bundleFactsReader() = saved;
    clearBundleFactsCache();
}

TEST(HoverCardContentTest, TriggerGoesQuietAndRunsTheActionAfterTheDelay)
{
    AppModel::Environment env;
    AppModel model(std::move(env));
    // The clock stands still at 10 for the whole test, so the quiet period begun by the trigger
    // can't run out before the last check.
    double now = 10;
    HoverEnvironment henv;
    henv.now = [&] { return now; };
    henv.pointer = [] { return QPoint(); };
    henv.applicationActive = [] { return true; };
    henv.windowAt = [](QPoint) { return nullptr; };
    henv.setTicking = [](bool) {};
    HoverDetailsCenter center(henv);
    double delay = -1;
    std::function<void()> later;
    auto quitting = app(AppIdentity::Kind::app, { process(60, "editor", 1) });
    // The scheduler passed in only records the delay and the work, which lets the test look at the
    // model before the action runs and then start it by hand.
    HoverAction::trigger({ HoverAction::QuitApp { quitting } }, model, center, [&](double s, std::function<void()> w) {
        delay = s;
        later = std::move(w);
    });
    EXPECT_DOUBLE_EQ(delay, 0.1);
    EXPECT_FALSE(model.quitRequest()); // not yet
    later();
    ASSERT_TRUE(model.quitRequest());
    EXPECT_TRUE(std::holds_alternative<QuitRequest::App>(model.quitRequest()->what));
    // No new card may start for 0.6 s.
    QWidget window;
    auto anchor = std::make_shared<HoverAnchor>();
    // Hovering would normally make this the pending anchor; during the quiet period it must be
    // ignored.
    center.hover(anchor);
    EXPECT_FALSE(center.pendingAnchor());
}

TEST(HoverCardContentTest, AnOpenCardFollowsEverySampleAndFallsBackWhenTheAppQuits)
{
    clearBundleFactsCache();
    auto saved = bundleFactsReader();
    bundleFactsReader() = [](const std::string&, bool) { return HoverBundleFacts { "2.0", "Debian package editor" }; };
    AppModel model(AppModel::Environment {});
    auto editor = app(AppIdentity::Kind::app, { process(70, "editor", 10 << 20) });
    Snapshot snap = machine();
    snap.apps = { editor };
    model.setSnapshot(snap);
    HoverCard card(AppHoverSubject { editor }, model);
    EXPECT_EQ(labels(card.spec().trailing), (std::vector<std::string> { "Quit\u2026" }));
    // Origin and Path are there from the start, and the version becomes the third line once the
    // facts are read. It goes in first, which is why index 0 is checked next.
    ASSERT_TRUE(waitFor([&] { return card.spec().lines.size() == 3; }, 5000)); // the version line arrives
    EXPECT_EQ(card.spec().lines[0].text, "2.0");

    auto busier = editor;
    // Sets the app's total directly: 2 GiB is 2,147,483,648 bytes, shown in decimal units as 2.15
    // GB.
    busier.memory = 2ull << 30;
    snap.apps = { busier };
    model.setSnapshot(snap);
    EXPECT_EQ(card.spec().figures[1].value, "2.15 GB");
    // This snapshot holds no apps, which is how the card learns that its app has quit. It keeps
    // the last known app, so the note can still name it.
    model.setSnapshot(machine());
    EXPECT_EQ(card.spec().notesBefore.at(0).text, "Editor isn't running any more.");
    EXPECT_TRUE(card.spec().trailing.empty());
    bundleFactsReader() = saved;
    clearBundleFactsCache();
}
