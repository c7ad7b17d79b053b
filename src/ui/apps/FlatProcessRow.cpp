/*
 * Shows one process in a row of widgets that is refilled rather than rebuilt. setRow compares the
 * new process with the one shown and touches names, tooltips, port chips and icon only where they
 * differ, while the figure and bar are set on each call. The row keeps a full copy of the process
 * but just the identity of its app, so actions that need the whole app look it up in the model's
 * current snapshot through currentApp. Hovering controls the background and the quit button.
 */
#include "app/AppModel.h"
#include "ui/logs/LogPanel.h"
#include "ui/apps/FlatProcessRow.h"

#include "model/AppValueText.h"
#include "model/Preferences.h"
#include "ui/apps/AppListRules.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/RowActions.h"
#include "ui/hover/HoverCards.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PortChip.h"
#include "ui/kit/TextScale.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnel {

FlatProcessRow::FlatProcessRow(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    // Equal to the chevron's width of 10 plus the spacing of 10 after it in AppRow, so with the
    // left margin of 8 the icons of both lists start at 28.
    layout->addSpacing(20);
    m_icon = new AppIconView(std::nullopt, AppIdentity::Kind::tool, 22, this);
    layout->addWidget(m_icon);

    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(5);
    m_name = new LineText({}, 12.5, QFont::Medium, std::nullopt, this);
    m_name->setCut(LineText::Cut::middle);
        m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nameLine->addWidget(m_name, 0);
    m_lock = new SymbolButton("lock", 9, Palette::tertiaryText(), this);
    // The lock is only a sign: nothing is connected to its click, and it is kept out of the
    // keyboard focus order.
    m_lock->setFocusPolicy(Qt::NoFocus);
    m_lock->setToolTip(QStringLiteral("Runs as another user; memory and CPU come from the system's process table."));
    nameLine->addWidget(m_lock);
    m_portsRow = new QHBoxLayout;
    m_portsRow->setSpacing(4);
    nameLine->addLayout(m_portsRow);
    // Every row is as tall as one with port chips: the list places rows by one height.
    auto* chipHeight = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto fitChipHeight = [nameLine, chipHeight] {
        // A spacer of zero width takes the height of a chip measured at the current text scale,
        // using a temporary PortChip. The layout caches its sizes, so it must be invalidated after
        // changeSize; the same step runs again whenever the text scale changes.
        chipHeight->changeSize(0, PortChip(0).sizeHint().height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
        nameLine->invalidate();
    };
    fitChipHeight();
    nameLine->addItem(chipHeight);
    connect(&TextScale::shared(), &TextScale::changed, this, fitChipHeight);
    nameLine->addStretch(1);
    text->addLayout(nameLine);
    m_detail = new LineText({}, 11, QFont::Normal, Palette::secondaryText(), this);
    // Rows are refilled with other processes every sample: the detail line takes the room the
    // row gives it, so a new text repaints it without laying out the list again.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_detail->setSizeFollowsText(false);
    text->addWidget(m_detail);
    layout->addLayout(text, 1);
    layout->addSpacing(12);

    m_quit = new SymbolButton("xmark.circle.fill", 14, Palette::tertiaryText(), this);
    m_quit->setVisible(false);
    connect(m_quit, &QAbstractButton::clicked, this, &FlatProcessRow::requestQuit);
    layout->addWidget(m_quit);

    m_figureColumn = new FigureColumn(12.5, this);
    m_figure = m_figureColumn->figure();
    m_bar = m_figureColumn->bar();
    layout->addWidget(m_figureColumn);
}

// Refills the row. Both comparisons have to come before m_process and m_app are overwritten, since
// they decide which widgets are left alone.
void FlatProcessRow::setRow(const ProcessUsage& process, const AppUsage& app, Metric metric, double top)
{
    const bool sameApp = app.identity == m_app.identity;
    // The pid alone is not enough, because the system gives the pid of an ended process to a new
    // one; name and path must match too. With m_hover still null the first fill counts as a new
    // process.
    const bool sameProcess = m_hover && sameApp && m_process.pid == process.pid && m_process.name == process.name
        && m_process.path == process.path;
    m_process = process;
    // Only the identity is kept: an app of hundreds of processes copied into every row each
    // second would cost more than the whole list. Actions find the app in the sample.
    m_app.identity = app.identity;
    m_metric = metric;
    if (!sameApp)
        m_icon->setApp(app.identity.bundlePath, app.identity.kind);
    const QString name = qs(process.name);
    if (!sameProcess)
        m_name->setText(name);
    ProcessHoverSubject subject { process.pid, process.name, process, app.id(), std::nullopt };
    if (!m_hover)
        m_hover = attachHoverCard(m_name, m_model, subject, name);
    else if (!sameProcess) {
        m_hover->setSubject(std::move(subject));
        m_hover->setHelp(name);
    }
    m_lock->setVisible(process.limited);

    const auto& ports = portsOf(m_model.snapshot().ports, process.pid);
    // Copies at most the first three ports: five open ports give three chips, one gives one, none
    // gives an empty list.
    std::vector<int64_t> shown(ports.begin(), ports.begin() + std::ptrdiff_t(std::min<std::size_t>(ports.size(), 3)));
    if (shown != m_ports) {
        // The chips stay and change their number: a row refilled with another process makes no widgets.
        m_ports = shown;
        // Chips are added but never removed, so m_chips holds as many as the row has needed at
        // once, three at most. The index is the count of chips before the new one, which is the
        // first port still lacking a chip.
        while (m_chips.size() < m_ports.size()) {
            m_chips.push_back(new PortChip(m_ports[m_chips.size()], this));
            m_portsRow->addWidget(m_chips.back());
        }
        // Going from three ports to one, the first chip takes the new number and the other two are
        // hidden, ready for a later process.
        for (std::size_t i = 0; i < m_chips.size(); ++i) {
            if (i < m_ports.size())
                m_chips[i]->setPort(m_ports[i]);
            // True when a chip is hidden but needed, or shown but not needed, so visibility is set
            // only where it changes.
            if (m_chips[i]->isHidden() == (i < m_ports.size()))
                m_chips[i]->setVisible(i < m_ports.size());
        }
    }
    // These texts depend only on the process and its app, not on the sample's figures, so they can
    // stay for the same process.
    if (!sameProcess) {
        m_detail->setText(qs(flatProcessDetailLine(process, app)));
        m_detail->setToolTip(plainToolTip(qs(process.path)));
        m_quit->setToolTip(plainToolTip(QStringLiteral("Quit %1\u2026").arg(name)));
    }
    m_figure->setText(qs(processValueText(process, metric, m_model.snapshot(), m_preferences)));
    m_bar->setColor(metricColor(metric));
    // A figure of 3 against a top of 12 fills 0.25. The clamp keeps the fraction between 0 and 1
    // even if the figure exceeds the top, and a top of zero leaves the bar empty.
    m_bar->setFraction(top > 0 ? std::clamp(listFigure(process, metric) / top, 0.0, 1.0) : 0.0);
}

QWidget* FlatProcessRow::nameView() const { return m_name; }
QString FlatProcessRow::detailText() const { return m_detail->text(); }
QString FlatProcessRow::figureText() const { return m_figure->text(); }
double FlatProcessRow::barFraction() const { return m_bar->fraction(); }
bool FlatProcessRow::showsLock() const { return !m_lock->isHidden(); }
// A button that is fading out is still visible but has a target opacity of 0, and counts as gone.
bool FlatProcessRow::showsQuitButton() const { return !m_quit->isHidden() && m_quit->targetOpacity() > 0; }

QList<int64_t> FlatProcessRow::shownPorts() const
{
    return QList<int64_t>(m_ports.begin(), m_ports.end());
}

// Builds a new menu for each request; it deletes itself on closing.
QMenu* FlatProcessRow::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString appName = qs(m_app.identity.name);
    menu->addAction(QStringLiteral("Show %1 Details\u2026").arg(appName), this, &FlatProcessRow::showDetails);
    menu->addAction(QStringLiteral("Show Logs"), this,
        [this] {
        // Held in a local variable because showProcessLogs takes a pointer to the app, which must
        // stay valid during the call.
        const AppUsage app = currentApp();
        RowActions::showProcessLogs(m_model, m_process, &app);
    });
    menu->addAction(QStringLiteral("Quit Process\u2026"), this, &FlatProcessRow::requestQuit);
    // Quitting the whole app is not offered for the system kind; quitting the single process is
    // offered for every row.
    if (m_app.identity.kind != AppIdentity::Kind::system)
        menu->addAction(QStringLiteral("Quit %1\u2026").arg(appName), this,
            [this] { RowActions::requestQuitApp(m_model, currentApp()); });
    // Path and pid are copied now, so these entries keep the values the menu was opened with even
    // if setRow refills the row meanwhile. With an empty path the two path entries stay in the
    // menu but are disabled.
    const std::string path = m_process.path;
    menu->addAction(QStringLiteral("Show in Files"), this, [this, path] { RowActions::showInFiles(m_model, path); })
        ->setEnabled(!path.empty());
    const QString pid = QString::number(m_process.pid);
    menu->addAction(QStringLiteral("Copy PID"), this, [pid] { RowActions::copyText(pid); });
    menu->addAction(QStringLiteral("Copy Path"), this, [path] { RowActions::copyText(qs(path)); })
        ->setEnabled(!path.empty());
    return menu;
}

