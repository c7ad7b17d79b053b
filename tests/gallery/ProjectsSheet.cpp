/*
 * Draws gallery pictures of the projects pane and its clean-up sheet, filled from the servers
 * fixture. Each sheet function takes the current time once, builds or alters sample projects,
 * wraps them in a snapshot and hands that to pane(), which creates a world, a view on it and a
 * fixed size. The clean-up sheets are built straight on a world's model instead. strip() puts the
 * captioned results in a row, and the static registrations at the end make the sheets known by
 * name.
 */
#include "app/AppModel.h"
#include "GallerySheet.h"

#include "ui/projects/CleanupSheet.h"
#include "ui/projects/ProjectRow.h"
#include "ui/projects/ProjectsView.h"
#include "ui/projects/ServersFixture.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace tarnel;
using namespace tarnel::gallery;
using namespace tarnel::serversfixture;

namespace {

// Shared by the panes made in pane(), so that they differ in height and content but not in width.
constexpr int PaneWidth = 760;

// Gives each call a world of its own and keeps it in a static vector, because the views built on
// its model and preferences outlive this function. The returned reference survives later calls:
// growth moves the pointers, not the worlds.
panelfixture::PanelWorld& world(const Snapshot& snapshot)
{
    static std::vector<std::unique_ptr<panelfixture::PanelWorld>> worlds;
    worlds.push_back(std::make_unique<panelfixture::PanelWorld>());
    worlds.back()->show(snapshot, false);
    return *worlds.back();
}

QWidget* pane(const Snapshot& snapshot, int height, const std::function<void(ProjectsView&)>& prepare = {})
{
    auto& w = world(snapshot);
    auto* view = new ProjectsView(*w.model, *w.preferences);
    // An empty std::function tests false, so a caller without a preparation step can leave it out.
    // The step runs on the finished view before it is sized, so what it opens or unfolds is part
    // of the picture.
    if (prepare)
        prepare(*view);
    return sized(view, PaneWidth, height);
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

// Projects that listen on no port: a terminal shell, a watcher and a script.
std::vector<Project> quietProjects(Date now)
{
    // Built with the fixture's server() helper but an empty port list, and then stripped of the
    // framework, so that nothing marks it as a server.
    Project shells = server("/home/dev/Code/dotfiles", {}, 12 * MiB);
    shells.framework.reset();
    shells.processes = { process(7001, "zsh", 6 * MiB, {}, 1, true) };
    Project tools = server("/home/dev/Code/scripts", {}, 48 * MiB);
    tools.framework.reset();
    tools.kind = "python";
    ProjectProcess watcher = process(7101, "python3", 48 * MiB, {});
    // Counted back from the caller's time, so the process has been running for 1 hour 15 minutes
    // whenever the gallery is drawn.
    watcher.started = now - std::chrono::minutes(75);
    tools.processes = { watcher };
    return { shells, tools };
}

// Appends the quiet projects after the given servers. An empty server list is valid and is how the
// sheet without listeners is made. The list is taken by value, so the move leaves the caller's own
// list intact.
Snapshot withQuiet(std::vector<Project> servers, Date now)
{
    Snapshot s = serversSnapshot(std::move(servers), false);
    for (auto& p : quietProjects(now))
        s.projects.push_back(p);
    return s;
}

QWidget* emptySheet(Appearance)
{
    const Date now = currentDate();
    return strip({
        { QStringLiteral("No project at all"), pane(serversSnapshot({}, false), 360) },
        { QStringLiteral("Projects, none listening (others folded)"), pane(withQuiet({}, now), 360) },
    });
}

QWidget* serversSheet(Appearance)
{
    const Date now = currentDate();
    // The same moment feeds both the servers and the quiet projects, so their ages fit together
    // within the sheet.
    auto servers = eightServers(now);
    return strip({
        { QStringLiteral("Servers with the clean-up banner; others folded"), pane(withQuiet(servers, now), 900) },
        { QStringLiteral("Servers only, others open"),
            pane(withQuiet({ servers[0], servers[3], servers[6] }, now), 900, [](ProjectsView& v) { v.setShowOthers(true); }) },
    });
}

QWidget* expandedSheet(Appearance)
{
    const Date now = currentDate();
    auto servers = eightServers(now);
    // A copy, so the changes below leave the servers list as the fixture made it.
    Project api = servers[3];
    api.path = "/home/dev/Code/clients/northwind/api-gateway-with-a-very-long-folder-name";
    AgentLink conductor;
    conductor.kind = AgentLink::Kind::conductor;
    conductor.workspace = "lima";
    conductor.directory = "/home/dev/conductor/workspaces/lima";
    // Added to the agents the fixture already gave this project, not put in their place.
    api.agents.push_back(conductor);
    // The second entry leaves two optional fields unset, so the row is drawn with full and with
    // partial data.
    api.deploys = {
        { DeployTarget::Platform::vercel, std::string("api-gateway"), std::string("https://vercel.com/team/api-gateway"),
            std::string("https://api-gateway.vercel.app") },
        { DeployTarget::Platform::fly, std::nullopt, std::string("https://fly.io/apps/api"), std::nullopt },
    };
    api.status = ProjectStatus::working();
    Project leaking = servers[1];
    // The lambdas capture the path by value. It has to equal the path in the snapshot, since
    // toggle() finds the project by it; for api that is the long path set above.
    return strip({
        { QStringLiteral("Expanded: branch, two agents, deploys, a shell that stays open"),
            pane(serversSnapshot({ api, servers[0] }, false), 900, [path = api.path](ProjectsView& v) { v.toggle(path); }) },
        { QStringLiteral("Expanded: a leaking server"),
            pane(serversSnapshot({ leaking, servers[4] }, false), 900,
                [path = leaking.path](ProjectsView& v) { v.toggle(path); }) },
    });
}

QWidget* cleanupSheet(Appearance)
{
    const Date now = currentDate();
    auto servers = eightServers(now);
    auto& nothing = world(serversSnapshot({ servers[0], servers[6] }, false));
    // The callback ignores both arguments and returns no value, so it does no work of its own
    // while the picture is drawn.
    auto* empty = new CleanupSheet(*nothing.model, [](const auto&, const auto&) { return std::nullopt; });
    // Makes the sheet a plain widget instead of a window of its own, so that it can sit in the
    // strip's layout.
    empty->setWindowFlags(Qt::Widget);
    auto& some = world(serversSnapshot(servers, false));
    auto* candidates = new CleanupSheet(*some.model, [](const auto&, const auto&) { return std::nullopt; });
    candidates->setWindowFlags(Qt::Widget);
    return strip({
        { QStringLiteral("Nothing left over"), empty },
        { QStringLiteral("Candidates ticked, a protected server"), candidates },
    });
}

const GallerySheetRegistration emptyPane({ QStringLiteral("projects-empty"), emptySheet });
const GallerySheetRegistration serverPane({ QStringLiteral("projects-servers"), serversSheet });
const GallerySheetRegistration expandedPane({ QStringLiteral("projects-expanded"), expandedSheet });
const GallerySheetRegistration cleanup({ QStringLiteral("projects-cleanup"), cleanupSheet });

} // namespace
