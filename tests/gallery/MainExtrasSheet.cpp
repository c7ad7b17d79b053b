/*
 * Builds gallery sheets for the cards and panes around the main window and for two tabs of the
 * drop-down panel, all from made-up data. A sheet function creates a world, fills its model with a
 * snapshot or app list, and hands that model to the widgets, which keep reading it. Worlds are
 * therefore held in static lists that are never emptied while the program runs. The table at the
 * end registers the functions by name, and only the welcome sheet adds a step that waits before
 * the capture.
 */
#include "support/OverviewSample.h"

#include "GallerySheet.h"

#include "ui/main/ContainersView.h"
#include "ui/main/MainExtras.h"
#include "ui/main/AppBreakdownCard.h"
#include "ui/main/DeviceCards.h"
#include "ui/main/ShareCard.h"
#include "ui/main/SoundViews.h"
#include "ui/main/WelcomeView.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/panel/PanelFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace tarnel;
using namespace tarnel::gallery;
using namespace tarnel::sample;

namespace {

// Worlds live as long as the gallery: the sheets' views read them until the grab.
OverviewWorld& newWorld()
{
    // Holding pointers keeps each returned reference valid when the list grows and moves its
    // elements, so a sheet can create several worlds and use them together.
    static std::vector<std::unique_ptr<OverviewWorld>> worlds;
    worlds.push_back(std::make_unique<OverviewWorld>());
    return *worlds.back();
}

QWidget* captioned(const QString& text, QWidget* widget, int width)
{
    widget->setFixedWidth(width);
    return column({ caption(text), widget });
}

// Adds a margin around the sheet. The stretch below takes up spare height, so the content stays at
// the top and isn't pulled apart.
QWidget* pad(QWidget* sheet)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(sheet);
    layout->addStretch(1);
    return box;
}

QWidget* devicesSheet(Appearance)
{
    OverviewWorld& full = newWorld();
    Snapshot snapshot = sampleSnapshot(3, false);
    // Covers a device with three batteries at different levels, and single batteries at the two
    // ends, 100 and 0, and in between. The long name tests how the card deals with a lack of
    // width.
    snapshot.bluetooth = {
        { "Galaxy Buds2 Pro of Alexandra Konstantinopoulou", "Headphones", { { "L", 80 }, { "R", 17 }, { "Case", 9 } } },
        { "MX Keys", "Keyboard", { { "", 100 } } },
        { "MX Master 3S", "Mouse", { { "", 0 } } },
        { "Xbox Wireless Controller", "Gamepad", { { "", 55 } } },
    };
    full.model->setSnapshot(snapshot);
    // The top-level sheet takes its height from size hints, which leave out wrapped text.
    auto* sheet = pad(column({
        captioned(QStringLiteral("Devices: earbuds with left, right and case; a keyboard, a mouse at 0 %, a game controller"),
            new DevicesCard(*full.model), 760),
    }, 16));
    sheet->setMinimumHeight(420);
    return sheet;
}

// The volumes are factors, so 1.5 is the app at 150 %. The order matters: soundCardSheet takes
// entry 1, Firefox, for its failing card.
std::vector<AudioApp> audioApps()
{
    return {
        { "code", "Visual Studio Code – Insiders Edition", std::nullopt, true, 1.5f },
        { "firefox", "Firefox", std::nullopt, true, 1.0f },
        { "spotify", "Spotify", std::nullopt, false, 0.35f },
    };
}

QWidget* soundCardSheet(Appearance)
{
    // Each card gets a world of its own, because apps and the mixer message belong to the model
    // and would otherwise show in all three cards.
    OverviewWorld& playing = newWorld();
    playing.model->setAudioApps(audioApps());
    OverviewWorld& failing = newWorld();
    failing.model->setAudioApps({ audioApps()[1] });
    failing.model->setMixerMessage("Tarnel couldn't reach the sound server, so app volumes can't be changed.");
    // Nothing is set on this model, which gives the card with nothing playing.
    OverviewWorld& quiet = newWorld();
    return pad(column({
        captioned(QStringLiteral("Volume per app: long name, an app at 150 %"), new SoundCard(*playing.model), 420),
        captioned(QStringLiteral("Volume per app: the mixer's failure"), new SoundCard(*failing.model), 420),
        captioned(QStringLiteral("Volume per app: nothing playing"), new SoundCard(*quiet.model), 420),
    }, 16));
}

