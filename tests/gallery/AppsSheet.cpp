/*
 * Builds gallery sheets of the app list card and the app inspector from a made-up machine. Each
 * sheet takes a world from freshWorld(), feeds it a machine() snapshot through settle(), which
 * adds a short past before the present, and then creates widgets on that world's model and
 * preferences. Widgets of one sheet share that world, so the order of model changes and widget
 * creation decides what each one shows. The copy menu sheet has a second step that paints the menu
 * onto the finished sheet.
 */
#include "support/OverviewSample.h"

#include "GallerySheet.h"

#include "ui/apps/AppInspector.h"
#include "ui/apps/AppListCard.h"
#include "ui/apps/AppRow.h"
#include "ui/apps/PullDownButton.h"
#include "ui/hover/HoverFacts.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <cmath>
#include <thread>

using namespace tarnel;
using namespace tarnel::gallery;
using namespace tarnel::sample;

namespace {

// Worlds stay in the static vector until the program ends, because the returned references and the
// widgets built on them must remain valid. Holding them by unique_ptr keeps earlier references
// good when the vector grows.
OverviewWorld& freshWorld()
{
    static std::vector<std::unique_ptr<OverviewWorld>> worlds;
    worlds.push_back(std::make_unique<OverviewWorld>());
    // No package database lookups for made-up paths.
    bundleFactsReader() = [](const std::string& path, bool isApp) {
        HoverBundleFacts facts;
        // Only paths that begin with /usr/ get a signer, so node, which lives under /home, shows
        // the case without one.
        if (path.find("/usr/") == 0)
            facts.signer = "Debian package " + std::string(isApp ? "firefox-esr" : "postgresql-15");
        if (isApp)
            facts.version = "115.6.0esr";
        return facts;
    };
    return *worlds.back();
}

ProcessUsage proc(int32_t pid, std::string name, double cpu, uint64_t memory, std::string path = {})
{
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    // Without a path the process is placed in the browser's directory under its own name.
    p.path = path.empty() ? "/usr/lib/firefox-esr/" + p.name : std::move(path);
    p.cpu = cpu;
    p.memory = memory;
    // Disk and network rates follow the CPU share, so a process at 0.9 reads 18000 from disk and
    // takes in 81000 from the network, and rankings by those metrics have something to sort.
    p.diskRead = 20000 * cpu;
    p.netIn = 90000 * cpu;
    return p;
}

AppUsage makeApp(std::string id, std::string name, AppIdentity::Kind kind, std::vector<ProcessUsage> processes)
{
    AppUsage a;
    a.identity.id = std::move(id);
    a.identity.name = std::move(name);
    a.identity.kind = kind;
    // Only the app kind gets a desktop file and bundle ID, both made from the id: "firefox-esr"
    // gives /usr/share/applications/firefox-esr.desktop. Tools and the system group keep these
    // fields at their defaults.
    if (kind == AppIdentity::Kind::app) {
        a.identity.bundlePath = "/usr/share/applications/" + a.identity.id + ".desktop";
        a.identity.bundleID = a.identity.id;
    }
    for (const auto& p : processes)
        a.add(p);
    return a;
}

// A machine with a browser of many helpers, a dev server on ports, a database of another user,
// the system's processes and `extra` small apps.
Snapshot machine(int extra)
{
    // Starts from the shared sample so that the fields not set here keep plausible values; the
    // apps, date, ports and process count are replaced.
    Snapshot s = sampleSnapshot(0, false);
    s.apps.clear();
    s.date = currentDate();
    std::vector<ProcessUsage> browser { proc(2101, "firefox-esr", 0.9, 820ull << 20) };
    // Adds 42 helpers with pids 2200 to 2241. Every third one is "WebExtensions", 14 in all; CPU
    // cycles from 0 to 0.12 and memory climbs from 40 to 163 MiB.
    for (int i = 0; i < 42; ++i)
        browser.push_back(proc(2200 + i, i % 3 ? "Isolated Web Content" : "WebExtensions", 0.02 * (i % 7), uint64_t(40 + i * 3) << 20));
    s.apps.push_back(makeApp("firefox-esr", "Firefox ESR", AppIdentity::Kind::app, browser));
    s.apps.push_back(makeApp("node", "node", AppIdentity::Kind::tool,
        { proc(5120, "node", 0.42, 310ull << 20, "/home/dev/.nvm/versions/node/v20.11.0/bin/node"),
            proc(5133, "esbuild", 0.05, 40ull << 20, "/home/dev/shop/node_modules/@esbuild/linux-x64/bin/esbuild") }));
    auto db = makeApp("postgres", "postgres", AppIdentity::Kind::tool,
        { proc(900, "postgres", 0.03, 120ull << 20, "/usr/lib/postgresql/15/bin/postgres"),
            proc(905, "postgres: checkpointer", 0, 30ull << 20, "/usr/lib/postgresql/15/bin/postgres") });
    // Marks the processes before push_back copies db; a change to db after that would not reach
    // the snapshot.
    for (auto& p : db.processes)
        p.limited = true;
    s.apps.push_back(db);
    std::vector<ProcessUsage> system;
    // Odd numbers become kworker threads and even ones journald, with pids 100 to 139 that stay
    // clear of the other groups.
    for (int i = 0; i < 40; ++i)
        system.push_back(proc(100 + i, i % 2 ? "kworker/u16:" + std::to_string(i) : "systemd-journald", 0.003 * i, uint64_t(4 + i) << 20, "/usr/lib/systemd/systemd-journald"));
    s.apps.push_back(makeApp("system", "System", AppIdentity::Kind::system, system));
    s.apps.push_back(makeApp("org.example.AVeryLongApplicationNameThatKeepsGoing",
        "A Very Long Application Name That Keeps Going And Going", AppIdentity::Kind::app,
        { proc(7001, "a-very-long-process-name-that-keeps-going-and-going-and-going", 0.2, 200ull << 20) }));
    // The five apps above come first, so machine(0) has 5 and machine(38) has 43, the number in
    // the card's caption.
    for (int i = 0; i < extra; ++i)
        s.apps.push_back(makeApp("app" + std::to_string(i), "Helper App " + std::to_string(i), AppIdentity::Kind::app,
            { proc(8000 + i, "helper" + std::to_string(i), 0.001 * i, uint64_t(10 + i) << 20) }));
    // Keyed by pid: 5120 is node and 2101 the browser's main process, so these must match the pids
    // given to proc() above.
    s.ports = { { 5120, { 3000, 5173, 24678 } }, { 2101, { 6000 } } };
    // Counted again because the sample's figure belongs to the apps that were cleared. machine(0)
    // gives 43 + 2 + 2 + 40 + 1 = 88.
    s.processCount = 0;
    for (const auto& a : s.apps)
        s.processCount += int64_t(a.processes.size());
    return s;
}

// Feeds samples + 1 snapshots, oldest first and 2 seconds apart, ending at the snapshot's own
// date: with 2 samples they are dated 4, 2 and 0 seconds back.
void settle(OverviewWorld& w, const Snapshot& snapshot, int samples)
{
    for (int i = samples; i >= 0; --i) {
        Snapshot past = snapshot;
        past.date = snapshot.date - std::chrono::seconds(2 * i);
        // The factor swings between 0.2 and 1 to give graphs a shape. It changes the app totals
        // only, not their processes, and is 0.6 at i = 0, so the newest ingested sample lies below
        // the real value.
        for (auto& a : past.apps)
            a.cpu *= 0.6 + 0.4 * std::sin(i / 5.0);
        w.model->ingest(past, {});
    }
    // Sets the unscaled snapshot last, so the current figures are those machine() gave.
    w.model->setSnapshot(snapshot);
}

QWidget* card(OverviewWorld& w, Metric metric, ListMode mode, std::function<void(AppListCard&)> tweak = {})
{
    // Written before the card is made, in preferences that all cards of this world share, so the
    // last card made decides the stored mode.
    w.preferences->defaults().set("listMode", std::string(listModeRawValue(mode)));
    auto* view = new AppListCard(*w.model, *w.preferences, metric);
    if (tweak)
        tweak(*view);
    view->setFixedWidth(780);
    return view;
}

QWidget* pair(QWidget* left, QWidget* right)
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(left, 0, Qt::AlignTop);
    layout->addWidget(right, 0, Qt::AlignTop);
    return page;
}

