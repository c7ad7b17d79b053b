/*
 * Draws gallery pictures of the servers tab, its detail page, the history charts and the small
 * widgets they are made of. tab() builds a fresh world and a tab of fixed width, then lets a
 * callback open pages, set focus or post messages before the picture is taken. The detail sheet
 * also waits for a canned lookup answer, pumping the program's run loop and Qt's events while it
 * does. The last sheet shows the same tab inside the whole panel, for which it must be registered
 * first.
 */
#include "app/AppModel.h"
#include "GallerySheet.h"

#include "ui/kit/TextScale.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/projects/DetailLine.h"
#include "ui/kit/LineText.h"
#include "ui/projects/PanelServerDetail.h"
#include "ui/projects/PanelServers.h"
#include "ui/projects/ProjectFlags.h"
#include "ui/projects/ProjectSubtitle.h"
#include "ui/projects/ServerHistory.h"
#include "ui/projects/ServerHistoryCharts.h"
#include "ui/projects/ServerMemoryBar.h"
#include "ui/projects/ServersFixture.h"
#include "ui/projects/CannedLookup.h"

#include "base/MainThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace tarnel;
using namespace tarnel::gallery;
using namespace tarnel::serversfixture;

namespace {

// Used for the tabs and for the hand-built detail card, so that the columns of a sheet line up.
constexpr int TabWidth = 356;

// Keeps the worlds for the rest of the program, since the widgets built on them use their model
// and preferences after the sheet function has returned. A new world for each call keeps toasts,
// errors and tab choices from leaking into the next picture.
panelfixture::PanelWorld& world(const Snapshot& snapshot)
{
    static std::vector<std::unique_ptr<panelfixture::PanelWorld>> worlds;
    worlds.push_back(std::make_unique<panelfixture::PanelWorld>());
    worlds.back()->show(snapshot, false);
    return *worlds.back();
}

// The callback gets the model as well as the widget, because toasts and error messages are posted
// on the model. It runs after the width is fixed; without a callback the tab is shown as built.
QWidget* tab(const Snapshot& snapshot, const std::function<void(PanelServers&, AppModel&)>& prepare = {})
{
    auto& w = world(snapshot);
    auto* servers = new PanelServers(*w.model, *w.preferences);
    servers->setFixedWidth(TabWidth);
    if (prepare)
        prepare(*servers, *w.model);
    return servers;
}

QWidget* strip(std::initializer_list<std::pair<QString, QWidget*>> items)
{
    auto* sheet = new QWidget;
    auto* layout = new QHBoxLayout(sheet);
    layout->setSpacing(16);
    for (const auto& [title, item] : items)
        layout->addWidget(column({ static_cast<QWidget*>(caption(title)), item }), 0, Qt::AlignTop);
    return sheet;
}

QWidget* tabSheet(Appearance)
{
    const Date now = currentDate();
    auto servers = eightServers(now);
    return strip({
        { QStringLiteral("8 servers: leaking, orphaned, long names"), tab(serversSnapshot(servers)) },
        { QStringLiteral("Selection mode"), tab(serversSnapshot(servers), [](PanelServers& s, AppModel&) { s.setCleaning(true); }) },
        { QStringLiteral("Focus on a server segment; error over toast"),
            tab(serversSnapshot({ servers[0], servers[1], servers[3] }), [](PanelServers& s, AppModel& m) {
                // front() needs at least one listed server; three are passed in here. Taking the
                // path from listed() spares the sheet from knowing the order in which the tab
                // sorts them.
                s.setFocus(BarFocus::server(s.listed().front().path));
                // Toast and error are both set, so the picture shows which of the two is on top.
                m.showToast("2 servers stopped, 592 MB freed.");
                m.setErrorMessage("Couldn't stop web: you may not signal its process 4000 (it belongs to another user).");
            }) },
    });
}

QWidget* emptySheet(Appearance)
{
    // The two snapshots differ only in the second argument: the default leaves one project that
    // does not listen, while false leaves none.
    Snapshot none = serversSnapshot({});
    Snapshot bare = serversSnapshot({}, false);
    return strip({
        { QStringLiteral("Nothing listening, 1 project"), tab(none) },
        { QStringLiteral("Nothing listening, no project"), tab(bare) },
        { QStringLiteral("Toast only"), tab(serversSnapshot({ eightServers(currentDate())[0] }),
                                            [](PanelServers&, AppModel& m) { m.showToast("web stopped. Port 3000 and 3001 is free."); }) },
    });
}

QWidget* detailSheet(Appearance)
{
    const Date now = currentDate();
    auto servers = eightServers(now);
    // Makes a preparation step that opens the first listed server and brings both sections to the
    // wanted state. The inner lambda captures the flags by value, because it runs after the outer
    // call has ended and references to its parameters would dangle.
    auto opened = [](bool more, bool processes) {
        return [more, processes](PanelServers& s, AppModel&) {
            s.open(s.listed().front().path);
            if (auto* page = s.detailPage()) {
                // The page offers only a toggle, so the present state is compared first. With
                // opened(true, true), for example, a section that is already open is left alone;
                // an unconditional toggle would close it.
                if (page->moreShown() != more)
                    page->toggleMore();
                if (page->processesShown() != processes)
                    page->toggleProcesses();
            }
        };
    };
    Project deleted = servers[2];
    Project branch = servers[3];
    // A failed preview and a pull request, from canned lookup answers.
    static GitHubLookup lookup(cannedlookup::config("failure"));
    auto& w = world(serversSnapshot({ branch }));
    // The page is built by hand instead of through tab(), so that it can be given the canned
    // lookup. That lookup is static because the page is still in use after this function returns.
    auto* page = new PanelServerDetail(*w.model, *w.preferences, lookup);
    page->setProject(branch);
    page->cameOnScreen();
    QElapsedTimer timer;
    timer.start();
    // Waits for the canned answer by serving both the program's run loop and Qt's event queue, as
    // this thread would otherwise deliver nothing while it waits. The limit of 10000 ms lets the
    // gallery go on without an answer instead of hanging.
    while (!lookup.result(branch) && timer.elapsed() < 10000) {
        RunLoop::main().runPending();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The project is set again, unchanged, so that the page is refreshed once the answer is there.
    page->setProject(branch);
    auto* card = new QWidget;
    auto* inset = new QVBoxLayout(card);
    // With 12 pixels on each side of a card 356 wide, 332 are left for the page.
    inset->setContentsMargins(12, 12, 12, 12);
    inset->addWidget(page);
    card->setFixedWidth(TabWidth);
    return strip({
        { QStringLiteral("Failed preview and a pull request"), card },
        { QStringLiteral("More and processes open"), tab(serversSnapshot({ branch }), opened(true, true)) },
        { QStringLiteral("Folder deleted, sections closed"), tab(serversSnapshot({ deleted }), opened(false, false)) },
        { QStringLiteral("Leaking, processes open"), tab(serversSnapshot({ servers[1] }), opened(false, true)) },
    });
}

QWidget* chartSheet(Appearance)
{
    const Date now = currentDate();
    // Builds one memory chart above one CPU chart from a generated history. The column is fixed at
    // 330 wide, so the two charts share the same horizontal extent and can be compared from sheet
    // to sheet.
    auto chart = [now](int samples, uint64_t from, uint64_t step, bool leak) {
        Project p = server("/home/dev/web", { 3000 }, from);
        p.history = history(now, samples, from, step, 0.4, 10);
        // Gives the newest sample a CPU peak. The check matters for the empty history, as back()
        // on an empty vector is undefined.
        if (samples > 0)
            p.history.back().cpu = 2.5;
        if (leak)
            p.leak = ServerLeak { ServerLeak::Kind::large, 0, 600 };
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* memory = new MemoryHistoryChart(box);
        memory->setProject(p, 2.0);
        auto* cpu = new CPUHistoryChart(box);
        cpu->setProject(p, 8);
        layout->addWidget(memory);
        layout->addWidget(cpu);
        box->setFixedWidth(330);
        return box;
    };
    // No sample, one sample and a full run cover the cases where a line cannot be drawn and where
    // it can. In the last chart 59 steps of 17 MiB on top of 2048 MiB come to 3051 MiB, the 3 GB
    // peak of the caption.
    return strip({
        { QStringLiteral("Empty history"), chart(0, 300 * MiB, 0, false) },
        { QStringLiteral("One sample"), chart(1, 300 * MiB, 0, false) },
        { QStringLiteral("3 GB peak, leaking"), chart(60, 2 * GiB, 17 * MiB, true) },
    });
}

QWidget* piecesSheet(Appearance)
{
    const Date now = currentDate();
    auto servers = eightServers(now);
    auto* sheet = new QWidget;
    auto* layout = new QVBoxLayout(sheet);
    layout->setSpacing(12);
    layout->addWidget(caption(QStringLiteral("Server memory bar")));
    layout->addWidget(sized(new ServerMemoryBar(servers, panelfixture::busySnapshot().memory), 480, 30));
    layout->addWidget(caption(QStringLiteral("Subtitles: framework, long branch, role summary")));
    for (const Project& p : { servers[0], servers[3], servers[5] }) {
        auto* subtitle = new ProjectSubtitle(p);
        // The width is fixed while the height follows the widget's own hint, so long texts have to
        // cope with 300 pixels.
        layout->addWidget(sized(subtitle, 300, subtitle->sizeHint().height()));
    }
    layout->addWidget(caption(QStringLiteral("Flags: leaking, folder deleted, protected")));
    // A copy of the leaking server that gets two more conditions, so one row of chips shows the
    // three flags together. The server in the list stays as it was for the history below.
    Project all = servers[1];
    all.orphan = OrphanReason::folderDeleted;
    all.isProtected = true;
    auto* flags = new QWidget;
    auto* flagRow = new QHBoxLayout(flags);
    flagRow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* chip : ProjectFlags::chips(all, flags))
        flagRow->addWidget(chip);
    // The stretch takes up the spare width, so the chips keep their natural size at the left.
    flagRow->addStretch(1);
    layout->addWidget(flags);
    layout->addWidget(caption(QStringLiteral("Detail lines")));
    layout->addWidget(new DetailLine(QStringLiteral("Branch"), new LineText(QStringLiteral("feature/login-form"))));
    layout->addWidget(new DetailLine(QStringLiteral("A label wider than its column"), new LineText(QStringLiteral("value stays put"))));
    layout->addWidget(caption(QStringLiteral("Ten-minute history: collecting, leaking")));
    auto* collecting = new ServerHistory;
    // The two histories use different CPU scales as well as different servers, so not every
    // difference between them comes from the samples.
    collecting->setProject(servers[6], CPUScale::perMac, 8);
    layout->addWidget(sized(collecting, 480, collecting->sizeHint().height()));
    auto* leaking = new ServerHistory;
    leaking->setProject(servers[1], CPUScale::perCore, 8);
    layout->addWidget(sized(leaking, 480, leaking->sizeHint().height()));
    return sheet;
}

// The tab as the running program shows it: in the drop-down panel, under its tab.
QWidget* panelSheet(Appearance)
{
    // Has to happen before rebuildPage() below, so that the panel can find the servers tab when it
    // builds the page for Pane::projects.
    registerServersTab();
    auto& w = world(serversSnapshot(eightServers(currentDate())));
    w.model->setPanelTab(Pane::projects);
    auto* panel = new MenuBarPanel(*w.model, *w.preferences);
    panel->setEmbedded(true);
    panel->rebuildPage();
    panel->adjustSize();
    return strip({ { QStringLiteral("The panel's servers tab"), panel } });
}

const GallerySheetRegistration inPanel({ QStringLiteral("servers-in-panel"), panelSheet });
const GallerySheetRegistration tabs({ QStringLiteral("servers-tab"), tabSheet });
const GallerySheetRegistration empties({ QStringLiteral("servers-tab-empty"), emptySheet });
const GallerySheetRegistration details({ QStringLiteral("servers-detail"), detailSheet });
const GallerySheetRegistration charts({ QStringLiteral("servers-charts"), chartSheet });
const GallerySheetRegistration pieces({ QStringLiteral("project-pieces"), piecesSheet });

} // namespace
