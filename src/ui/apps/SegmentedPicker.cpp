/*
 * Lays out, paints and handles input for a row of text segments. segmentRects() is the shared
 * source of geometry: the size hint, the painting and the mouse test each compute it afresh from
 * the current font, so they agree after a change of text scale. A click or an arrow key goes
 * through choose(), which alone emits picked().
 */
#include "ui/apps/SegmentedPicker.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Outer = 2;

QFont segmentFont()
{
    return kitFont(textScaled(11), QFont::Medium);
}

} // namespace

SegmentedPicker::SegmentedPicker(QStringList titles, int selected, QWidget* parent)
    : QWidget(parent)
    , m_titles(std::move(titles))
    , m_selected(selected)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    followTextScale(this);
}

void SegmentedPicker::setSelected(int index)
{
    if (index == m_selected)
        return;
    // The index is not checked against the titles: with -1 no segment is highlighted, and the
    // Right key then moves to 0.
    m_selected = index;
    update();
}

std::vector<QRectF> SegmentedPicker::segmentRects() const
{
    const QFontMetricsF metrics(segmentFont());
    const double padX = textScaled(9);
    const double height = metrics.height() + textScaled(3) * 2;
    std::vector<QRectF> rects;
    double x = Outer;
    for (const QString& title : m_titles) {
        // Without scaling, titles 30 and 40 wide give segments of 48 and 58 that start at 2 and
        // 50; the last ends at 108, and sizeHint() adds the outer 2 for 110.
        const double width = metrics.horizontalAdvance(title) + padX * 2;
        rects.emplace_back(x, Outer, width, height);
        x += width;
    }
    return rects;
}

QSize SegmentedPicker::sizeHint() const
{
    const auto rects = segmentRects();
    const double width = (rects.empty() ? Outer : rects.back().right()) + Outer;
    const double height = (rects.empty() ? 0 : rects.front().height()) + Outer * 2;
    return { int(std::ceil(width)), int(std::ceil(height)) };
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = Palette::primaryText(this);
    track.setAlphaF(0.08f);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
    const auto rects = segmentRects();
    painter.setFont(segmentFont());
    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF& segment = rects[std::size_t(i)];
        if (i == m_selected) {
            // The text pen of the previous segment is still set and would outline the highlight.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::raisedBackground().resolve(this));
            painter.drawRoundedRect(segment, 5, 5);
        }
        painter.setPen(i == m_selected ? Palette::primaryText(this) : Palette::secondaryText().resolve(this));
        painter.drawText(segment, Qt::AlignCenter, m_titles[i]);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event)
{
    const auto rects = segmentRects();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(event->position()))
            choose(int(i));
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event)
{
    // An arrow at either end falls through to the base class, which ignores the event so that a
    // parent can handle it.
    if (event->key() == Qt::Key_Left && m_selected > 0)
        choose(m_selected - 1);
    else if (event->key() == Qt::Key_Right && m_selected + 1 < m_titles.size())
        choose(m_selected + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedPicker::choose(int index)
{
    if (index == m_selected)
        return;
    // Stored before the signal, so a slot that reads selected() sees the new index and one that
    // calls setSelected() with it changes nothing.
    m_selected = index;
    update();
    emit picked(index);
}

} // namespace tarnel
