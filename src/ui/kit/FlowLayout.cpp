/*
 * Arranges items in lines through static functions that work on plain sizes, with the QLayout
 * overrides feeding them itemSizes(). Line breaking is done in lines() for hint, height and
 * placement alike; size() then sums the lines up, while placement() turns them into rectangles.
 * Sizes, indices and rectangles all follow the order of m_items, which is how setGeometry matches
 * a rectangle to its item. The ideal width affects measuring alone: placement breaks at the width
 * really given.
 */
#include "ui/kit/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <climits>

namespace tarnel {

FlowLayout::FlowLayout(QWidget* parent)
    : FlowLayout(parent, Options {})
{
}

FlowLayout::FlowLayout(QWidget* parent, Options options)
    : QLayout(parent)
    , m_options(options)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::Options FlowLayout::trailingChips(int spacing)
{
    // The values are positional, so they must follow the field order of Options.
    return { spacing, spacing, Qt::AlignRight, 0, true, 360, true };
}

FlowLayout::Options FlowLayout::leadingLinks(int spacing)
{
    return { spacing, spacing, Qt::AlignLeft, 0, false, 400, false };
}

FlowLayout::~FlowLayout()
{
    // Taking an item out passes its ownership here, and the loop ends when takeAt returns null on
    // the empty list. Deleting a widget's layout item leaves the widget itself alive.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

std::vector<FlowLayout::Line> FlowLayout::lines(const std::vector<QSize>& sizes, int width, const Options& options)
{
    // Starting with one line keeps back() valid; without items that line stays empty, and size()
    // and placement() pass over it.
    std::vector<Line> result(1);
    for (size_t i = 0; i < sizes.size(); ++i) {
        int w = sizes[i].width();
        if (options.maxItemWidth > 0)
            w = std::min(w, options.maxItemWidth);
        if (options.skipZeroWidth && w <= 0)
            continue;
        Line* line = &result.back();
        // The first item of a line is not tested, so an overwide one still gets placed. With width
        // 100 and spacing 6, items of 40 and 50 take 96; a third of 30 would need 132 and opens a
        // new line.
        if (!line->indices.empty() && line->width + options.spacing + w > width) {
            result.emplace_back();
            line = &result.back();
        }
        line->width += line->indices.empty() ? w : options.spacing + w;
        line->height = std::max(line->height, sizes[i].height());
        line->indices.push_back(static_cast<int>(i));
    }
    return result;
}

QSize FlowLayout::size(const std::vector<Line>& lines, const Options& options)
{
    int width = 0;
    int height = 0;
    int count = 0;
    for (const auto& line : lines) {
        if (line.indices.empty())
            continue;
        width = std::max(width, line.width);
        height += line.height;
        ++count;
    }
    if (count > 1)
        height += options.lineSpacing * (count - 1);
    return { width, height };
}

int FlowLayout::measuringWidth(std::optional<int> offered, const Options& options)
{
    // Capped at 360, an offer of 500 measures at 360 and one of 300 at 300; with no offer the
    // ideal width itself is used.
    const int ideal = options.idealWidth > 0 ? options.idealWidth : INT_MAX / 2;
    if (!offered)
        return ideal;
    return options.capAtIdealWidth ? std::min(*offered, ideal) : *offered;
}

std::vector<QRect> FlowLayout::placement(const std::vector<QSize>& sizes, const QRect& area, const Options& options)
{
    // Skipped items keep this null rectangle, which setGeometry takes as "leave the item where it
    // is".
    std::vector<QRect> places(sizes.size());
    int y = area.top();
    for (const auto& line : lines(sizes, area.width(), options)) {
        if (line.indices.empty())
            continue;
        int x = area.left();
        // The clamp to 0 makes a line wider than the area start at its left edge instead of before
        // it. A line of 150 in an area of 200 moves by 25 when centred, by 50 when right-aligned.
        if (options.alignment & Qt::AlignHCenter)
            x += std::max(0, (area.width() - line.width) / 2);
        else if (options.alignment & Qt::AlignRight)
            x += std::max(0, area.width() - line.width);
        for (int index : line.indices) {
            QSize s = sizes[static_cast<size_t>(index)];
            if (options.maxItemWidth > 0)
                s.setWidth(std::min(s.width(), options.maxItemWidth));
            places[static_cast<size_t>(index)] = QRect(QPoint(x, y + (line.height - s.height()) / 2), s);
            x += s.width() + options.spacing;
        }
        y += line.height + options.lineSpacing;
    }
    return places;
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

std::vector<QSize> FlowLayout::itemSizes() const
{
    std::vector<QSize> sizes;
    sizes.reserve(static_cast<size_t>(m_items.size()));
    for (QLayoutItem* item : m_items)
        sizes.push_back(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const auto margins = contentsMargins();
    const int inner = measuringWidth(width - margins.left() - margins.right(), m_options);
    return size(lines(itemSizes(), inner, m_options), m_options).height() + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const auto margins = contentsMargins();
    const QSize one = size(lines(itemSizes(), measuringWidth(std::nullopt, m_options), m_options), m_options);
    return one + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Lines can break down to a single item, so the largest item in each direction is enough, not
    // their sum.
    QSize widest;
    for (QLayoutItem* item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    const auto margins = contentsMargins();
    return widest + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // Must come first: the base class stores the rectangle that contentsRect() is computed from.
    QLayout::setGeometry(rect);
    const auto places = placement(itemSizes(), contentsRect(), m_options);
    for (size_t i = 0; i < places.size(); ++i)
        if (!places[i].isNull())
            m_items.at(static_cast<int>(i))->setGeometry(places[i]);
}

} // namespace tarnel
