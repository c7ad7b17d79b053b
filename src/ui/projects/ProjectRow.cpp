/*
 * Shows a project as a clickable header line with details that exist only while the row is
 * expanded. A new sample enters through setProject, which refreshes the header and, when expanded,
 * the details; expanding builds the details and fills them from the stored project, and collapsing
 * deletes them. A click on the header only emits a signal, so the owner decides whether to call
 * setExpanded. Buttons, menu entries and accessible actions share the same request methods, which
 * act on the project stored at the moment they run. Stop and restart are only recorded as requests
 * in the model.
 */
#include "app/AppModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/ProjectRow.h"

#include "app/DesktopOpeners.h"
#include "app/TerminalOpeners.h"
#include "logs/LogTarget.h"
#include "model/Preferences.h"
#include "ui/hover/HoverCards.h"
#include "ui/kit/AccessibleActions.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PortChip.h"
#include "ui/projects/AgentRow.h"
#include "ui/projects/LinkChip.h"
#include "ui/projects/ProjectFlags.h"
#include "ui/projects/ProjectLinks.h"
#include "ui/projects/ProjectProcessList.h"
#include "ui/projects/ProjectSubtitle.h"
#include "ui/projects/ServerHistory.h"
#include "ui/projects/SymbolView.h"

#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

// What the chip flow shows; the chips are made again only when it changes.
struct ProjectRow::ChipsShown {
    std::vector<int64_t> ports;
    std::optional<ServerLeak> leak;
    std::optional<OrphanReason> orphan;
    bool orphanCleanup = false;
    bool isProtected = false;
    // Kept as the finished chip and not as the project's status, because its making also depends
    // on the current time.
    std::optional<projectTexts::ChipSpec> status;
    bool operator==(const ChipsShown&) const = default;
};

namespace {

QHBoxLayout* plainRow(QWidget* widget, int spacing)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(kitFont(textScaled(11.5)));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    // The palette is a copy, so the changed colour takes effect only when it is set back on the
    // button.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Palette::accent().resolve(parent));
    button->setPalette(palette);
    return button;
}

constexpr const char* HeaderName = "projectRowHeader";

} // namespace

ProjectRow::ProjectRow(AppModel& model, Preferences& preferences, GitHubLookup& github, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_github(github)
{
    setAttribute(Qt::WA_Hover);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QLatin1String(HeaderName));
    // For assistive technologies the header line is one button whose default action opens or
    // closes the row, with "Stop Project" as a named action on every row.
    setAccessibleActions(m_header, QAccessible::Button, [this] {
        return std::vector<AccessibleAction> { { QAccessibleActionInterface::pressAction(), [this] { emit toggleRequested(); } },
            { QStringLiteral("Stop Project"), [this] { requestStop(); } } };
    });
    // The header is a plain widget without a click signal; eventFilter turns its press and release
    // into toggleRequested.
    m_header->installEventFilter(this);
    m_header->setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(m_header);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(10);
    m_chevron = new SymbolView("chevron.right", 9, Palette::tertiaryText(), QSize(10, 12), m_header);
    line->addWidget(m_chevron);
    auto* badge = new IconBadge("folder", Palette::projects(), 26, m_header);
    // Lets clicks on the badge reach the header, as the subtitle below does too.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(badge);

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_name = new KitLabel(QString(), 13, QFont::DemiBold);
    m_name->setElided(true);
    names->addWidget(m_name);
    m_subtitle = new ProjectSubtitle(m_header);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    names->addWidget(m_subtitle);
    line->addLayout(names, 1);
    line->addSpacing(10);

    m_chips = new QWidget(m_header);
    m_chips->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    new FlowLayout(m_chips, FlowLayout::trailingChips(5));
    line->addWidget(m_chips, 0, Qt::AlignVCenter);

    m_memory = new KitLabel(QString(), 13, QFont::DemiBold);
    m_memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    holdScaledWidth(m_memory, 76);
    line->addWidget(m_memory);
    m_layout->addWidget(m_header);
}

ProjectRow::~ProjectRow() = default;

void ProjectRow::setProject(const Project& project)
{
    // m_hasProject makes sure the first project is taken even if it equals the default one in
    // m_project. After that an unchanged sample costs one comparison.
    if (m_hasProject && project == m_project)
        return;
    m_project = project;
    m_hasProject = true;
    updateHeader();
    // A collapsed row has no detail widgets to update. setExpanded fills them from m_project when
    // it opens the row, so samples skipped here are not lost.
    if (m_expanded)
        updateDetails();
}