QWidget* soundPaneSheet(Appearance)
{
    OverviewWorld& w = newWorld();
    w.model->setAudioApps(audioApps());
    Snapshot snapshot = sampleSnapshot(3, false);
    w.model->setSnapshot(snapshot);
    // The entries are taken without a check, so the sample snapshot must hold at least three apps.
    w.model->setMicrophoneApps({ snapshot.apps[1], snapshot.apps[2] });
    auto* full = new SoundView(*w.model, false);
    full->setFixedSize(560, 720);
    // Reads the same model as the full pane, so the two differ only in layout. Its height is left
    // free, to show the limit the view sets itself.
    auto* compact = new SoundView(*w.model, true);
    compact->setFixedWidth(360);
    return pad(row({
        column({ caption(QStringLiteral("Sound pane (no device read, no level control, two microphone apps)")), full }),
        column({ caption(QStringLiteral("Compact, at most 440 high")), compact }),
    }, 24));
}

QWidget* containersSheet(Appearance)
{
    ContainerUsage db;
    db.id = "a1";
    db.name = "shop-postgres-1";
    db.image = "postgres:16-alpine";
    db.status = "Up 3 hours (healthy)";
    db.cpu = 0.012;
    db.memory = 84.0 * 1024 * 1024;
    db.networkIn = 12'400'000;
    db.networkOut = 3'100'000;
    db.ports = "0.0.0.0:5432->5432/tcp, [::]:5432->5432/tcp";
    // The other two containers start as copies of the first, so whatever isn't set again carries
    // over: this one keeps the memory and network figures of the database.
    ContainerUsage busy = db;
    busy.id = "b2";
    busy.name = "shop-worker-with-a-really-long-container-name-1";
    busy.image = "ghcr.io/example/shop-worker:2026.12.1";
    busy.status = "Up 12 minutes";
    busy.cpu = 2.5;
    busy.ports.clear();
    ContainerUsage dark = db;
    dark.id = "c3";
    dark.name = "cache";
    dark.image = "redis:7";
    dark.status = "Up 2 days";
    // Cleared values mean that no figure was read, which is not the same as zero. The container
    // itself is still listed as running.
    dark.cpu.reset();
    dark.memory.reset();
    dark.networkIn.reset();
    dark.networkOut.reset();
    dark.ports.clear();

    // Gives each report a world of its own, so a later call doesn't replace what an earlier view
    // shows. The report is taken by value and moved into the snapshot.
    auto view = [](ContainersReport report, bool compact) {
        OverviewWorld& w = newWorld();
        Snapshot snapshot = sampleSnapshot(1, false);
        snapshot.containers = std::move(report);
        w.model->setSnapshot(snapshot);
        return new ContainersView(*w.model, compact);
    };
    // Rows and a message together: the containers are known although a note about their metrics is
    // up.
    auto* full = view({ { db, busy, dark }, "Container metrics are temporarily unavailable.", {} }, false);
    full->setFixedSize(620, 760);
    auto messages = column({}, 8);
    for (const char* message : { CheckingDockerMessage, "Install Docker to see its containers here.",
             "Docker isn't responding. Start Docker and check the selected Docker context." }) {
        auto* v = view({ {}, std::string(message), {} }, true);
        v->setFixedSize(360, 60);
        messages->layout()->addWidget(v);
    }
    // A default report has neither containers nor a message, unlike the three above, which have a
    // message and no containers.
    auto* empty = view({}, false);
    empty->setFixedSize(360, 110);
    messages->layout()->addWidget(empty);
    return pad(row({ full, column({ caption(QStringLiteral("Reader messages, compact; an empty context")), messages }) }, 24));
}

