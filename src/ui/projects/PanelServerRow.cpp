/*
 * Paints one server as a single row (port, name, status line, memory trend and memory figure) and
 * turns pointer, tooltip and accessibility input into signals for its owner. setProject copies the
 * project and works out the texts, colours and trend values up front, so painting just reads them.
 * geometry() recomputes the layout on demand, and painting, clicks and tooltips share it, so what
 * is drawn and what reacts stay aligned. The name is a child widget rather than painted text, so
 * it has to be placed again whenever the width or the tick box slide changes.
 */
#include "app/AppModel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/projects/PanelServerRow.h"

#include "model/Format.h"
#include "ui/hover/HoverCards.h"
#include "ui/kit/AccessibleActions.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/LineText.h"
#include "ui/projects/ServerFigures.h"

#include <QAccessibleActionInterface>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>

namespace tarnel {

namespace {

// Plain pixels, unlike the fonts and the port, trend and memory columns, which go through
// textScaled.
constexpr double PadX = 6;
constexpr double PadY = 7;
constexpr double ButtonSize = 22;

QFont nameFont() { return kitFont(textScaled(12), QFont::DemiBold); }
QFont statusFont() { return kitFont(textScaled(10.5)); }
QFont memoryFont() { return monospacedFont(kitFont(textScaled(11.5))); }

} // namespace

// Where each part sits, in the row's own coordinates. check stays a null rectangle while no tick
// box shows, and portX is just a left edge because paintEvent works out the port's baseline
// itself.
struct PanelServerRow::Geometry {
    QRectF check;
    double portX = 0;
    QRectF name;
    QRectF status;
    QRectF trend;
    QRectF memory;
};

std::string PanelServerRow::agentSymbol(AgentLink::Kind kind)
{
    // With no default label, compilers that check enum switches can point out a kind added later;
    // until it is handled, it gets the shared symbol below.
    switch (kind) {
    case AgentLink::Kind::claudeCode:
        return "sparkle";
    case AgentLink::Kind::codex:
        return "chevron.left.forwardslash.chevron.right";
    case AgentLink::Kind::conductor:
        break;
    }
    return "person.2.crop.square.stack";
}

// Picks one status by precedence: a cleanup reason while cleaning, then a leak, then the ordinary
// subtitle. While cleaning, a project without a cleanup reason falls through to the other two. The
// agent's symbol and help are filled in just for the subtitle case, so a leaking server shows no
// agent mark.
PanelServerRow::Status PanelServerRow::statusOf(const Project& project, bool cleaning, double leakGB, Date now)
{
    Status status;
    if (cleaning) {
        if (auto reason = cleanupReason(project, leakGB, now)) {
            status.text = qtext(reason->text);
            status.symbol = reason->symbol;
            status.warning = reason->warning;
            return status;
        }
    }
    if (project.leak) {
        status.warning = true;
        if (project.leak->kind == ServerLeak::Kind::growing)
            status.text = QStringLiteral("+") + qtext(bytesText(static_cast<double>(project.leak->growth), false))
                + QStringLiteral(" in ") + qtext(shortDuration(project.leak->window));
        else
            status.text = qtext(leakLimitText(leakGB));
        return status;
    }
    if (!project.agents.empty()) {
        status.agentSymbol = agentSymbol(project.agents.front().kind);
        status.agentHelp = qtext(project.agents.front().label());
    }
    status.text = qtext(subtitleText(project, now));
    return status;
}

// Ports are joined with commas, so a server on 3000 and 3001 reads as its name, then "port 3000,
// 3001", then its memory.
QString PanelServerRow::accessibleText(const Project& project)
{
    QStringList ports;
    for (int64_t port : project.ports())
        ports << QString::number(port);
    return qtext(project.displayName()) + QStringLiteral(", port ") + ports.join(QStringLiteral(", "))
        + QStringLiteral(", ") + qtext(bytesText(static_cast<double>(project.serverMemory()), false));
}

PanelServerRow::PanelServerRow(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_name = new LineText({}, 12, QFont::DemiBold, std::nullopt, this);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    followTextScale(this);
    // One button for assistive technologies: its press opens the server's page, and "Stop" asks
    // to stop it as the row's stop button does.
    setAccessibleActions(this, QAccessible::Button, [this] {
        return std::vector<AccessibleAction> { { QAccessibleActionInterface::pressAction(), [this] { emit opened(); } },
            { QStringLiteral("Stop"), [this] { emit stopRequested(); } } };
    });
    // A row dimmed by another's pointer eases out; the tick box slides in from the leading edge.
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(Motion::HoverMilliseconds);
    m_fade->setEasingCurve(QEasingCurve::OutQuad);
    // The painter's opacity doesn't reach the child label, so each step of the fade is passed on
    // to it as well.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        m_name->setPrimaryOpacity(m_opacity);
        update();
    });
    m_tickSlide = new QVariantAnimation(this);
    m_tickSlide->setDuration(Motion::QuickMilliseconds);
    m_tickSlide->setEasingCurve(QEasingCurve::OutCubic);
    // The slide shifts the port, name and status sideways. A repaint moves the painted parts, but
    // the name widget needs placing at every step.
    connect(m_tickSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_tickShown = value.toDouble();
        placeName();
        update();
    });
}