void ProjectRow::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_chevron->setTurned(expanded);
    if (expanded) {
        buildDetails();
        updateDetails();
    } else {
        // The details go; their process order starts afresh on the next expansion.
        delete m_details;
        m_details = nullptr;
        m_history = nullptr;
        m_historyBox = nullptr;
        m_links = nullptr;
        m_processes = nullptr;
        m_path = nullptr;
        m_restart = nullptr;
        m_stop = nullptr;
    }
    update();
}

void ProjectRow::updateHeader()
{
    const Project& project = m_project;
    m_name->setText(QString::fromStdString(project.name));
    // The card reads the project from the latest sample by its path; the copy given here only
    // stands in once the project has gone, so it is not renewed on every sample.
    if (!m_hover)
        m_hover = attachHoverCard(m_name, m_model, ProjectHoverSubject { project }, QString::fromStdString(project.name));

    m_subtitle->setProject(project);

    ChipsShown shown { project.ports(), project.leak, project.orphan, project.orphanCleanup, project.isProtected,
        projectTexts::statusChip(project.status, currentDate()) };
    // Remakes the chips on the first call and whenever a compared value differs; other samples
    // leave the existing widgets alone.
    if (!m_chipsShown || !(*m_chipsShown == shown)) {
        QLayout* flow = m_chips->layout();
        while (QLayoutItem* item = flow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // Ports come first, then the flags, then the status. A leaking project on ports 3000 and
        // 5173 with a status gets four chips: two ports, "leaking" and the status.
        for (int64_t port : shown.ports)
            flow->addWidget(new PortChip(port, m_chips));
        for (QWidget* flag : ProjectFlags::chips(project, m_chips))
            flow->addWidget(flag);
        if (shown.status)
            flow->addWidget(makeChip(*shown.status, m_chips));
        // Moves the values away, so it has to follow the last use of shown in the lines above.
        m_chipsShown = std::make_unique<ChipsShown>(std::move(shown));
        // Tells the header's layout that the container may now need a different size.
        m_chips->updateGeometry();
    }

    m_memory->setText(QString::fromStdString(projectTexts::memoryText(project.memory())));
    // A leak tints the figure in the same colour as its chip; without one the label is given no
    // colour.
    m_memory->setColor(project.leak ? std::optional<DynamicColor>(Palette::fair()) : std::nullopt);
    m_header->setAccessibleName(QString::fromStdString(projectTexts::rowAccessibleLabel(project, QLocale())));
}

void ProjectRow::buildDetails()
{
    m_details = new QWidget(this);
    auto* column = new QVBoxLayout(m_details);
    // The left margin of 54 equals 8 + 10 + 10 + 26: the header's margin, the chevron's width, the
    // header's spacing and the size given to the badge.
    column->setContentsMargins(54, 0, 8, 10);
    column->setSpacing(0);

    // The history and its gap show only for a project that listens.
    m_historyBox = new QWidget(m_details);
    auto* historyColumn = new QVBoxLayout(m_historyBox);
    historyColumn->setContentsMargins(0, 0, 0, 8);
    m_history = new ServerHistory(m_historyBox);
    historyColumn->addWidget(m_history);
    column->addWidget(m_historyBox);

    m_links = new ProjectLinks(m_github, m_details);
    column->addWidget(m_links);

    m_processes = new ProjectProcessList(m_model, m_details);
    column->addWidget(m_processes);
    column->addSpacing(8);

    auto* footer = new QWidget(m_details);
    auto* line = plainRow(footer, 8);
    m_path = new KitLabel(QString(), 10.5, QFont::Normal, Palette::tertiaryText());
    m_path->setElided(true);
    // Overrides the cut at the end, which would hide the folder's own name.
    m_path->setElideMode(Qt::ElideLeft);
    line->addWidget(m_path, 1);
    auto* terminal = linkButton(QStringLiteral("Open in Terminal"), footer);
    // Reads the path at the time of the click, so the button needs no update when the row gets
    // another project.
    connect(terminal, &QPushButton::clicked, this, [this] { openFolderInTerminal(m_project.path); });
    line->addWidget(terminal);
    m_restart = new FilledButton(QStringLiteral("Restart\u2026"), Palette::projects(), true, true, footer);
    m_restart->setAccessibleName(QStringLiteral("Restart"));
    connect(m_restart, &QAbstractButton::clicked, this, &ProjectRow::requestRestart);
    line->addWidget(m_restart);
    m_stop = new FilledButton(QStringLiteral("Stop Project\u2026"), Palette::projects(), true, false, footer);
    m_stop->setAccessibleName(QStringLiteral("Stop Project"));
    connect(m_stop, &QAbstractButton::clicked, this, &ProjectRow::requestStop);
    line->addWidget(m_stop);
    column->addWidget(footer);
    m_layout->addWidget(m_details);
}

// Needs the widgets from buildDetails, so it runs only while the row is expanded. It pushes the
// stored project into each part, and those parts decide for themselves what to rebuild.
void ProjectRow::updateDetails()
{
    const Project& project = m_project;
    const bool listens = !project.ports().empty();
    const int64_t cores = m_model.snapshot().cpu.logicalCores;
    // The history is fed only while the project listens; otherwise its box is hidden and it keeps
    // what it last had.
    if (listens)
        m_history->setProject(project, m_preferences.cpuScale(), static_cast<int>(cores));
    m_historyBox->setVisible(listens);
    m_links->setProject(project);
    m_processes->setProject(project, m_preferences.cpuScale(), cores);
    // The path as stored: the full folder, cut at its head so its end stays readable.
    m_path->setText(QFile::decodeName(QByteArray::fromStdString(project.path)));
    m_restart->setVisible(projectTexts::canRestart(project));
    m_stop->setVisible(projectTexts::canStop(project));
}

void ProjectRow::requestStop()
{
    m_model.setQuitRequest(QuitRequest::project(m_project));
}

void ProjectRow::requestRestart()
{
    m_model.setRestartRequest(m_project);
}

QMenu* ProjectRow::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const auto& item : projectTexts::menuItems(m_project)) {
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        // The item is captured by value because the list it comes from is gone by the time an
        // entry is chosen. The entry thus keeps its own port, address or agent, while runMenuItem
        // takes the project from m_project as it is then.
        connect(action, &QAction::triggered, this, [this, item] { runMenuItem(item); });
    }
    return menu;
}