// Finds the full app, processes included, by its id in the latest snapshot. If the app has gone
// from it, the result is m_app, which carries the identity and no processes.
AppUsage FlatProcessRow::currentApp() const
{
    for (const AppUsage& app : m_model.snapshot().apps)
        if (app.id() == m_app.id())
            return app;
    return m_app;
}

void FlatProcessRow::showDetails()
{
    RowActions::showDetails(m_model, m_app);
}

void FlatProcessRow::requestQuit()
{
    // Acts on the process of the latest setRow call; of the app only the name is passed on.
    RowActions::requestQuitProcess(m_model, m_process, m_app.identity.name);
}

void FlatProcessRow::setHovering(bool hovering)
{
    // Repeated calls with the same state must not start the fade again.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_quit->fadeTo(hovering ? 1 : 0, true);
    update();
}

void FlatProcessRow::enterEvent(QEnterEvent*) { setHovering(true); }
void FlatProcessRow::leaveEvent(QEvent*) { setHovering(false); }

// Rows here do not open or close, so a single click needs no handling and, unlike in AppRow, no
// timer has to tell the two apart.
void FlatProcessRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        showDetails();
}

void FlatProcessRow::contextMenuEvent(QContextMenuEvent* event)
{
    buildMenu()->popup(event->globalPos());
}

void FlatProcessRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    paintRowBackground(this, 10, Palette::raisedBackground());
}

} // namespace tarnel