// cleaning has three states: no value means no tick box, otherwise it holds whether the box is
// ticked. The comparisons with the previous project and cleaning state must come before those
// members are overwritten.
void PanelServerRow::setProject(const Project& project, bool focused, bool dimmed, std::optional<bool> cleaning,
    double leakGB, Date now)
{
    const bool sameServer = project.path == m_project.path;
    m_project = project;
    m_focused = focused;
    m_dimmed = dimmed;
    const bool cleaningChanged = cleaning.has_value() != m_cleaning.has_value();
    // Remembers the tick before it is lost, so that a box sliding out after cleaning ends still
    // shows its last state.
    if (m_cleaning)
        m_lastTick = *m_cleaning;
    m_cleaning = cleaning;
    m_status = statusOf(project, cleaning.has_value(), leakGB, now);
    m_port = PortLabel::partsOf(project);
    m_portColor = PortLabel::colorOf(project, m_model);
    m_memory = qtext(bytesText(static_cast<double>(project.serverMemory()), false));
    m_trend.clear();
    m_trend.reserve(project.history.size());
    for (const ServerSample& sample : project.history)
        m_trend.push_back(static_cast<double>(sample.memory));
    m_name->setText(qtext(project.displayName()));
    // Compares with where the opacity is heading, not where it is now, so repeated updates don't
    // restart a running fade. Halfway from 1.0 to 0.35, another call wanting 0.35 changes nothing,
    // while one wanting 1.0 starts again from the current opacity. Dimming takes precedence over
    // the orphan's 0.6.
    if (const double opacity = dimmed ? 0.35 : project.orphan ? 0.6 : 1.0;
        opacity != (m_fade->state() == QAbstractAnimation::Running ? m_fade->endValue().toDouble() : m_opacity)) {
        m_fade->stop();
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(opacity);
        Motion::run(m_fade, this);
    }
    const QString help = qtext(project.branch.value_or(project.name));
    if (!m_hover)
        m_hover = attachHoverCard(m_name, m_model, ProjectHoverSubject { project }, help);
    else
        m_hover->setSubject(ProjectHoverSubject { project });
    if (!sameServer)
        m_name->setToolTip(plainToolTip(help));
    setAccessibleName(accessibleText(project));
    if (cleaningChanged) {
        // Starts from the current position, so switching cleaning off in mid-slide turns the box
        // round without a jump.
        m_tickSlide->stop();
        m_tickSlide->setStartValue(m_tickShown);
        m_tickSlide->setEndValue(m_cleaning ? 1.0 : 0.0);
        Motion::run(m_tickSlide, this);
    }
    update();
}

