/*
 * Shows one app as a header line with a process list that unfolds beneath it. Each setRow call
 * pours a sample in: it compares the app's identity with the one shown, renews the icon, names and
 * tooltips only for another app, and refreshes the detail line, figure and bar regardless. A click
 * never opens the row by itself: it runs the toggle callback, and the open state changes when
 * setRow is called with a new `expanded`. Mouse clicks reach that callback through the header's
 * event filter and a timer, which tells a single click from a double one.
 */
#include "app/AppModel.h"
#include "ui/logs/LogPanel.h"
#include "ui/apps/AppRow.h"

#include "model/AppValueText.h"
#include "ui/apps/AppListRules.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/ProcessList.h"
#include "ui/apps/RowActions.h"
#include "ui/hover/HoverCards.h"
#include "ui/kit/AccessibleActions.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarnel {

// The disclosure triangle: pointing right, or down while the row is open.
class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent)
        : QWidget(parent)
    {
        // Clicks on the triangle fall through to the header, whose event filter handles them like
        // clicks elsewhere on the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(10);
        followTextScale(this);
        m_turn.setDuration(Motion::QuickMilliseconds);
        m_turn.setEasingCurve(QEasingCurve::OutCubic);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_angle = value.toDouble();
            update();
        });
    }
    void setOpen(bool open)
    {
        if (open == m_open)
            return;
        m_open = open;
        // The turn follows the rows opening below (at once under Reduce Motion).
        m_turn.stop();
        // Starting from the current angle keeps a reversal smooth: a row closed while the triangle
        // is at 40 degrees turns from 40 back to 0, without jumping to 90 first.
        m_turn.setStartValue(m_angle);
        m_turn.setEndValue(open ? 90.0 : 0.0);
        Motion::run(&m_turn, this);
    }
    double angle() const { return m_angle; }
    QSize sizeHint() const override { return { 10, int(textScaled(12)) }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // With the origin at the widget's centre the rotation turns the symbol in place. The
        // square below is therefore laid around zero: a size of 9 spans -4.5 to 4.5.
        painter.translate(centre);
        painter.rotate(m_angle);
        const double size = textScaled(9);
        Symbols::draw(painter, "chevron.right", QRectF(-size / 2, -size / 2, size, size), size,
            Palette::tertiaryText().resolve(this));
    }

private:
    bool m_open = false;
    // In degrees, 0 when closed and 90 when open; in between while the turn runs.
    double m_angle = 0;
    QVariantAnimation m_turn;
};

