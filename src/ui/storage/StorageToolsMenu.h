#pragma once

#include <QToolButton>

namespace tarnel {

class StorageModel;

// The "More" menu every storage screen carries in its header: the ignored items and
// the removal history, each in a sheet of its own.
class StorageToolsMenu : public QToolButton {
    Q_OBJECT

public:
    explicit StorageToolsMenu(StorageModel& storage, QWidget* parent = nullptr);

    bool showsExclusions() const { return m_exclusions; }
    bool showsHistory() const { return m_history; }
    void openSheet(bool exclusions);

private:
    StorageModel& m_storage;
    bool m_exclusions = false;
    bool m_history = false;
};

} // namespace tarnel
