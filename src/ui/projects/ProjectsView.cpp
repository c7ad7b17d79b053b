/*
 * Shows the running projects as a list of rows that is brought up to date in place with each
 * sample. Snapshot and preference changes both lead to refresh(), which splits the projects into
 * those with ports and the others, works out the widgets wanted from top to bottom and hands them
 * to place(), which touches the layout only when that list differs from the last one. Clicks and
 * pointer moves come in through eventFilter() and change the expanded set, the fold flag or the
 * pointer flag before refresh() reads them again. A timer that runs only between show and hide
 * asks for pull-request and deploy lookups.
 */
#include "app/AppModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/ProjectsView.h"

#include "model/Preferences.h"
#include "projects/GitHubLookup.h"
#include "ui/hover/HoverDetailsCenter.h"
#include "ui/hover/MenuTracking.h"
#include "ui/kit/Card.h"
#include "ui/kit/Chip.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/projects/CleanupBanner.h"
#include "ui/projects/EmptyProjects.h"
#include "ui/projects/ProjectRow.h"
#include "ui/projects/ProjectTexts.h"
#include "ui/projects/ServerMemoryBar.h"
#include "ui/projects/SymbolView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tarnel {

namespace {

constexpr int LookupSeconds = 30;
constexpr double LookupMaxAge = 120;

} // namespace

ProjectsView::ProjectsView(AppModel& model, Preferences& preferences, QWidget* parent)
    : ProjectsView(model, preferences, GitHubLookup::shared(), parent)
{
}