// Hides QWidget::geometry() within this class. With a width of 320 and unscaled text, memory
// starts at 320 - 6 - 62 = 252, the trend at 212, and the name runs from 62 to 206. A fully shown
// tick box pushes the port and name 23 to the right, so the name then starts at 85.
PanelServerRow::Geometry PanelServerRow::geometry() const
{
    Geometry g;
    const double w = width();
    QFontMetricsF name(nameFont());
    QFontMetricsF status(statusFont());
    double x = PadX;
    if (m_tickShown > 0) {
        // At half shown the box sits at 6 - 11.5 = -5.5, partly outside the row, and the port has
        // moved to 17.5.
        g.check = QRectF(x - (1 - m_tickShown) * (14 + 9), (height() - 14) / 2.0, 14, 14);
        x += (14 + 9) * m_tickShown;
    }
    g.portX = x;
    x += textScaled(56);
    const double memoryWidth = textScaled(62);
    const double trendWidth = textScaled(40);
    g.memory = QRectF(w - PadX - memoryWidth, 0, memoryWidth, height());
    g.trend = QRectF(g.memory.left() - trendWidth, (height() - 16) / 2.0, trendWidth, 16);
    // Never left of x, so a narrow row gives the name and status zero width instead of a negative
    // one.
    const double nameRight = std::max(g.trend.left() - 6, x);
    g.name = QRectF(x, PadY, nameRight - x, name.height());
    g.status = QRectF(x, PadY + name.height() + 2, nameRight - x, status.height());
    return g;
}

// The two buttons take the trend's place, lined up with its right edge: 22 + 2 + 22 = 46 pixels.
// With unscaled text that reaches 6 pixels left of the 40-pixel trend, exactly where the name
// ends.
QRectF PanelServerRow::openButtonRect() const
{
    const QRectF trend = geometry().trend;
    const double top = trend.center().y() - ButtonSize / 2;
    return { trend.right() - 2 * ButtonSize - 2, top, ButtonSize, ButtonSize };
}

QRectF PanelServerRow::stopButtonRect() const
{
    const QRectF trend = geometry().trend;
    return { trend.right() - ButtonSize, trend.center().y() - ButtonSize / 2, ButtonSize, ButtonSize };
}

// The height adds up the same paddings, line heights and 2-pixel gap that geometry() uses, so both
// must change together. The vertical size policy is Fixed, which makes this the row's height in a
// layout.
QSize PanelServerRow::sizeHint() const
{
    QFontMetricsF name(nameFont());
    QFontMetricsF status(statusFont());
    return { 320, static_cast<int>(std::ceil(PadY * 2 + name.height() + 2 + status.height())) };
}

QSize PanelServerRow::minimumSizeHint() const { return { 200, sizeHint().height() }; }

void PanelServerRow::placeName()
{
    // toAlignedRect rounds outwards, so fractional edges don't cut into the text.
    m_name->setGeometry(geometry().name.toAlignedRect());
}

void PanelServerRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeName();
}

void PanelServerRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_hovered) {
        m_hovered = true;
        update();
        emit hoverChanged(true);
    }
}

void PanelServerRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_hovered) {
        m_hovered = false;
        update();
        emit hoverChanged(false);
    }
}

// Acts on release inside the row, so dragging off before letting go cancels the click. The buttons
// are painted areas within the row, so they are tested first and return, or their clicks would
// open the page too.
void PanelServerRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (showsButtons()) {
        if (openButtonRect().contains(event->position())) {
            const auto ports = m_project.ports();
            // Without a port the click is still used up: nothing opens, neither the browser nor
            // the page.
            if (!ports.empty())
                emit openLocalhostRequested(ports.front());
            return;
        }
        if (stopButtonRect().contains(event->position())) {
            emit stopRequested();
            return;
        }
    }
    emit opened();
}