void ProjectRow::runMenuItem(const projectTexts::MenuItem& item)
{
    using projectTexts::MenuAction;
    switch (item.action) {
    case MenuAction::stop:
        requestStop();
        break;
    case MenuAction::restart:
        requestRestart();
        break;
    case MenuAction::resumeSession:
        // Resuming needs an agent on the item, words to resume it with and a handler to run them.
        // If one is missing, choosing the entry does nothing.
        if (item.agent)
            if (auto words = projectTexts::resumeWords(*item.agent); words && AgentRow::actions().resume)
                AgentRow::actions().resume(*words,
                    projectTexts::resumeFolder(*item.agent, m_project, AgentRow::actions().exists));
        break;
    case MenuAction::openDashboard:
        // Openers are optional hooks, and calling an empty std::function would throw, so each is
        // tested first.
        if (openerHooks().browser)
            openerHooks().browser(item.url);
        break;
    case MenuAction::showLogs:
        if (m_model.openLogs)
            m_model.openLogs(LogTarget::forProject(m_project));
        break;
    case MenuAction::showInFiles:
        if (AgentRow::actions().reveal)
            AgentRow::actions().reveal(m_project.path);
        break;
    case MenuAction::openTerminal:
        openFolderInTerminal(m_project.path);
        break;
    case MenuAction::openLocalhost:
        openLocalhost(item.port);
        break;
    case MenuAction::copyPath:
        // The path is stored as raw bytes and is decoded as a file name before it becomes
        // clipboard text.
        QGuiApplication::clipboard()->setText(QFile::decodeName(QByteArray::fromStdString(m_project.path)));
        break;
    }
}

bool ProjectRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Pressing another button while the left one is held clears the flag and so cancels
            // the click. A left press is consumed here; other presses go on to the header.
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            return m_pressed;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A click needs both a left press and a left release inside the header, so dragging
            // off it before letting go does nothing. The second press of a double click arrives as
            // a different event type and leaves m_pressed false, so a double click toggles the row
            // once.
            const bool click = m_pressed && mouse->button() == Qt::LeftButton
                && m_header->rect().contains(mouse->position().toPoint());
            // Cleared before the signal, so that no slot runs with a press still pending.
            m_pressed = false;
            if (click)
                emit toggleRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void ProjectRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void ProjectRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildMenu(this);
    // popup returns at once, so the menu has to outlive this method. Without deletion on close,
    // each right click would leave another menu behind as a child of the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ProjectRow::paintEvent(QPaintEvent*)
{
    // An expanded row keeps its background without the pointer. It covers the whole widget, so
    // header and details read as one card.
    if (!m_hovering && !m_expanded)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::raisedBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace tarnel
