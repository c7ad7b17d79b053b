/*
 * Renders the hover cards for apps, processes and projects, with sample data chosen to cover long
 * names, missing records and ended items. Small factories make the processes, apps and projects,
 * each builder wraps them in card specs, and card() and sheet() turn those into captioned views
 * laid out in rows. The snapshots are static because the specs keep a pointer to them and the
 * views are drawn after the builder has returned. None of the sheets has a prepare step, so they
 * are grabbed once the first wait is over.
 */
#include "ui/hover/HoverCardView.h"
#include "ui/hover/HoverFacts.h"

#include "GallerySheet.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <unistd.h>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

Snapshot machine()
{
    Snapshot s;
    s.cpu.logicalCores = 8;
    // The ull suffix matters: 16 shifted by 30 is 17,179,869,184 bytes, which does not fit in 32
    // bits.
    s.memory.total = 16ull << 30;
    return s;
}

ProcessUsage proc(int32_t pid, std::string name, uint64_t memory, double cpu = 0.2, bool limited = false)
{
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    // Reads p.name and not the parameter, which was moved from on the line above. For "editor"
    // this gives /usr/lib/editor/editor.
    p.path = "/usr/lib/" + p.name + "/" + p.name;
    p.memory = memory;
    p.cpu = cpu;
    p.limited = limited;
    p.netIn = 120000;
    p.diskWrite = 40000;
    return p;
}

AppUsage app(std::string name, AppIdentity::Kind kind, std::vector<ProcessUsage> processes)
{
    AppUsage a;
    a.identity.id = name;
    a.identity.name = name;
    a.identity.kind = kind;
    // Tools and system groups have no desktop file, so their bundle path and ID stay unset.
    if (kind == AppIdentity::Kind::app) {
        a.identity.bundlePath = "/usr/share/applications/org.example." + name + ".desktop";
        a.identity.bundleID = "org.example." + name;
    }
    for (auto& p : processes)
        a.add(p);
    return a;
}

ProjectProcess pp(int32_t pid, std::string name, bool shell, std::vector<int64_t> ports, uint64_t memory)
{
    ProjectProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.isShell = shell;
    p.ports = std::move(ports);
    p.memory = memory;
    // A shell is shown at rest, with no processor use.
    p.cpu = shell ? 0 : 0.3;
    p.started = currentDate() - std::chrono::hours(3);
    return p;
}

QWidget* card(const HoverCardSpec& spec, const QString& title)
{
    auto* view = new HoverCardView(spec, {});
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::Base);
    return column({ static_cast<QWidget*>(caption(title)), view });
}

QWidget* sheet(std::vector<QWidget*> cards, int perRow)
{
    auto* page = new QWidget;
    auto* grid = new QVBoxLayout(page);
    QHBoxLayout* line = nullptr;
    for (size_t i = 0; i < cards.size(); ++i) {
        // Index 0 meets this test, so line is set before its first use. With perRow 2, four cards
        // start rows at 0 and 2, and a third card out of three stands alone in its row. perRow
        // must be above zero, as it is the divisor.
        if (i % perRow == 0) {
            line = new QHBoxLayout;
            line->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            grid->addLayout(line);
        }
        line->addWidget(cards[i], 0, Qt::AlignTop);
    }
    return page;
}

QWidget* appCards(Appearance)
{
    static Snapshot snap = machine();
    // The key 11 is the pid of the editor's main process below, which ties these ports to that
    // app.
    snap.ports = { { 11, { 3000, 3001, 4000, 5173, 8080, 9229, 55000 } } };
    auto editor = app("Editor", AppIdentity::Kind::app,
        { proc(11, "editor", 900 << 20, 1.2), proc(12, "editor-renderer", 400 << 20), proc(13, "gpu-helper", 120 << 20) });
    // Replaces the short path that app() filled in, to show how the card copes with a very long
    // one.
    editor.identity.bundlePath
        = "/home/someone/.local/share/flatpak/exports/share/applications/org.example.AVeryLongApplicationName.desktop";
    HoverBundleFacts facts { "1.94.2", "Flatpak app org.example.Editor" };
    auto system = app("Linux", AppIdentity::Kind::system, { proc(1, "systemd", 12 << 20), proc(2, "journald", 30 << 20) });
    auto tool = app("bluetoothd", AppIdentity::Kind::tool, { proc(20, "bluetoothd", 9 << 20, 0.01, true) });
    // Absent facts and empty facts are different inputs: the quit editor passes nullopt and is
    // titled as still checking, while the tool passes facts with nothing filled in.
    return sheet({
                     card(appCard({ editor, true, &snap, {}, facts }), "running, six ports, long path"),
                     card(appCard({ editor, false, &snap, {}, std::nullopt }), "quit, Checking\u2026"),
                     card(appCard({ system, true, &snap, {}, std::nullopt }), "system group"),
                     card(appCard({ tool, true, &snap, {}, HoverBundleFacts {} }), "tool with a glossary sentence"),
                 },
        2);
}