QWidget* sleepBlockersSheet(Appearance)
{
    OverviewWorld& w = newWorld();
    Snapshot snapshot = sampleSnapshot(3, false);
    // Start times count back from the snapshot's own date, so the two blockers began exactly 90
    // minutes and 40 seconds before it, whenever the gallery runs.
    const Date now = snapshot.date;
    // A process id from the sample links the first two blockers to an app that the model knows.
    // The sample needs at least two apps, the second with a process.
    const int32_t firefox = snapshot.apps[1].processes[0].pid;
    snapshot.sleepBlockers = {
        { firefox, 1, "Playing video on a site with a very long reason that wraps onto a second line", "PreventUserIdleDisplaySleep",
            now - std::chrono::minutes(90) },
        { firefox, 2, "Downloading", "PreventSystemSleep", now - std::chrono::seconds(40) },
        { 4242, 1, "Backing up home folder", "PreventUserIdleSystemSleep", std::nullopt },
    };
    w.model->setSnapshot(snapshot);
    OverviewWorld& none = newWorld();
    none.model->setSnapshot(sampleSnapshot(1, false));
    return pad(column({
        captioned(QStringLiteral("Sleep blockers: two of one app, one of an unknown process"), new SleepBlockersCard(*w.model), 460),
        captioned(QStringLiteral("Sleep blockers: none"), new SleepBlockersCard(*none.model), 460),
    }, 16));
}

QWidget* breakdownSheet(Appearance)
{
    OverviewWorld& w = newWorld();
    Snapshot snapshot = sampleSnapshot(1, false);
    w.model->setSnapshot(snapshot);
    AppUsage browser;
    // The card gets this app directly, and it is not part of the snapshot set above.
    browser.identity = { "firefox", "Firefox", std::nullopt, "firefox.desktop", AppIdentity::Kind::app };
    // Memory is in bytes, and shifting by 20 turns MiB into them: 412 becomes 432,013,312. The
    // tabs group has three processes with 312 + 188 + 96 = 596 MiB and a CPU value of 0.75 in
    // total, one of them idle.
    browser.processes = {
        sampleProcess(3100, "firefox-esr", AppComponent::app, 0.04, 412ull << 20),
        sampleProcess(3180, "Isolated Web Content for a site with a long name", AppComponent::tabs, 0.5, 312ull << 20),
        sampleProcess(3181, "Isolated Web Content", AppComponent::tabs, 0.25, 188ull << 20),
        sampleProcess(3182, "Web Content", AppComponent::tabs, 0, 96ull << 20),
        sampleProcess(3190, "WebExtensions", AppComponent::extensions, 0.01, 140ull << 20),
        sampleProcess(3195, "RDD Process", AppComponent::graphics, 0.02, 38ull << 20),
        sampleProcess(3199, "Socket Process", AppComponent::helpers, 0, 22ull << 20),
    };
    auto* card = new AppBreakdownCard(*w.model, *w.preferences, browser);
    card->setExpanded(AppComponent::tabs, true);
    return pad(captioned(QStringLiteral("A browser's breakdown, Tabs open"), card, 440));
}

QWidget* shareCardSheet(Appearance)
{
    OverviewWorld& w = newWorld();
    Snapshot snapshot = sampleSnapshot(8, true);
    snapshot.cpu.chip = "AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics";
    snapshot.processCount = 1234;
    feed(*w.model, snapshot);
    // Doesn't go through captioned, which would force a width on a card that has its own size.
    return pad(column({ caption(QStringLiteral("Share card, 1200 \u00d7 630")), new ShareCard(*w.model, "ThinkPad X1 Carbon Gen 11") }));
}

