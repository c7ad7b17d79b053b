/*
 * Places items in rows of equal columns whose number follows from the width, so the height is
 * known only once a width is given. One routine, arrange, does both jobs: heightForWidth runs it
 * to measure, and setGeometry runs it to move the items, so the two go through the same sums.
 * Items that report themselves empty take no cell.
 */
#include "ui/metrics/AdaptiveGrid.h"

#include "ui/kit/TextScale.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarnel {

AdaptiveGrid::AdaptiveGrid(double minimumColumn, double spacing, QWidget* parent)
    : QLayout(parent), m_minimumColumn(minimumColumn), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGrid::~AdaptiveGrid()
{
    // QLayout leaves its items to the subclass to delete. Deleting an item that wraps a widget
    // doesn't delete the widget.
    for (QLayoutItem* item : m_items)
        delete item;
}

int AdaptiveGrid::columnsFor(double width, double minimumColumn, double spacing)
{
    if (!(minimumColumn > 0) || !(width > 0))
        return 1;
    // n columns need n minimums and n - 1 gaps, hence the spacing added to the width. With a
    // minimum of 200 and spacing 12, a width of 624 gives 636 / 212 = 3, while 623 gives 2.
    return std::max(1, int(std::floor((width + spacing) / (minimumColumn + spacing))));
}

double AdaptiveGrid::minimumColumn() const
{
    return m_minimumColumn * TextScale::shared().value();
}

int AdaptiveGrid::columnCount(double width) const
{
    return columnsFor(width, minimumColumn(), m_spacing);
}

void AdaptiveGrid::addItem(QLayoutItem* item)
{
    m_items.push_back(item);
}

int AdaptiveGrid::count() const
{
    return int(m_items.size());
}

QLayoutItem* AdaptiveGrid::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

QLayoutItem* AdaptiveGrid::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

QSize AdaptiveGrid::sizeHint() const
{
    const int width = int(std::ceil(minimumColumn() * 3 + m_spacing * 2));
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGrid::minimumSize() const
{
    // As small as it gets at any width: one row. The height at a given width comes from
    // heightForWidth; taking the one-column height as the minimum would hold a wide page at
    // the height of a narrow one, scrolling into empty space below its last card.
    int height = 0;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            height = std::max(height, item->minimumSize().height());
    return QSize(int(std::ceil(minimumColumn())), height);
}

int AdaptiveGrid::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveGrid::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGrid::arrange(const QRect& rect, bool apply) const
{
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.push_back(item);
    if (shown.empty())
        return 0;
    const int columns = columnCount(rect.width());
    const double columnWidth = (rect.width() - m_spacing * (columns - 1)) / columns;
    double y = rect.y();
    for (std::size_t start = 0; start < shown.size(); start += std::size_t(columns)) {
        const std::size_t end = std::min(shown.size(), start + std::size_t(columns));
        int rowHeight = 0;
        for (std::size_t i = start; i < end; ++i) {
            QLayoutItem* item = shown[i];
            // Rounded down, so the height is asked for at a width no larger than the one the item
            // gets below.
            const int w = int(columnWidth);
            const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (std::size_t i = start; i < end; ++i) {
                const double x = rect.x() + double(i - start) * (columnWidth + m_spacing);
                // Rounding both edges rather than the width keeps the last column flush with the
                // right side. At 500 wide with three columns and spacing 12, the widths come out
                // as 159, 158 and 159.
                shown[i]->setGeometry(QRect(int(std::round(x)), int(std::round(y)),
                    int(std::round(x + columnWidth)) - int(std::round(x)), rowHeight));
            }
        }
        y += rowHeight + m_spacing;
    }
    // Takes back the gap added after the last row.
    return int(std::ceil(y - m_spacing - rect.y()));
}

} // namespace tarnel
