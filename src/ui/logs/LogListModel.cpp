/*
 * Serves log rows to a Qt view and turns each new list into remove, change and insert signals, so
 * rows that survive keep their place. setRows() looks up the new first row among the shown ones,
 * checks that the ids line up from there and resets the model if they don't. rowCount() and data()
 * then read the stored copy. Rows must arrive in ascending id order, because the lookup is a
 * binary search.
 */
#include "ui/logs/LogListModel.h"

#include "ui/logs/LogTextRules.h"

#include <algorithm>

namespace tarnel {

LogListModel::LogListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

std::optional<int> LogListModel::indexOfId(int64_t id) const
{
    auto at = std::lower_bound(m_rows.begin(), m_rows.end(), id, [](const LogRow& row, int64_t value) { return row.id < value; });
    if (at == m_rows.end() || at->id != id)
        return std::nullopt;
    return static_cast<int>(at - m_rows.begin());
}

void LogListModel::setRows(const std::vector<LogRow>& rows)
{
    const auto oldCount = static_cast<int>(m_rows.size());
    const auto newCount = static_cast<int>(rows.size());
    // front() below needs a row, and an empty side has nothing to line up, so this is a plain
    // removal or insertion and doesn't count as a reset.
    if (oldCount == 0 || newCount == 0) {
        if (oldCount > 0) {
            beginRemoveRows({}, 0, oldCount - 1);
            m_rows.clear();
            endRemoveRows();
        }
        if (newCount > 0) {
            beginInsertRows({}, 0, newCount - 1);
            m_rows = rows;
            endInsertRows();
        }
        return;
    }
    // Where the new first row stands among the shown ones; everything after it must line up.
    const auto start = indexOfId(rows.front().id);
    bool aligned = start.has_value();
    int overlap = 0;
    if (aligned) {
        // With ids 1 to 5 shown and 3 to 7 coming in, start is 2 and overlap is 3: two rows leave
        // the front, three are compared in place and two are inserted at row 3.
        overlap = std::min(oldCount - *start, newCount);
        for (int i = 0; i < overlap && aligned; ++i)
            aligned = m_rows[static_cast<size_t>(*start + i)].id == rows[static_cast<size_t>(i)].id;
    }
    if (!aligned) {
        ++m_resets;
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    if (*start > 0) {
        beginRemoveRows({}, 0, *start - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + *start);
        endRemoveRows();
    }
    // The front is already trimmed, so overlap is also the row where a surplus tail starts. That
    // happens when the new list ends before the shown one.
    if (static_cast<int>(m_rows.size()) > overlap) {
        beginRemoveRows({}, overlap, static_cast<int>(m_rows.size()) - 1);
        m_rows.resize(static_cast<size_t>(overlap));
        endRemoveRows();
    }
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < overlap; ++i) {
        const auto at = static_cast<size_t>(i);
        const bool same = m_rows[at] == rows[at];
        m_rows[at] = rows[at]; // the new rebuild's slice, even when it reads the same
        if (!same) {
            firstChanged = firstChanged < 0 ? i : firstChanged;
            lastChanged = i;
        }
    }
    // One signal covers the first to the last change, so unchanged rows between them are announced
    // too.
    if (firstChanged >= 0)
        emit dataChanged(index(firstChanged), index(lastChanged));
    if (newCount > overlap) {
        beginInsertRows({}, overlap, newCount - 1);
        m_rows.insert(m_rows.end(), rows.begin() + overlap, rows.end());
        endInsertRows();
    }
}

// The list is flat: a valid parent is a row, and rows have no children.
int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LogRow& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QVariant::fromValue<qlonglong>(row.id);
    case Qt::DisplayRole:
        return QString::fromStdString(oneLineMessage(row.message()));
    case Qt::AccessibleTextRole:
        return QString::fromStdString(rowAccessibilityLabel(row, {}));
    default:
        return {};
    }
}

} // namespace tarnel
