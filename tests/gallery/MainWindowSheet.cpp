/*
 * Builds the gallery's sheets for the main window, the overview pane, the confirmation boxes and
 * the error alert. A sheet function takes an OverviewWorld from world(), fills its model with
 * sample data, builds the view on that model and returns it with a caption. The registrations at
 * the end tie a sheet name to such a function, which runs later, when the sheet is asked for.
 * Worlds are picked by variant number, so sheets that are alive together need numbers of their
 * own.
 */
#include "support/OverviewSample.h"

#include "GallerySheet.h"

#include "ui/main/Confirmations.h"
#include "ui/main/MainPanes.h"
#include "ui/main/MainView.h"
#include "ui/main/OverviewView.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

using namespace tarnel;
using namespace tarnel::gallery;
using namespace tarnel::sample;

namespace {

// Worlds live as long as the gallery: the sheets' views read them until the grab.
OverviewWorld& world(Appearance, int variant)
{
    static std::map<int, std::unique_ptr<OverviewWorld>> worlds;
    auto& slot = worlds[variant];
    // A second call with the same variant destroys the earlier world, so a view built on it must
    // be gone by then. The numbers in use are 1 to 4 for windows, 5 to 7 for overviews, 80 for the
    // error and 90 to 95 for confirmations.
    slot = std::make_unique<OverviewWorld>();
    return *slot;
}

// Replaces the model's health issues with two, the warning ahead of the notice. The warning has a
// detail line and a quit action for Slack; the notice leaves both at their defaults.
void healthBanner(AppModel& model)
{
    HealthStatus warning;
    warning.level = HealthStatus::Level::warning;
    warning.title = "Memory is tight";
    warning.detail = "Apps are being slowed down to make room. Slack uses 2.1 GB.";
    warning.action = HealthStatus::Action::quit("slack", "Slack");
    warning.key = "memory.tight";
    HealthStatus notice;
    notice.level = HealthStatus::Level::notice;
    notice.title = "The disk is 79% full";
    notice.key = "disk.full";
    model.setHealthIssues({ warning, notice });
}

// The app inspector is another view's; a plain stand-in shows where it goes.
void standInInspector()
{
    registerAppInspector([](AppModel&, Preferences&, const std::string& appID) {
        auto* label = new QLabel(QStringLiteral("App inspector for %1").arg(QString::fromStdString(appID)));
        label->setAlignment(Qt::AlignCenter);
        return label;
    });
}

// Panes and the inspector are registered, and the model is filled, before MainView is built, so
// the view starts from complete data.
QWidget* windowSheet(int width, bool inspector, bool banner, int variant)
{
    registerBuiltInPanes();
    standInInspector();
    OverviewWorld& w = world(Appearance::light, variant);
    feed(*w.model, sampleSnapshot(8, true));
    w.model->setInsights(sampleInsights(3));
    if (banner)
        healthBanner(*w.model);
    if (inspector)
        w.model->setInspectedAppID("firefox");
    auto* view = new MainView(*w.model, *w.preferences);
    view->setOpenSettings([] {});
    return column({
        caption(QStringLiteral("Main window %1 wide%2").arg(width).arg(inspector ? ", app inspected" : "")),
        sized(view, width, 900),
    });
}

QWidget* overviewSheet(bool temperatures, std::size_t insights, bool banner, int variant, bool thermalKnown = true)
{
    registerBuiltInPanes();
    OverviewWorld& w = world(Appearance::light, variant);
    Snapshot snapshot = sampleSnapshot(300, temperatures);
    // Dropping just the thermal state keeps the temperature readings, the case the caption calls
    // "temperatures, thermal state unknown". With temperatures false the caption ignores
    // thermalKnown.
    if (!thermalKnown)
        snapshot.thermal.reset();
    feed(*w.model, snapshot);
    w.model->setInsights(sampleInsights(insights));
    if (banner)
        healthBanner(*w.model);
    auto* overview = new OverviewView(*w.model, *w.preferences);
    overview->refresh();
    return column({
        caption(QStringLiteral("Overview: no battery, no graphics figure, %1, %2 insights%3")
                    .arg(temperatures ? (thermalKnown ? "temperatures" : "temperatures, thermal state unknown")
                                      : "no temperatures")
                    .arg(insights)
                    .arg(banner ? ", banner" : "")),
        sized(overview, 1200, 1250),
    });
}

// A confirmation as it appears, drawn in place.
QWidget* inPlace(QMessageBox* box)
{
    // A QMessageBox is a window of its own by default; the plain widget flag lets the layout place
    // it inside the sheet.
    box->setWindowFlags(Qt::Widget);
    box->setWindowModality(Qt::NonModal);
    box->setFixedSize(box->sizeHint());
    return box;
}

QWidget* confirmationsSheet(Appearance)
{
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    const Snapshot snapshot = sampleSnapshot(8, true);
    Project project;
    project.path = "/home/dev/shop";
    project.name = "shop";
    ProjectProcess node;
    node.pid = 4810;
    node.name = "node";
    node.memory = 412ull << 20;
    node.ports = { 3000 };
    node.command = "npm run dev";
    node.server = node.pid; // each listener tops a server of its own, as the reader marks them
    // vite starts as a copy of node and keeps its command, so the fields that differ are set
    // again. server follows the new pid, 4811; left alone it would still point at node's 4810.
    ProjectProcess vite = node;
    vite.pid = 4811;
    vite.server = vite.pid;
    vite.name = "vite";
    vite.memory = 88ull << 20;
    vite.ports = { 5173 };
    ProjectProcess shell;
    shell.pid = 4700;
    shell.name = "bash";
    shell.isShell = true;
    project.processes = { shell, node, vite };
    Project blog = project;
    blog.name = "blog";
    ProjectProcess rails = node;
    rails.name = "ruby";
    rails.ports = { 4000 };
    rails.memory = 164ull << 20;
    blog.processes = { rails };
    // The indexing needs at least two apps in the sample and at least one process in the second.
    const std::vector<QuitRequest> requests {
        QuitRequest::app(snapshot.apps[0]),
        QuitRequest::process(snapshot.apps[1].processes[0], "Firefox"),
        QuitRequest::project(project),
        QuitRequest::projectProcess(vite, project),
        QuitRequest::idleServers({ project, blog }),
    };
    // Each box from a model of its own, as only one request is pending at a time.
    auto* grid = new QGridLayout;
    layout->addWidget(caption(QStringLiteral("Quit and stop confirmations, then the restart confirmation")));
    layout->addLayout(grid);
    int cell = 0;
    for (const QuitRequest& request : requests) {
        // Five requests take worlds 90 to 94, and the restart box below takes 95. The grid fills
        // two to a row: cell 3 lands in row 1, column 1, and the restart box, cell 5, in row 2,
        // column 1.
        OverviewWorld& w = world(Appearance::light, 90 + cell);
        auto* confirmations = new Confirmations(*w.model, nullptr);
        // Made without a parent, then handed to host, so it lives as long as the sheet and goes
        // with it.
        confirmations->setParent(host);
        w.model->setQuitRequest(request);
        grid->addWidget(inPlace(confirmations->quitBox()), cell / 2, cell % 2, Qt::AlignTop | Qt::AlignLeft);
        ++cell;
    }
    OverviewWorld& w = world(Appearance::light, 90 + cell);
    auto* confirmations = new Confirmations(*w.model, nullptr);
    confirmations->setParent(host);
    w.model->setRestartRequest(project);
    grid->addWidget(inPlace(confirmations->restartBox()), cell / 2, cell % 2, Qt::AlignTop | Qt::AlignLeft);
    return host;
}

QWidget* errorSheet(Appearance)
{
    OverviewWorld& w = world(Appearance::light, 80);
    auto* host = new QWidget;
    auto* confirmations = new Confirmations(*w.model, nullptr);
    confirmations->setParent(host);
    auto* layout = new QVBoxLayout(host);
    w.model->setErrorTitle(AppModel::RestartErrorTitle);
    // The angle brackets would be swallowed if the box took the message for rich text; as plain
    // text they show in full.
    w.model->setErrorMessage("shop did not start again: port 3000 is taken by another program (<pid 5120>).");
    layout->addWidget(caption(QStringLiteral("Error alert")));
    layout->addWidget(inPlace(confirmations->errorBox()));
    return host;
}

// The lambda just holds the arguments; no widget is made during static initialisation, when there
// is no QApplication yet. The last number is the world's variant.
const GallerySheetRegistration wide({ QStringLiteral("main-window-1200"),
    [](Appearance) { return windowSheet(1200, false, true, 1); } });
const GallerySheetRegistration wideInspector({ QStringLiteral("main-window-1200-inspector"),
    [](Appearance) { return windowSheet(1200, true, false, 2); } });
const GallerySheetRegistration narrow({ QStringLiteral("main-window-880"),
    [](Appearance) { return windowSheet(880, false, false, 3); } });
const GallerySheetRegistration narrowInspector({ QStringLiteral("main-window-880-inspector"),
    [](Appearance) { return windowSheet(880, true, false, 4); } });
const GallerySheetRegistration overviewFull({ QStringLiteral("main-overview-twelve-insights"),
    [](Appearance) { return overviewSheet(true, 12, true, 5); } });
const GallerySheetRegistration overviewBare({ QStringLiteral("main-overview-no-temperatures"),
    [](Appearance) { return overviewSheet(false, 0, false, 6); } });
const GallerySheetRegistration overviewUnknownState({ QStringLiteral("main-overview-thermal-state-unknown"),
    [](Appearance) { return overviewSheet(true, 0, false, 7, false); } });
const GallerySheetRegistration confirmations({ QStringLiteral("main-confirmations"), confirmationsSheet });
const GallerySheetRegistration errorAlert({ QStringLiteral("main-error-alert"), errorSheet });

} // namespace