QWidget* inspector(OverviewWorld& w, const std::string& id, bool embedded, std::function<void(AppInspector&)> tweak = {})
{
    auto* view = new AppInspector(*w.model, *w.preferences, id, embedded);
    if (tweak)
        tweak(*view);
    return sized(view, embedded ? 520 : 700, 1500);
}

GallerySheetRegistration appsCard { { QStringLiteral("apps-card"), [](Appearance) -> QWidget* {
    auto& w = freshWorld();
    settle(w, machine(38), 2);
    return column({ caption(QStringLiteral("Apps, ranked by CPU: an open row, 43 apps, Show All, ports, a lock, long names")),
        card(w, Metric::cpu, ListMode::apps, [](AppListCard& c) { c.toggle("firefox-esr"); }) });
} } };

GallerySheetRegistration appsCardProcesses { { QStringLiteral("apps-card-processes"), [](Appearance) -> QWidget* {
    auto& w = freshWorld();
    settle(w, machine(0), 2);
    // Both search cards are made in apps mode here, before the process card in the column below
    // switches the shared setting.
    auto* empty = card(w, Metric::memory, ListMode::apps, [](AppListCard& c) { c.setSearch("nothing-matches-this"); });
    auto* search = card(w, Metric::network, ListMode::apps, [](AppListCard& c) { c.setSearch(":3000"); });
    return column({ caption(QStringLiteral("Processes, ranked by memory: ports, locks of other users' processes")),
        card(w, Metric::memory, ListMode::processes), caption(QStringLiteral("A search with no match")), empty,
        caption(QStringLiteral("Search :3000 finds the app listening on it")), search });
} } };