// The painted parts aren't widgets and can't carry tooltips of their own, so the text is chosen
// here by position. Buttons come first, then the agent's symbol, then the port column when it
// stands for more ports.
bool PanelServerRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Geometry g = geometry();
        QString text;
        if (showsButtons() && openButtonRect().contains(help->pos())) {
            const auto ports = m_project.ports();
            text = QStringLiteral("Open localhost:%1 in the browser").arg(ports.empty() ? 0 : ports.front());
        } else if (showsButtons() && stopButtonRect().contains(help->pos())) {
            text = QStringLiteral("Stop ") + qtext(m_project.name);
        } else if (m_status.agentSymbol && g.status.contains(help->pos())
            && help->pos().x() < g.status.left() + textScaled(10)) {
            text = m_status.agentHelp;
        } else if (m_port.more && help->pos().x() >= g.portX && help->pos().x() < g.portX + textScaled(56)) {
            text = m_port.moreHelp;
        }
        // Moving on to a part without help must take down a tooltip left from the previous part.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void PanelServerRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry();
    const double opacity = m_opacity;
    // Drawn before any opacity is set, so the highlight keeps its full strength on a dimmed row.
    if (m_hovered || m_focused) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::track().resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    if (m_tickShown > 0) {
        painter.setOpacity(opacity * m_tickShown);
        // During the slide out m_cleaning is already empty, and the remembered tick stands in for
        // it.
        paintCheckBox(painter, g.check, m_cleaning.value_or(m_lastTick), this);
    }
    painter.setOpacity(opacity);

    // The port is painted from a baseline point: the top of a vertically centred line plus the
    // font's ascent.
    QFontMetricsF portMetrics(monospacedFont(kitFont(textScaled(12), QFont::DemiBold)));
    PortLabel::paint(painter, QPointF(g.portX, (height() - portMetrics.height()) / 2 + portMetrics.ascent()), m_port,
        m_portColor, false, this);

    // Status line.
    const QFont status = statusFont();
    QFontMetricsF statusMetrics(status);
    painter.setFont(status);
    const double statusBaseline = g.status.top() + statusMetrics.ascent();
    const QColor secondary = Palette::secondaryText().resolve(this);
    const QColor fair = Palette::fair().resolve(this);
    double x = g.status.left();
    const double symbolSize = textScaled(m_status.symbol ? 10 : 8.5);
    // The status's own symbol wins over the agent's and is drawn larger, 10 against 8.5 before
    // scaling.
    const std::optional<std::string>& symbol = m_status.symbol ? m_status.symbol : m_status.agentSymbol;
    const QColor tone = m_status.warning ? fair : secondary;
    if (symbol) {
        Symbols::draw(painter, *symbol, QRectF(x, g.status.center().y() - symbolSize / 2, symbolSize, symbolSize),
            symbolSize, tone);
        x += symbolSize + 4;
    }
    painter.setPen(tone);
    // Reasons and warnings lose their end when too long, keeping the opening words; an ordinary
    // subtitle is cut in the middle, keeping both ends.
    const auto cut = m_status.symbol || m_status.warning ? Qt::ElideRight : Qt::ElideMiddle;
    painter.drawText(QPointF(x, statusBaseline),
        statusMetrics.elidedText(m_status.text, cut, std::max(g.status.right() - x, 0.0)));

    // Trend or buttons.
    if (showsButtons()) {
        const QColor tint = Palette::primaryText(this);
        Symbols::draw(painter, "arrow.up.right", openButtonRect(), textScaled(ButtonSize * 0.45), tint);
        Symbols::draw(painter, "stop.fill", stopButtonRect(), textScaled(ButtonSize * 0.45), tint);
    } else {
        // A leak turns the trend and the memory figure to the warning colour at full strength with
        // a thicker line; otherwise both are softened through their alpha, on top of the row's
        // opacity.
        QColor line = m_project.leak ? fair : Palette::primaryText(this);
        if (!m_project.leak)
            line.setAlphaF(line.alphaF() * 0.6f);
        TrendLine::paint(painter, g.trend, m_trend, line, m_project.leak ? 1.5 : 1.2);
    }

    // Memory.
    QColor memory = m_project.leak ? fair : Palette::primaryText(this);
    if (!m_project.leak)
        memory.setAlphaF(memory.alphaF() * 0.85f);
    painter.setFont(memoryFont());
    painter.setPen(memory);
    painter.drawText(g.memory, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_memory);
}

} // namespace tarnel
