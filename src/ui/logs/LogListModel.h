#pragma once

#include "logs/LogRow.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace tarnel {

// The rows of the entry list. New rows are compared with the shown ones by id: rows that
// still stand keep their place (a live read inserts at the end and changes the last row,
// a trim removes at the front), and only rows whose ids no longer line up (a new filter)
// reset the list.
class LogListModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int IdRole = Qt::UserRole + 1;

    explicit LogListModel(QObject* parent = nullptr);

    void setRows(const std::vector<LogRow>& rows);
    const std::vector<LogRow>& rows() const { return m_rows; }
    const LogRow& row(int index) const { return m_rows[static_cast<size_t>(index)]; }
    // Binary search: rows are ordered by id.
    std::optional<int> indexOfId(int64_t id) const;
    int resetCount() const { return m_resets; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<LogRow> m_rows;
    int m_resets = 0;
};

} // namespace tarnel