QWidget* welcomeSheet(Appearance)
{
    // Makes one view per state, each with its own world, so folding one leaves the other as it
    // was.
    auto make = [](bool folded) {
        OverviewWorld& w = newWorld();
        Snapshot snapshot = sampleSnapshot(40, false);
        snapshot.processCount = 1412;
        feed(*w.model, snapshot);
        auto* view = new WelcomeView(*w.model, *w.preferences);
        // Makes the view a plain child widget, so that it sits in the row instead of opening as a
        // window of its own.
        view->setWindowFlags(Qt::Widget);
        if (folded)
            view->fold();
        return view;
    };
    return pad(row({ column({ caption(QStringLiteral("Welcome, before the fold")), make(false) }),
        column({ caption(QStringLiteral("After the fold")), make(true) }) }, 24));
}

// The drop-down panel's containers and sound tabs with the compact views.
QWidget* panelPagesSheet(Appearance)
{
    // Comes before any panel is built, so the extra pages are registered by the time rebuildPage
    // runs.
    registerPanelExtraPages();
    // A second list like the one in newWorld, needed because the panel's fixture world is another
    // type.
    static std::vector<std::unique_ptr<panelfixture::PanelWorld>> worlds;
    auto panelOn = [](Pane tab) {
        worlds.push_back(std::make_unique<panelfixture::PanelWorld>());
        panelfixture::PanelWorld& w = *worlds.back();
        Snapshot snapshot = panelfixture::busySnapshot();
        ContainerUsage db;
        db.id = "a1";
        db.name = "shop-postgres-1";
        db.image = "postgres:16-alpine";
        db.status = "Up 3 hours";
        db.cpu = 0.012;
        db.memory = 84.0 * 1024 * 1024;
        db.ports = "0.0.0.0:5432->5432/tcp";
        ContainerUsage worker = db;
        worker.id = "b2";
        worker.name = "shop-worker-with-a-really-long-container-name-1";
        worker.image = "ghcr.io/example/shop-worker:2026.12.1";
        worker.ports.clear();
        snapshot.containers = { { db, worker }, std::nullopt, {} };
        w.show(snapshot);
        w.model->setDockerInstalled(true);
        w.model->setAudioApps(audioApps());
        // The tab and all data are set before the panel exists, and adjustSize follows
        // rebuildPage, so the panel's size is taken from the page it shows.
        w.model->setPanelTab(tab);
        auto* panel = new MenuBarPanel(*w.model, *w.preferences);
        panel->setEmbedded(true);
        panel->rebuildPage();
        panel->adjustSize();
        return panel;
    };
    return pad(row({ column({ caption(QStringLiteral("Panel: Sound")), panelOn(Pane::sound) }),
        column({ caption(QStringLiteral("Panel: Containers")), panelOn(Pane::containers) }) }, 16));
}

// The welcome's count rolls for a little over a second.
void settleRoll(QWidget*)
{
    QElapsedTimer timer;
    timer.start();
    // Keeps handling events for the full 1.3 seconds, since the animation moves only while they
    // run. A plain sleep would leave the count where it started.
    while (timer.elapsed() < 1300)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The constructors run at startup and only record name and function. The optional third entry runs
// on the finished sheet, which the welcome needs to show its final count.
const GallerySheetRegistration sheets[] = {
    GallerySheetRegistration({ QStringLiteral("devices"), devicesSheet }),
    GallerySheetRegistration({ QStringLiteral("sound-card"), soundCardSheet }),
    GallerySheetRegistration({ QStringLiteral("sound-pane"), soundPaneSheet }),
    GallerySheetRegistration({ QStringLiteral("containers"), containersSheet }),
    GallerySheetRegistration({ QStringLiteral("sleep-blockers"), sleepBlockersSheet }),
    GallerySheetRegistration({ QStringLiteral("breakdown"), breakdownSheet }),
    GallerySheetRegistration({ QStringLiteral("share-card"), shareCardSheet }),
    GallerySheetRegistration({ QStringLiteral("welcome"), welcomeSheet, settleRoll }),
    GallerySheetRegistration({ QStringLiteral("panel-sound-containers"), panelPagesSheet }),
};

} // namespace
