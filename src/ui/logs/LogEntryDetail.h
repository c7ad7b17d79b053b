#pragma once

#include "logs/LogRow.h"
#include "logs/LogTarget.h"
#include "ui/logs/LogTextRules.h"

#include <QWidget>

#include <functional>

class QTextEdit;

namespace tarnel {

// What a row and its detail ask the list to do.
struct LogRowActions {
    std::function<void(int64_t id)> toggle;
    std::function<void(const LogRow& row)> copy;
    std::function<void(const std::string& process)> onlyProcess;
    std::function<void(const std::string& subsystem)> hideSubsystem;
    std::function<void(const LogEntry& entry)> openProcess;
    std::function<void()> showFile;
};

// The expanded row: the whole message (selectable, search matches marked), the private-data
// note, the entry's fields, the run's latest entries and the actions.
class LogEntryDetail : public QWidget {
    Q_OBJECT

public:
    LogEntryDetail(const LogRow& row, const LogRowLayout& layout, const LogTarget& target, const std::string& search,
        const LogRowActions& actions, LogTime now, QWidget* parent = nullptr);

    int64_t rowId() const { return m_rowId; }
    // Whether it shows this row as it stands now: the same run of entries, marked for the same
    // search. A filter change can regroup the run under the same first entry.
    bool shows(const LogRow& row, const std::string& search) const { return row == m_row && search == m_search; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    int64_t m_rowId;
    LogRow m_row;
    std::string m_search;
    QTextEdit* m_message = nullptr;
};

} // namespace tarnel
