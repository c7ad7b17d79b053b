/*
 * Turns one set of inputs into a row of cells and uses those same cells for painting, hit testing
 * and tooltips, so what is drawn and what the pointer finds agree. setInputs() and a resize both
 * go through relayout(), which runs the static layout() at the current width and asks for a
 * repaint. Mouse events look a cell up with cellAt(), and hover() compares it with m_hovered so
 * that signals go out only on a change. Free memory has no cell: it is the track left uncovered.
 */
#include "ui/projects/ServerShareBar.h"

#include "model/Format.h"
#include "ui/kit/Palette.h"
#include "ui/kit/LineText.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace tarnel {

namespace {

QString memoryText(uint64_t bytes) { return qtext(bytesText(static_cast<double>(bytes), false)); }

} // namespace

std::vector<ServerShareBar::Cell> ServerShareBar::layout(const Inputs& in, double width)
{
    const Breakdown& b = in.breakdown;
    const std::size_t n = in.servers.size() + b.apps.size() + (b.rest > 0 ? 1 : 0);
    // Gaps lie between cells only and come off the width before bytes are scaled. With two
    // servers, one app and a rest, n is 4 and the gaps take 6; at width 200 that leaves 194 for
    // b.total, so a server holding an eighth of it gets 24.25.
    const double gaps = Gap * static_cast<double>(n > 0 ? n - 1 : 0);
    // A bar narrower than its gaps scales to 0, and a total of 0 is divided as 1.
    const double scale = std::max(width - gaps, 0.0) / static_cast<double>(std::max<uint64_t>(b.total, 1));
    std::vector<Cell> cells;
    cells.reserve(n);
    double x = 0;
    auto place = [&](Cell cell, double bytesWidth, double least) {
        cell.x = x;
        // The minimum keeps a tiny share visible. It is not taken back from the other cells, so
        // many small ones eat into the free track.
        cell.width = std::max(bytesWidth, least);
        x += cell.width + Gap;
        cells.push_back(std::move(cell));
    };
    for (const Server& server : in.servers) {
        Cell cell;
        cell.focus = BarFocus::server(server.path);
        cell.server = true;
        cell.colorIndex = server.colorIndex;
        // A focus outranks the highlight, which is not looked at while a focus is set. A lit
        // server keeps full opacity even outside the selection; several reasons to dim give one
        // 0.35, not a product.
        const bool lit = in.focus ? *in.focus == cell.focus : in.highlighted == server.path;
        cell.shapeHeight = lit ? 10 : 8;
        const bool unselected = in.selection && !in.selection->count(server.path) && !lit;
        const bool otherFocused = in.focus && !lit;
        const bool otherHighlighted = !in.focus && in.highlighted && !lit;
        cell.opacity = unselected || otherFocused || otherHighlighted ? 0.35 : 1.0;
        cell.help = qtext(server.name) + QStringLiteral(" :") + (server.port ? QString::number(*server.port) : QString())
            + QStringLiteral(" \u00B7 ") + memoryText(server.memory);
        place(std::move(cell), scale * static_cast<double>(server.memory), 2);
    }
    auto grey = [&](BarFocus focus, uint64_t bytes, QString help) {
        Cell cell;
        cell.focus = std::move(focus);
        const bool focused = in.focus && *in.focus == cell.focus;
        cell.shapeHeight = focused ? 8 : 4;
        cell.fillOpacity = focused ? 0.6 : 0.15;
        cell.help = std::move(help);
        place(std::move(cell), scale * static_cast<double>(bytes), 1);
    };
    for (const Breakdown::App& app : b.apps)
        grey(BarFocus::app(app.id), app.memory, qtext(app.name) + QStringLiteral(" \u00B7 ") + memoryText(app.memory));
    if (b.rest > 0)
        grey(BarFocus::rest(), b.rest, QStringLiteral("Everything else \u00B7 ") + memoryText(b.rest));
    return cells;
}

QString ServerShareBar::trackHelp(const Breakdown& breakdown)
{
    return QStringLiteral("Free \u00B7 ") + memoryText(breakdown.free);
}

ServerShareBar::ServerShareBar(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(16);
}

void ServerShareBar::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    const Breakdown& b = m_inputs.breakdown;
    setAccessibleName(QStringLiteral("Memory: servers ") + memoryText(b.servers) + QStringLiteral(", other apps ")
        + memoryText(b.otherApps) + QStringLiteral(", free ") + memoryText(b.free));
    relayout();
}

QSize ServerShareBar::sizeHint() const { return { 200, 16 }; }

void ServerShareBar::relayout()
{
    m_cells = layout(m_inputs, width());
    update();
}

void ServerShareBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Right edges are exclusive and a point in a gap finds no cell, so it counts as free. The pointer
// leads into m_cells and holds only until the next relayout().
const ServerShareBar::Cell* ServerShareBar::cellAt(QPointF point) const
{
    if (point.y() < 0 || point.y() > height())
        return nullptr;
    for (const Cell& cell : m_cells)
        if (point.x() >= cell.x && point.x() < cell.x + cell.width)
            return &cell;
    return nullptr;
}

void ServerShareBar::hover(const Cell* cell)
{
    // The focus is copied out before any signal: a slot that calls setInputs() replaces m_cells
    // and would leave `cell` dangling.
    std::optional<BarFocus> now = cell ? std::optional(cell->focus) : std::nullopt;
    if (now == m_hovered)
        return;
    if (m_hovered)
        emit segmentLeft(*m_hovered);
    m_hovered = now;
    if (m_hovered)
        emit segmentEntered(*m_hovered);
}

void ServerShareBar::mouseMoveEvent(QMouseEvent* event)
{
    hover(cellAt(event->position()));
    setCursor(m_hovered && m_hovered->kind == BarFocus::Kind::server ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ServerShareBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const Cell* cell = cellAt(event->position()); cell && cell->server)
        emit serverActivated(qtext(cell->focus.id));
}

void ServerShareBar::leaveEvent(QEvent* event)
{
    hover(nullptr);
    QWidget::leaveEvent(event);
}

bool ServerShareBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Cell* cell = cellAt(help->pos());
        QToolTip::showText(help->globalPos(), cell ? cell->help : trackHelp(m_inputs.breakdown), this);
        return true;
    }
    return QWidget::event(event);
}

void ServerShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double middle = height() / 2.0;
    painter.setBrush(Palette::track().resolve(this));
    painter.drawRoundedRect(QRectF(0, middle - 2, width(), 4), 2, 2);
    const QColor text = Palette::primaryText(this);
    for (const Cell& cell : m_cells) {
        QColor fill = cell.server ? Palette::seriesColor(cell.colorIndex).resolve(this) : text;
        fill.setAlphaF(fill.alphaF() * static_cast<float>(cell.fillOpacity * cell.opacity));
        painter.setBrush(fill);
        const double radius = cell.server ? 1.5 : 1;
        painter.drawRoundedRect(QRectF(cell.x, middle - cell.shapeHeight / 2, cell.width, cell.shapeHeight), radius, radius);
    }
}

} // namespace tarnel