GallerySheetRegistration inspectorRunning { { QStringLiteral("apps-inspector"), [](Appearance) -> QWidget* {
    auto& w = freshWorld();
    // 61 samples reach back two minutes, to give the inspectors' graphs a longer past than the
    // cards get.
    settle(w, machine(0), 60);
    w.model->watchForIdle("node");
    return pair(inspector(w, "firefox-esr", true),
        inspector(w, "node", true, [](AppInspector& i) { i.setMetric(Metric::memory); }));
} } };

GallerySheetRegistration inspectorStates { { QStringLiteral("apps-inspector-states"), [](Appearance) -> QWidget* {
    auto& w = freshWorld();
    Snapshot s = machine(0);
    settle(w, s, 1);
    // Must be created while postgres is still in the model, since the sheet shows an app that was
    // known and then quit.
    auto* remembered = new AppInspector(*w.model, *w.preferences, "postgres", true);
    remembered->setHistoryQuery([](const std::string&, Metric, Date, Date) { return std::vector<SeriesPoint> {}; });
    auto* loading = new AppInspector(*w.model, *w.preferences, "system", false);
    loading->setHistoryQuery([](const std::string&, Metric, Date, Date) {
        std::this_thread::sleep_for(std::chrono::seconds(2)); // still loading when the sheet is taken
        return std::vector<SeriesPoint> {};
    });
    // Comes after the slow query is installed, so the stored range has that query to ask.
    loading->setRange(HistoryRange::days7);
    auto* never = new AppInspector(*w.model, *w.preferences, "gone", true);
    // Removing postgres and setting a snapshot 2 seconds newer makes it quit for the model; "gone"
    // was never in any snapshot.
    std::erase_if(s.apps, [](const AppUsage& a) { return a.identity.id == "postgres"; });
    s.date += std::chrono::seconds(2);
    w.model->setSnapshot(s);
    remembered->setRange(HistoryRange::hours24);
    return column({ row({ column({ caption(QStringLiteral("Quit, remembered: stored range with no history")), sized(remembered, 520, 1100) }),
                        column({ caption(QStringLiteral("Never seen")), sized(never, 520, 420) }) }),
        caption(QStringLiteral("Alone, the system's processes, a stored range loading")), sized(loading, 700, 1500) });
} } };

GallerySheetRegistration inspectorCopyMenu { { QStringLiteral("apps-inspector-copy-menu"),
    [](Appearance) -> QWidget* {
        auto& w = freshWorld();
        settle(w, machine(0), 5);
        return inspector(w, "firefox-esr", true);
    },
    [](QWidget* sheet) {
        auto* inspector = qobject_cast<AppInspector*>(sheet);
        if (!inspector || !inspector->copyButton())
            return;
        // A menu is a window of its own: its picture is laid where it opens, 4 points under the button.
        auto* menu = inspector->copyButton()->buildMenu();
        // The style has to be applied before adjustSize(), or the menu would be measured without
        // its final fonts and margins.
        menu->ensurePolished();
        menu->adjustSize();
        // A child of the sheet outside any layout, so it can lie over the inspector and needs its
        // position set by hand.
        auto* picture = new QLabel(sheet);
        picture->setPixmap(menu->grab());
        picture->adjustSize();
        picture->move(inspector->copyButton()->mapTo(sheet, QPoint(0, inspector->copyButton()->height() + 4)));
        // A child added to a parent that is already visible stays hidden until shown, and raise()
        // puts it above its siblings.
        picture->show();
        picture->raise();
        // The pixmap holds its own picture, so the menu is no longer needed.
        delete menu;
    } } };

} // namespace