// Builds the widgets with empty texts and a placeholder icon; setRow supplies the content and, on
// its first call, the hover card.
AppRow::AppRow(AppModel& model, Preferences& preferences, std::function<void()> toggle, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_toggle(std::move(toggle))
{
    setAttribute(Qt::WA_Hover);
    m_singleClick.setSingleShot(true);
    m_singleClick.setInterval(QApplication::doubleClickInterval());
    connect(&m_singleClick, &QTimer::timeout, this, [this] {
        // Read when the timer fires, so a callback replaced through setToggle takes effect, and an
        // empty one does nothing.
        if (m_toggle)
            m_toggle();
    });

    // The header is the first item of this vertical layout. setRow appends the process list to the
    // same layout and casts it back to QVBoxLayout, so its type must stay as it is.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = new QWidget(this);
    m_header->installEventFilter(this);
    // One button for assistive technologies: its press opens or closes the row, and it names
    // the details and the processes as actions of their own.
    setAccessibleActions(m_header, QAccessible::Button, [this] {
        auto toggle = [this] {
            if (m_toggle)
                m_toggle();
        };
        // Toggling from here acts at once, without the double-click wait of the mouse. The last
        // label depends on m_expanded at the moment the actions are asked for.
        return std::vector<AccessibleAction> { { QAccessibleActionInterface::pressAction(), toggle },
            { QStringLiteral("Show Details"), [this] { showDetails(); } },
            { m_expanded ? QStringLiteral("Hide Processes") : QStringLiteral("Show Processes"), toggle } };
    });
    outer->addWidget(m_header);

    auto* layout = new QHBoxLayout(m_header);
    layout->setContentsMargins(8, 7, 8, 7);
    layout->setSpacing(10);
    m_chevron = new Chevron(m_header);
    layout->addWidget(m_chevron);
    m_icon = new AppIconView(std::nullopt, AppIdentity::Kind::tool, 26, m_header);
    layout->addWidget(m_icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_name = new LineText({}, 13, QFont::Medium, std::nullopt, m_header);
    names->addWidget(m_name);
    m_detail = new LineText({}, 11, QFont::Normal, Palette::secondaryText(), m_header);
    names->addWidget(m_detail);
    // The stretch gives the texts the spare width and keeps the buttons and the figure at the
    // right edge.
    layout->addLayout(names, 1);
    layout->addSpacing(12);
    m_info = new SymbolButton("info.circle", 14, Palette::secondaryText(), m_header);
    connect(m_info, &QAbstractButton::clicked, this, &AppRow::showDetails);
    layout->addWidget(m_info);
    m_quit = new SymbolButton("xmark.circle.fill", 14, Palette::tertiaryText(), m_header);
    connect(m_quit, &QAbstractButton::clicked, this, &AppRow::requestQuit);
    layout->addWidget(m_quit);
    m_info->hide();
    m_quit->hide();

    m_figureColumn = new FigureColumn(13, m_header);
    m_figure = m_figureColumn->figure();
    m_bar = m_figureColumn->bar();
    layout->addWidget(m_figureColumn);
}

void AppRow::setRow(const AppUsage& app, Metric metric, double top, bool expanded, const std::string& search)
{
    // Compared before m_app is overwritten, or the app would be compared with itself. m_hover is
    // null until the first fill, which makes that call count as a new app.
    const bool sameApp = m_hover && app.identity == m_app.identity;
    m_app = app;
    m_metric = metric;
    if (!sameApp) {
        m_icon->setApp(app.identity.bundlePath, app.identity.kind);
        const QString name = qs(app.identity.name);
        m_name->setText(name);
        if (!m_hover) {
            m_hover = attachHoverCard(m_name, m_model, AppHoverSubject { app }, name);
        } else {
            m_hover->setSubject(AppHoverSubject { app });
            m_hover->setHelp(name);
        }
        m_info->setToolTip(plainToolTip(QStringLiteral("Details, history and ports of ") + name));
        m_info->setAccessibleName(QStringLiteral("Details for ") + name);
        m_quit->setToolTip(plainToolTip(QStringLiteral("Quit ") + name + QStringLiteral("\u2026")));
        m_quit->setAccessibleName(QStringLiteral("Quit ") + name);
        if (m_processes) {
            // Another app in this place: its open list starts afresh.
            delete m_processes->parentWidget();
            // The list lives inside an Unfolding, its parent widget, so deleting that took the
            // list along. Clearing the pointer keeps the code below from feeding a deleted widget.
            m_processes = nullptr;
            m_expanded = false;
        }
    } else {
        m_hover->setSubject(AppHoverSubject { app });
    }
    const Snapshot& snapshot = m_model.snapshot();
    m_detail->setText(qs(appRowDetailLine(app, snapshot.ports, search, metric)));
    m_figure->setText(qs(appValueText(app, metric, snapshot, m_preferences)));
    m_bar->setColor(metricColor(metric));
    // The bar is relative to the list's top figure: 2 against a top of 8 fills 0.25. A top of zero
    // gives an empty bar instead of a division by zero.
    m_bar->setFraction(top > 0 ? listFigure(app, metric) / top : 0.0);
    // Joined from the labels, so it has to follow the lines that set their texts.
    m_header->setAccessibleName(m_name->text() + QStringLiteral(", ") + m_detail->text() + QStringLiteral(", ")
        + m_figure->text());

    // Entered only when the state changes; samples arriving with the same state leave the list and
    // its animation alone.
    if (expanded != m_expanded) {
        m_expanded = expanded;
        m_chevron->setOpen(expanded);
        if (expanded) {
            // Opening starts afresh: the top 12 in a newly recorded order.
            m_processes = new ProcessList(m_model, m_preferences);
            m_processes->setContentsMargins(54, 0, 8, 6);
            // The list is filled before it is wrapped and opened, so it unfolds with its rows in
            // place.
            m_processes->setApp(app, metric);
            auto* unfolding = new Unfolding(m_processes, this);
            static_cast<QVBoxLayout*>(layout())->addWidget(unfolding);
            unfolding->open(this);
        } else {
            // The list folds away below the header and goes when it has.
            m_folding = static_cast<Unfolding*>(m_processes->parentWidget());
            // The row lets go of the list at once, though it is still visible. m_folding is a
            // QPointer and turns null by itself when the wrapper is deleted.
            m_folding->close(this);
            m_processes = nullptr;
        }
        // The info button and the row background both depend on m_expanded, not on hovering alone.
        updateButtons();
        update();
    }
    // An open list gets each sample. One that is folding away is no longer reached from here and
    // gets no new figures.
    if (m_processes)
        m_processes->setApp(app, metric);
}

// The check of m_expanded covers a row reopened while its old list is still folding: m_folding may
// still point to that list, but the row is open again.
bool AppRow::isFolding() const
{
    return !m_expanded && m_folding && !m_folding->isHidden();
}

QWidget* AppRow::nameView() const { return m_name; }
QString AppRow::detailText() const { return m_detail->text(); }
QString AppRow::figureText() const { return m_figure->text(); }
double AppRow::barFraction() const { return m_bar->fraction(); }
// A button fading out counts as gone: it is on its way and takes no more part in the row.
bool AppRow::showsInfoButton() const { return !m_info->isHidden() && m_info->targetOpacity() > 0; }
bool AppRow::showsQuitButton() const { return !m_quit->isHidden() && m_quit->targetOpacity() > 0; }

// Each call makes a new menu that deletes itself on closing, so callers must not keep the pointer
// beyond that.
QMenu* AppRow::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A copy, because setRow can replace m_app while the menu is open. The entries that capture
    // it, or values taken from it, stay with the app the menu was opened for.
    const AppUsage app = m_app;
    menu->addAction(QStringLiteral("Show Details\u2026"), this, &AppRow::showDetails);
    menu->addAction(QStringLiteral("Show Logs"), this, [this, app] { RowActions::showAppLogs(m_model, app); });
    // Apps of the system kind get no quit entry, the same rule updateButtons applies to the quit
    // button.
    if (app.identity.kind != AppIdentity::Kind::system)
        menu->addAction(QStringLiteral("Quit ") + qs(app.identity.name) + QStringLiteral("\u2026"), this,
            &AppRow::requestQuit);
    if (app.identity.bundlePath) {
        const std::string path = *app.identity.bundlePath;
        menu->addAction(QStringLiteral("Show in Files"), this, [this, path] { RowActions::showInFiles(m_model, path); });
    }
    const QString name = qs(app.identity.name);
    menu->addAction(QStringLiteral("Copy Name"), this, [name] { RowActions::copyText(name); });
    QStringList pids;
    for (const ProcessUsage& process : app.processes)
        pids << QString::number(process.pid);
    // Separated by spaces: processes 812 and 815 are copied as "812 815".
    const QString joined = pids.join(' ');
    menu->addAction(QStringLiteral("Copy Process IDs"), this, [joined] { RowActions::copyText(joined); });
    return menu;
}

void AppRow::showDetails()
{
    // The first click of a double click has already started the timer; stopping it here keeps the
    // row from toggling as well.
    m_singleClick.stop();
    RowActions::showDetails(m_model, m_app);
}

void AppRow::requestQuit()
{
    RowActions::requestQuitApp(m_model, m_app);
}

// A double click arrives as press, release, double click, release. The first release starts the
// timer, the double click opens the details and thereby stops it, and m_afterDoubleClick makes the
// last release pass without starting it again.
bool AppRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            if (m_afterDoubleClick) {
                m_afterDoubleClick = false; // the release that ends a double click
                return false;
            }
            // A release outside the header, after dragging away, is no click. The interval is read
            // anew each time, so a changed system setting applies to the next click.
            if (m_header->rect().contains(mouse->position().toPoint()))
                m_singleClick.start(QApplication::doubleClickInterval());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_afterDoubleClick = true;
                showDetails();
            }
            // Double clicks of other buttons end here too, without any effect.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppRow::setHovering(bool hovering)
{
    // Without a change there is nothing to fade or repaint.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    updateButtons();
    update();
}

void AppRow::updateButtons()
{
    // The info button stays while the row is open, even with the pointer elsewhere; the quit
    // button needs the pointer on the row and an app that is not of the system kind.
    m_info->fadeTo(m_hovering || m_expanded ? 1 : 0, true);
    m_quit->fadeTo(m_hovering && m_app.identity.kind != AppIdentity::Kind::system ? 1 : 0, true);
}

void AppRow::enterEvent(QEnterEvent*) { setHovering(true); }
void AppRow::leaveEvent(QEvent*) { setHovering(false); }

void AppRow::contextMenuEvent(QContextMenuEvent* event)
{
    // popup returns at once while the menu stays open, which is why the menu has to delete itself.
    buildMenu()->popup(event->globalPos());
}

void AppRow::paintEvent(QPaintEvent*)
{
    // A closed row without the pointer paints no background of its own; its child widgets still
    // draw themselves.
    if (!m_hovering && !m_expanded)
        return;
    paintRowBackground(this, 10, Palette::raisedBackground());
}

} // namespace tarnel
