/*
 * Switches one box layout between a row and a column, depending on whether the items' preferred
 * widths fit. Each resize hands the new width to arrange(), which compares it with rowWidth() and
 * rebuilds only when the answer changes. The flag m_row starts true to match the layout's first
 * direction, and addWidget() and minimumSizeHint() rely on it too.
 */
#include "ui/lens/LensFitRow.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace tarnel {

LensFitRow::LensFitRow(int rowSpacing, int columnSpacing, Qt::Alignment rowAlignment, QWidget* parent)
    : QWidget(parent)
    , m_rowSpacing(rowSpacing)
    , m_columnSpacing(columnSpacing)
    , m_rowAlignment(rowAlignment)
{
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(rowSpacing);
    // The row's own width is no floor: below it the items stack.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    if (rowAlignment & Qt::AlignHCenter) {
        // Items go in between these two equal stretches, which centres them.
        m_layout->addStretch(1);
        m_layout->addStretch(1);
    }
}

void LensFitRow::addWidget(QWidget* widget, int stretch)
{
    // Centred rows keep their closing stretch last.
    const int at = (m_rowAlignment & Qt::AlignHCenter) ? m_layout->count() - 1 : m_layout->count();
    m_layout->insertWidget(at, widget, stretch, m_row ? Qt::AlignVCenter : Qt::AlignLeft);
}

void LensFitRow::addStretch()
{
    m_layout->addStretch(1);
}

// Sums the preferred widths of the items not hidden plus the gaps between them; stretches hold no
// widget and are skipped. Widths 200 and 180 with a spacing of 12 give 392, so a width of 392
// keeps the row and 391 stacks it.
int LensFitRow::rowWidth() const
{
    int width = 0;
    int shown = 0;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* w = m_layout->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        width += w->sizeHint().width();
        ++shown;
    }
    return width + std::max(0, shown - 1) * m_rowSpacing;
}

QSize LensFitRow::minimumSizeHint() const
{
    int width = 0;
    int height = 0;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* w = m_layout->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        // The widest single item sets the minimum, so a parent can shrink this widget past the
        // row's width and make it stack.
        width = std::max(width, w->minimumSizeHint().width());
        height += w->sizeHint().height() + m_columnSpacing;
    }
    return { width, m_row ? QWidget::minimumSizeHint().height() : height };
}

void LensFitRow::arrange(int width)
{
    const bool row = rowWidth() <= width;
    if (row == m_row)
        return;
    m_row = row;
    m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(row ? m_rowSpacing : m_columnSpacing);
    for (int i = 0; i < m_layout->count(); ++i) {
        QLayoutItem* item = m_layout->itemAt(i);
        if (item->widget())
            m_layout->setAlignment(item->widget(), row ? Qt::AlignVCenter : Qt::AlignLeft);
        else if (QSpacerItem* spacer = item->spacerItem())
            spacer->changeSize(0, 0, row ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Qt notices changed spacer sizes only after invalidate(). The parent is then told, because
    // the minimum height depends on the arrangement.
    m_layout->invalidate();
    updateGeometry();
}

void LensFitRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

} // namespace tarnel