ProjectsView::ProjectsView(AppModel& model, Preferences& preferences, GitHubLookup& github, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_github(github)
{
    // The widgets must exist before anything else here: the glide is given m_list, and refresh()
    // uses the banner, card and labels without null checks.
    build();
    m_lookupTimer.setInterval(LookupSeconds * 1000);
    connect(&m_lookupTimer, &QTimer::timeout, this, &ProjectsView::refreshLookups);
    m_connections.push_back(std::make_unique<Connection>(m_model.snapshotChanged().connect([this] { refresh(); })));
    m_connections.push_back(
        std::make_unique<Connection>(m_preferences.changed().connect([this](PreferenceKey) { refresh(); })));
    // A held order that is let go lays the list out live again, the rows sliding to their places.
    m_glide = std::make_unique<LayoutGlide>(m_list, Motion::SettleMilliseconds);
    connect(&m_order, &StableOrderState::releasedChanged, this, [this] {
        // The old positions have to be captured before refresh() moves the rows, and the glide can
        // only start once the new positions are set.
        m_glide->capture();
        refresh();
        m_glide->glide();
    });
    refresh();
}

// Defaulted here and not in the header, where Connection is only forward-declared: the unique_ptr
// members need the complete type to delete it.
ProjectsView::~ProjectsView() = default;

// Builds the fixed frame once. The project rows and the memory bar are left out, since both are
// made by refresh() from real data.
void ProjectsView::build()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_banner = new CleanupBanner(m_model, content);
    column->addWidget(m_banner);
    m_empty = new EmptyProjects(content);
    m_empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_empty);

    auto* inner = new QWidget;
    auto* stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 0, 6);
    stack->setSpacing(0);

    m_memoryBarSlot = new QWidget(inner);
    auto* barLayout = new QVBoxLayout(m_memoryBarSlot);
    barLayout->setContentsMargins(14, 12, 14, 0);
    stack->addWidget(m_memoryBarSlot);

    auto* header = new QWidget(inner);
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(14, 10, 14, 10);
    m_summary = new KitLabel(QString(), 11.5, QFont::Medium, Palette::secondaryText());
    headerLine->addWidget(m_summary);
    headerLine->addStretch(1);
    headerLine->addWidget(new KitLabel(QStringLiteral("Memory"), 11.5, QFont::Normal, Palette::secondaryText()));
    stack->addWidget(header);

    m_list = new QWidget(inner);
    // Asks Qt for hover events on the list, which eventFilter() uses beside plain enter and leave
    // to keep m_pointerInList right.
    m_list->setAttribute(Qt::WA_Hover);
    m_list->installEventFilter(this);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(6, 0, 6, 0);
    m_rows->setSpacing(2);
    stack->addWidget(m_list);

    // The note, the gap and the others header are children of m_list but start hidden and outside
    // its layout. The parent owns them, so place() can take them in and out without ever deleting
    // them.
    m_note = new KitLabel(QStringLiteral("No dev servers are running. A dev server appears here when something started "
                                         "in a project folder listens on a port."),
        12, QFont::Normal, Palette::secondaryText(), m_list);
    m_note->setWordWrap(true);
    m_note->setContentsMargins(10, 8, 10, 8);
    m_note->hide();

    m_othersGap = new QWidget(m_list);
    m_othersGap->setFixedHeight(6);
    m_othersGap->hide();

    m_othersHeader = new QWidget(m_list);
    m_othersHeader->setCursor(Qt::PointingHandCursor);
    m_othersHeader->installEventFilter(this);
    auto* others = new QHBoxLayout(m_othersHeader);
    others->setContentsMargins(10, 9, 10, 9);
    others->setSpacing(8);
    m_othersChevron = new SymbolView("chevron.right", 9, Palette::tertiaryText(), QSize(10, 12), m_othersHeader);
    others->addWidget(m_othersChevron);
    others->addWidget(new KitLabel(QStringLiteral("Other processes in project folders"), 12, QFont::DemiBold));
    m_othersCount = new Chip(QStringLiteral("0"), Palette::secondaryText(), std::nullopt, m_othersHeader);
    others->addWidget(m_othersCount);
    auto* explanation = new KitLabel(QStringLiteral("Not listening on a port: background tools, scripts and terminal "
                                                    "shells"),
        11, QFont::Normal, Palette::tertiaryText());
    // With the stretch of 1 this label gets the width the rest of the line leaves over, and
    // shortens its text when that is too little.
    explanation->setElided(true);
    others->addWidget(explanation, 1);
    m_othersHeader->hide();

    m_card = new Card(0, std::nullopt, inner, content);
    m_card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_card);
    // The stretch takes the spare height, so that the card, whose vertical policy is Maximum,
    // stays at the top at its natural size.
    column->addStretch(1);

    auto* scroll = new SnapshotScroll(content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

ProjectRow* ProjectsView::row(const std::string& path) const
{
    const auto found = m_rowsByPath.find(path);
    return found == m_rowsByPath.end() ? nullptr : found->second;
}

// Finds the row by path or makes it, then always gives it the current project and expansion state,
// so a reused row is never left with an old sample.
ProjectRow* ProjectsView::rowFor(const Project& project)
{
    ProjectRow* made = row(project.path);
    if (!made) {
        made = new ProjectRow(m_model, m_preferences, m_github, m_list);
        // The click handler outlives this call, so it keeps its own copy of the path and not a
        // reference into the snapshot.
        const std::string path = project.path;
        connect(made, &ProjectRow::toggleRequested, this, [this, path] { toggle(path); });
        m_rowsByPath[path] = made;
    }
    made->setProject(project);
    made->setExpanded(m_expanded.contains(project.path));
    return made;
}

void ProjectsView::refresh()
{
    const Snapshot& snapshot = m_model.snapshot();
    const std::vector<Project>& projects = snapshot.projects;

    // With no projects the model isn't asked for candidates; the empty list then hides the banner.
    const auto candidates = projectTexts::bannerCandidates(m_preferences.serverCleanup(),
        projects.empty() ? std::vector<Project> {} : m_model.cleanupCandidates());
    m_banner->setVisible(!candidates.empty());
    if (!candidates.empty())
        m_banner->setCandidates(candidates);

    m_empty->setVisible(projects.empty());
    m_card->setVisible(!projects.empty());
    if (projects.empty()) {
        // Deleting a widget also takes it out of its layout, but the map and m_placed hold plain
        // pointers, so both must be emptied along with the rows.
        for (auto& [path, made] : m_rowsByPath)
            delete made;
        m_rowsByPath.clear();
        m_placed.clear();
        place({});
        return;
    }

    // Decides whether the rows may move now. The expanded set, the pointer, the hover details and
    // an open menu all count, which is why a change to the first two is followed by a refresh.
    const bool frozen = projectTexts::orderFrozen(projects, m_expanded, m_pointerInList,
        HoverDetailsCenter::shared().holdsOrder(), MenuTracking::shared().isOpen());
    // Ordered and grouped by reference: the sample's projects are copied only into the rows that change.
    std::vector<const Project*> all;
    all.reserve(projects.size());
    for (const Project& project : projects)
        all.push_back(&project);
    const auto ordered = m_order.apply(std::move(all), frozen, [](const Project* p) { return p->path; });
    std::vector<const Project*> servers;
    std::vector<const Project*> others;
    std::set<int64_t> openPorts;
    for (const Project* project : ordered) {
        // A project without any port goes to the folded group. The ports go into a set, so one
        // shared by two projects counts once: {3000} and {3000, 5173} make 2 open ports.
        const auto ports = project->ports();
        (ports.empty() ? others : servers).push_back(project);
        openPorts.insert(ports.begin(), ports.end());
    }

    if (!m_memoryBar) {
        m_memoryBar = new ServerMemoryBar(projects, snapshot.memory);
        m_memoryBarSlot->layout()->addWidget(m_memoryBar);
    } else {
        m_memoryBar->setData(projects, snapshot.memory);
    }
    m_summary->setText(QString::fromStdString(projectTexts::summaryText(servers.size(), openPorts.size(), QLocale())));

    std::vector<QWidget*> widgets;
    std::set<std::string> live;
    // The note stands in for the server rows, so it can appear above the others header when only
    // those processes run.
    if (servers.empty())
        widgets.push_back(m_note);
    for (const Project* project : servers) {
        widgets.push_back(rowFor(*project));
        live.insert(project->path);
    }
    if (!others.empty()) {
        if (!servers.empty())
            widgets.push_back(m_othersGap);
        widgets.push_back(m_othersHeader);
        m_othersChevron->setTurned(m_showOthers);
        m_othersCount->setText(QString::number(others.size()));
        m_othersHeader->setAccessibleName(QStringLiteral("Other processes in project folders, %1").arg(others.size()));
        m_othersHeader->setAccessibleDescription(m_showOthers ? QStringLiteral("Hides them") : QStringLiteral("Shows them"));
        // Folded projects get no row and aren't added to the live set, so folding the group
        // deletes their rows below. Unfolding makes them anew, expanded where m_expanded still has
        // the path.
        if (m_showOthers)
            for (const Project* project : others) {
                widgets.push_back(rowFor(*project));
                live.insert(project->path);
            }
    }
    // Rows of projects no longer shown go; an expanded path stays, so a project that comes back
    // returns expanded.
    for (auto it = m_rowsByPath.begin(); it != m_rowsByPath.end();) {
        if (live.contains(it->first)) {
            ++it;
        } else {
            delete it->second;
            it = m_rowsByPath.erase(it);
            m_placed.clear(); // a new row may reuse the address: lay the list out again
        }
    }
    place(widgets);
}

void ProjectsView::place(const std::vector<QWidget*>& widgets)
{
    // The usual sample changes no widget, and leaving here avoids a needless new layout. The
    // comparison is by pointer and order, so m_placed must be cleared whenever a row is deleted.
    if (widgets == m_placed)
        return;
    // takeAt() hands over the layout item, which must be deleted here; the widget it held lives
    // on.
    while (QLayoutItem* item = m_rows->takeAt(0))
        delete item;
    // Only these three can drop out of the list and still exist, as dropped rows have been deleted
    // by refresh(). The cast gives the braced list one common element type.
    for (QWidget* widget : { static_cast<QWidget*>(m_note), m_othersGap, m_othersHeader })
        widget->hide();
    for (QWidget* widget : widgets) {
        m_rows->addWidget(widget);
        widget->show();
    }
    m_placed = widgets;
}

void ProjectsView::toggle(const std::string& path)
{
    // erase() returns 0 when the path wasn't there, which means the project was folded and is now
    // to be expanded. A path without a row is remembered too and applies once the row is made.
    if (!m_expanded.erase(path))
        m_expanded.insert(path);
    if (ProjectRow* made = row(path))
        made->setExpanded(m_expanded.contains(path));
    refresh();
}

void ProjectsView::setShowOthers(bool show)
{
    if (show == m_showOthers)
        return;
    m_showOthers = show;
    refresh();
}

void ProjectsView::refreshLookups()
{
    // Either preference is enough to go on; with both off the timer keeps ticking but nothing is
    // asked.
    if (!m_preferences.githubPullRequests() && !m_preferences.deployPreviews())
        return;
    for (const Project& project : m_model.snapshot().projects)
        if (!project.ports().empty())
            m_github.refresh(project, LookupMaxAge);
}

std::vector<std::string> ProjectsView::shownPaths() const
{
    std::vector<std::string> paths;
    // The cast leaves out the note, the gap and the others header, which share m_placed with the
    // rows.
    for (QWidget* widget : m_placed)
        if (auto* made = qobject_cast<ProjectRow*>(widget))
            paths.push_back(made->project().path);
    return paths;
}

QString ProjectsView::summary() const
{
    return m_summary->fullText();
}

bool ProjectsView::showsEmpty() const
{
    // isHidden() tells whether the widget itself was hidden, so the answer also holds while the
    // window isn't on screen, when isVisible() would be false.
    return !m_empty->isHidden();
}

bool ProjectsView::showsNote() const
{
    return std::find(m_placed.begin(), m_placed.end(), m_note) != m_placed.end();
}

bool ProjectsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            m_pointerInList = true;
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
            // The flag must be cleared before refresh(), which reads it to decide whether the
            // order is still held.
            m_pointerInList = false;
            refresh();
        }
    } else if (watched == m_othersHeader && event->type() == QEvent::MouseButtonPress) {
        // The press is consumed so it doesn't travel on to the parent widgets; the click takes
        // effect on release.
        return true;
    } else if (watched == m_othersHeader && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Letting go outside the header cancels the click.
        if (mouse->button() == Qt::LeftButton && m_othersHeader->rect().contains(mouse->position().toPoint()))
            setShowOthers(!m_showOthers);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first pass runs at once, then every 30 s while the pane is on screen.
    if (!m_lookupTimer.isActive()) {
        refreshLookups();
        m_lookupTimer.start();
    }
}

void ProjectsView::hideEvent(QHideEvent* event)
{
    m_lookupTimer.stop();
    QWidget::hideEvent(event);
}

} // namespace tarnel
