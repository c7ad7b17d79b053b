/*
 * Measures and paints log rows and answers hover over them without a widget per row. The list's
 * shared state is read through a pointer on each call, so it must outlive the delegate. Sizing,
 * painting and hover use the same day test, and painting and hover also take their column
 * rectangles from LogRowGeometry::make, which keeps a tooltip on the column that is drawn. An
 * expanded row paints only its leading columns and leaves the space given by detailRect to the
 * detail.
 */
#include "ui/logs/LogRowDelegate.h"

#include "ui/logs/LogListModel.h"
#include "ui/logs/LogPanel.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {
namespace {

constexpr double SidePadding = 6; // the list's own padding around the column of rows
constexpr double RowPadding = 10;

double lineHeight(double scale)
{
    const QFontMetricsF metrics(kitFont(12 * scale));
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

double topPadding(double scale) { return std::max(std::round((25 * scale - lineHeight(scale)) / 2), 0.0); }

// The id set may be absent, and the first entry must have a date because paint dereferences it for
// the label. Height, columns and hover all depend on this answer, so they must keep using this one
// test.
bool startsDay(const LogRowState& state, const LogRow& row)
{
    return state.dayStarts && state.dayStarts->contains(row.id) && row.first().date.has_value();
}

QString badgeText(const LogRow& row) { return QString::fromUtf8("\u00d7") + QString::fromStdString(groupedInteger(static_cast<int64_t>(row.count()))); }

// Covers the time, dot and optional process columns with the gaps between them. It repeats the
// steps of LogRowGeometry::make, so a column changed there must change here too, or the expanded
// detail no longer lines up with the message column.
double leadingWidth(const LogRowLayout& layout, double scale)
{
    double width = 54 * scale + 8 + 8 * scale;
    if (layout.showsProcess)
        width += 8 + LogRowGeometry::processWidth(layout.processLength, scale);
    return width;
}

} // namespace

// Steps from lead byte to lead byte: a four-byte sequence becomes a surrogate pair and counts 2,
// anything else counts 1. With a two-byte letter followed by a four-byte emoji, byte offset 6
// gives 3. An offset inside a sequence counts that whole character, an offset past the end stops
// at the end, and a byte that cannot lead a sequence is stepped over as one unit.
int utf16Offset(std::string_view text, size_t byteOffset)
{
    int units = 0;
    for (size_t at = 0; at < byteOffset && at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return units;
}

double LogRowGeometry::dayHeight(double scale)
{
    const QFontMetricsF metrics(kitFont(11 * scale, QFont::DemiBold));
    // Paint takes the same 10 and 5 off the band again to get the label's box.
    return 10 + std::ceil(metrics.height()) + 5;
}

// The limits apply before the scale: at scale 1 a length of 10 gives 66, a length of 5 is raised
// from 33 to 56, and a length of 30 is cut from 198 to 140.
double LogRowGeometry::processWidth(int processLength, double scale) { return std::clamp(processLength * 6.6, 56.0, 140.0) * scale; }

double LogRowGeometry::tagWidth(int tagLength, double scale) { return std::clamp(tagLength * 6.2, 64.0, 196.0) * scale; }

// Places columns from both ends: time, dot and process move x rightwards, tag and badge move the
// right edge inwards, and the message gets what is left. At scale 1 with width 600, no process, a
// tag length of 20 and a badge 30 wide, the tag spans 460 to 584, the badge 422 to 452 and the
// message 94 to 414.
LogRowGeometry LogRowGeometry::make(const LogRow& row, const LogRowLayout& layout, bool startsDay, double width, double scale,
    double badgeWidth)
{
    LogRowGeometry g;
    g.dayBand = startsDay ? dayHeight(scale) : 0;
    g.body = QRectF(SidePadding, g.dayBand, width - 2 * SidePadding, collapsedHeight(scale));
    const QFontMetricsF metrics(kitFont(12 * scale));
    g.baseline = g.body.top() + topPadding(scale) + metrics.ascent();
    const double lineTop = g.body.top() + topPadding(scale);
    const double line = lineHeight(scale);
    double x = g.body.left() + RowPadding;
    g.time = QRectF(x, lineTop, 54 * scale, line);
    x += 54 * scale + 8;
    g.dotDiameter = (isProblem(row.first().level) ? 7 : 6) * scale;
    // The centre hangs from the text baseline and sits in the middle of an 8-unit column, so the
    // larger dot of a problem level grows around the same point and moves nothing else.
    g.dot = QPointF(x + 4 * scale, g.baseline - 3.8 * scale);
    x += 8 * scale + 8;
    if (layout.showsProcess) {
        g.process = QRectF(x, lineTop, processWidth(layout.processLength, scale), line);
        x += g.process.width() + 8;
    }
    double right = g.body.right() - RowPadding;
    if (layout.tagLength != 0) {
        const double w = tagWidth(layout.tagLength, scale);
        g.tag = QRectF(right - w, lineTop, w, line);
        right -= w + 8;
    }
    if (row.count() >= 2) {
        g.badge = QRectF(right - badgeWidth, lineTop + 0.5, badgeWidth, line - 1);
        right -= badgeWidth + 8;
    }
    // In a narrow row the two ends can cross; the width then stops at zero instead of going
    // negative.
    g.message = QRectF(x, lineTop, std::max(0.0, right - x), line);
    return g;
}

LogRowDelegate::LogRowDelegate(const LogRowState* state, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_state(state)
{
}

// The left edge adds up to the message column of a collapsed row: at scale 1 without a process, 6
// + 10 + 70 + 8 = 94. A row 600 wide then leaves 490 for the detail. The 12 kept free at the
// bottom is the same 12 that sizeHint adds, so the two must change together.
QRect LogRowDelegate::detailRect(const QRect& rowRect, const LogRowLayout& layout, bool startsDay, double scale)
{
    const double top = (startsDay ? LogRowGeometry::dayHeight(scale) : 0) + topPadding(scale);
    const double left = SidePadding + RowPadding + leadingWidth(layout, scale) + 8;
    return QRect(rowRect.left() + static_cast<int>(left), rowRect.top() + static_cast<int>(top),
        std::max(40, rowRect.width() - static_cast<int>(left) - static_cast<int>(SidePadding + RowPadding)),
        std::max(0, rowRect.height() - static_cast<int>(top) - 12));
}

QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const LogListModel*>(index.model());
    const LogRow& row = model->row(index.row());
    const double scale = TextScale::shared().value();
    const bool day = startsDay(*m_state, row);
    double height = LogRowGeometry::collapsedHeight(scale) + (day ? LogRowGeometry::dayHeight(scale) : 0);
    if (m_state->expanded == row.id && expandedHeight) {
        // The detail's height depends on its width, so the width comes first. detailRect works out
        // the width without the row's height, which is why any height, here 100, will do.
        const int width = detailRect(QRect(0, 0, option.rect.width(), 100), m_state->layout, day, scale).width();
        height = (day ? LogRowGeometry::dayHeight(scale) : 0) + topPadding(scale) + expandedHeight(width) + 12;
    }
    // The extra pixel is a gap below the row's body; paint takes it off again when it stretches an
    // expanded body.
    return QSize(option.rect.width(), static_cast<int>(std::ceil(height)) + 1);
}

bool LogRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    if (!index.isValid() || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto* model = static_cast<const LogListModel*>(index.model());
    const LogRow& row = model->row(index.row());
    const LogEntry& entry = row.first();
    const double scale = TextScale::shared().value();
    // This must match the badge width in paint, font and padding included, because it also shifts
    // the right edge of the message.
    const double badgeWidth = row.count() >= 2
        ? QFontMetricsF(kitFont(10.5 * scale, QFont::DemiBold)).horizontalAdvance(badgeText(row)) + 12
        : 0;
    const auto g = LogRowGeometry::make(row, m_state->layout, startsDay(*m_state, row), option.rect.width(), scale, badgeWidth);
    // The geometry starts at the row's own corner, while the event's position is in the view's
    // coordinates.
    const QPointF at = event->pos() - option.rect.topLeft();
    std::string text;
    // The dot answers over its whole column and line height, a larger target than the circle
    // itself.
    if (g.time.contains(at))
        text = rowTimeHelp(entry, logNow());
    else if (QRectF(g.dot.x() - 4 * scale, g.time.top(), 8 * scale, g.time.height()).contains(at))
        text = levelName(entry.level);
    else if (g.process.contains(at))
        text = entry.process + " \u00b7 process " + std::to_string(entry.pid);
    else if (g.badge.contains(at))
        text = runSummaryText(row, logNow());
    else if (g.tag.contains(at)) {
        text = entry.subsystem;
        if (!entry.category.empty())
            text += (text.empty() ? "" : " \u00b7 ") + entry.category;
    }
    // Over a gap or the message, a tooltip left from another column is taken down. Returning true
    // in both cases marks the event as handled.
    if (text.empty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainToolTip(QString::fromStdString(text)), view->viewport());
    return true;
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const LogListModel*>(index.model());
    const LogRow& row = model->row(index.row());
    const LogEntry& entry = row.first();
    const LogRowState& state = *m_state;
    const QWidget* widget = option.widget;
    const double scale = TextScale::shared().value();
    const bool day = startsDay(state, row);
    const bool expanded = state.expanded == row.id;
    const bool selected = state.selection == row.id;
    const bool flashed = state.flashed == row.id;
    const bool hovering = option.state & QStyle::State_MouseOver;

    const QFont badgeFont = kitFont(10.5 * scale, QFont::DemiBold);
    const double badgeWidth = row.count() >= 2 ? QFontMetricsF(badgeFont).horizontalAdvance(badgeText(row)) + 12 : 0;
    auto g = LogRowGeometry::make(row, state.layout, day, option.rect.width(), scale, badgeWidth);

    // From here on everything is drawn in row coordinates and clipped to the row, so each way out
    // of the method has to restore the painter.
    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(QRectF(0, 0, option.rect.width(), option.rect.height()));

    if (day) {
        painter->setFont(kitFont(11 * scale, QFont::DemiBold));
        painter->setPen(Palette::secondaryText().resolve(widget));
        const QString label = QString::fromStdString(dayLabel(*entry.date, logNow()));
        const double labelWidth = QFontMetricsF(painter->font()).horizontalAdvance(label);
        const QRectF labelBox(SidePadding + 10, 10, labelWidth + 1, g.dayBand - 15);
        painter->drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, label);
        // The rule runs from 8 past the label to just short of the right edge, at half the label's
        // height.
        painter->fillRect(QRectF(labelBox.right() + 8, labelBox.center().y(), option.rect.width() - labelBox.right() - 8 - SidePadding - 4, 1),
            Palette::hoverBackground().resolve(widget));
    }

    QRectF body = g.body;
    if (expanded)
        body.setHeight(option.rect.height() - g.dayBand - 1);
    // One fill wins, in this order: expanded, flashed, selected, problem tint, hover. A problem
    // row that is tinted shows hover as a stronger tint instead of the grey one.
    std::optional<QColor> fill;
    if (expanded)
        fill = Palette::raisedBackground().resolve(widget);
    else if (flashed)
        fill = Palette::accent().withOpacity(0.22).resolve(widget);
    else if (selected)
        fill = Palette::accent().withOpacity(0.14).resolve(widget);
    else if (isProblem(entry.level) && state.layout.tintsProblems)
        fill = problemColor(entry.level).withOpacity(hovering ? 0.13 : 0.08).resolve(widget);
    else if (hovering) {
        QColor primary = Palette::primaryText(widget);
        primary.setAlphaF(0.045f);
        fill = primary;
    }
    if (fill || expanded) {
        painter->setPen(expanded ? QPen((selected ? Palette::accent().withOpacity(0.45) : Palette::hoverBackground()).resolve(widget), 1)
                                 : QPen(Qt::NoPen));
        painter->setBrush(fill.value_or(Qt::transparent));
        painter->drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
    // The marker does not depend on the fill, so a problem row keeps its level colour while
    // selected, flashed or expanded.
    if (isProblem(entry.level)) {
        const double inset = expanded ? 6 : 4;
        const QRectF marker(body.left() + 1.5, body.top() + inset, 3, body.height() - 2 * inset);
        painter->setPen(Qt::NoPen);
        painter->setBrush(problemColor(entry.level).resolve(widget));
        painter->drawRoundedRect(marker, 1.5, 1.5);
    }

    // Leading group: time, level dot, process.
    painter->setFont(kitFont(11.5 * scale));
    painter->setPen(Palette::tertiaryText().resolve(widget));
    painter->drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(rowTimeText(entry)));
    painter->setPen(Qt::NoPen);
    painter->setBrush(levelDotColor(entry.level).resolve(widget));
    painter->drawEllipse(g.dot, g.dotDiameter / 2, g.dotDiameter / 2);
    if (!g.process.isEmpty()) {
        const QFont font = kitFont(11.5 * scale);
        painter->setFont(font);
        painter->setPen(Palette::secondaryText().resolve(widget));
        const QString name = QString::fromStdString(shortProcessName(entry.process, state.layout.appName));
        painter->drawText(g.process, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(font).elidedText(name, Qt::ElideMiddle, g.process.width()));
    }
    // The detail takes the place of the message, badge and tag.
    if (expanded) {
        painter->restore();
        return;
    }

    // The message, one line, with search matches marked through format ranges (never markup).
    const std::string message = oneLineMessage(row.message());
    const QFont messageFont = kitFont(12 * scale, entry.level == LogLevel::Fault ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF messageMetrics(messageFont);
    QString text = QString::fromStdString(message);
    const QString shown = messageMetrics.elidedText(text, Qt::ElideRight, g.message.width());
    QTextLayout layout(shown, messageFont);
    QList<QTextLayout::FormatRange> formats;
    if (!state.search.empty()) {
        // A shortened text ends in an ellipsis that is not part of the message, so marks stop
        // before it. With 20 units shown, a match from 15 to 25 is marked from 15 to 19, and a
        // match starting at 19 or later is skipped.
        const int limit = shown.size() - (shown.size() < text.size() ? 1 : 0);
        for (const auto& [from, to] : searchMatches(message, state.search)) {
            // Matches are byte offsets into the UTF-8 message, while format ranges count UTF-16
            // units of the shown string.
            const int start = utf16Offset(message, from);
            const int end = std::min(utf16Offset(message, to), limit);
            if (start >= end)
                continue;
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format.setBackground(Palette::disk().withOpacity(0.4).resolve(widget));
            formats.append(range);
        }
    }
    layout.setFormats(formats);
    QTextOption textOption;
    // The text is already elided to the column, so it must stay on the single line created below;
    // the few extra pixels of line width leave room for rounding.
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(g.message.width() + 4);
    layout.endLayout();
    painter->setPen(entry.level == LogLevel::Debug ? Palette::secondaryText().resolve(widget) : Palette::primaryText(widget));
    // A text layout is placed by its top edge, so the ascent is taken off the baseline to keep the
    // message level with the row's baseline.
    layout.draw(painter, QPointF(g.message.left(), g.baseline - messageMetrics.ascent()));

    if (!g.badge.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Palette::track().resolve(widget));
        painter->drawRoundedRect(g.badge, g.badge.height() / 2, g.badge.height() / 2);
        painter->setFont(badgeFont);
        painter->setPen(Palette::secondaryText().resolve(widget));
        painter->drawText(g.badge, Qt::AlignCenter, badgeText(row));
    }
    if (!g.tag.isEmpty()) {
        const QFont font = kitFont(11 * scale);
        painter->setFont(font);
        painter->setPen(Palette::tertiaryText().resolve(widget));
        painter->drawText(g.tag, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(font).elidedText(QString::fromStdString(entry.tag()), Qt::ElideRight, g.tag.width()));
    }
    painter->restore();
}

} // namespace tarnel