QWidget* processCards(Appearance)
{
    static Snapshot snap = machine();
    snap.ports = { { 41, { 3000 } } };
    Project project;
    project.path = "/home/someone/src/shop-frontend";
    project.name = "shop-frontend";
    project.processes = { pp(40, "zsh", true, {}, 6 << 20), pp(41, "node", false, { 3000 }, 300 << 20) };
    // Index 1 is the node process in the list above, so the order of that list decides which
    // process gets the server role.
    project.processes[1].role = ProcessRole { ProcessRole::Category::server, "Vite dev server",
        "Serves the site while you work on it; safe to stop.", std::nullopt };
    auto other = proc(50, "postgres", 220 << 20, 0.05, true);
    // Set before app() below copies the process, so that the group's copy carries root as its
    // owner too.
    other.uid = 0;
    auto group = app("postgres", AppIdentity::Kind::tool, { other });
    // One instant serves both the start times and the cards' current time, so the first card's
    // process is exactly 50 hours old however long the building takes.
    const Date now = currentDate();
    // The owners' names, which a card's worker looks up as it opens, are known before the cards are drawn.
    for (const uint32_t uid : { other.uid, uint32_t(::getuid()) })
        ownerText(uid);
    return sheet({
                     card(processCard({ 50, "postgres", other, group, true, std::nullopt, &snap, {},
                              now - std::chrono::hours(50), now }),
                         "another user's"),
                     card(processCard({ 40, "zsh", std::nullopt, std::nullopt, true, project, &snap, {}, std::nullopt, now }),
                         "a shell"),
                     card(processCard({ 41, "node", std::nullopt, std::nullopt, true, project, &snap, {},
                              now - std::chrono::minutes(20), now }),
                         "a server role"),
                     card(processCard({ 99, "vanished-worker-of-the-nightly-reindex-job-shard-0042-retry-7",
                              std::nullopt, std::nullopt, false, std::nullopt, &snap, {}, std::nullopt, now }),
                         "no record, a long name without spaces"),
                 },
        2);
}

QWidget* projectCards(Appearance)
{
    static Snapshot snap = machine();
    const Date now = currentDate();
    Project idle;
    idle.path = "/home/someone/src/shop-frontend";
    idle.name = "shop-frontend";
    idle.kind = "node";
    idle.status = ProjectStatus::idle(now - std::chrono::minutes(45));
    idle.isIdleServer = true;
    idle.processes = { pp(40, "zsh", true, {}, 6 << 20), pp(41, "node", false, { 3000, 5173 }, 300 << 20) };
    // Copied after idle is complete, so it starts with the same path, ports and two processes, and
    // the lines below change what differs.
    Project working = idle;
    working.name = "api";
    working.kind = "python";
    working.isIdleServer = false;
    working.status = ProjectStatus::working();
    // Six workers, pids 50 to 55, on top of the two copied processes make the eight that the
    // card's caption announces.
    for (int i = 0; i < 6; ++i)
        working.processes.push_back(pp(50 + i, "celery-worker-with-a-long-name", false, {}, 80 << 20));
    Project gone = idle;
    gone.name = "old-experiment";
    // The kind is optional; clearing it shows a project whose kind is unknown.
    gone.kind.reset();
    return sheet({
                     card(projectCard({ idle, true, &snap, {}, now }), "idle server with ports"),
                     card(projectCard({ working, true, &snap, {}, now }), "working, eight processes"),
                     card(projectCard({ gone, false, &snap, {}, now }), "gone"),
                 },
        2);
}

GallerySheetRegistration appSheet({ "HoverAppCards", appCards });
GallerySheetRegistration processSheet({ "HoverProcessCards", processCards });
GallerySheetRegistration projectSheet({ "HoverProjectCards", projectCards });

} // namespace
