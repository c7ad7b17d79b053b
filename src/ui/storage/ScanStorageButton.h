#pragma once

#include "storage/StorageModelTypes.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QPushButton;

namespace tarnel {

class FilledButton;
class StorageModel;
class StorageWatch;

// "Scan" while no section scans (enabled only while the model is idle), "Cancel
// Scan" while any section scans, whichever screen shows the button.
class ScanStorageButton : public QWidget {
    Q_OBJECT

public:
    ScanStorageButton(StorageModel& storage, DiskSection section, std::function<void()> action,
        QWidget* parent = nullptr);

    DiskSection section() const { return m_section; }
    // Reads the model again (also done on every change it follows).
    void refresh();
    QAbstractButton* scanButton() const;
    QPushButton* cancelButton() const { return m_cancel; }

private:
    StorageModel& m_storage;
    DiskSection m_section;
    std::function<void()> m_action;
    FilledButton* m_scan;
    QPushButton* m_cancel;
    StorageWatch* m_watch;
};

} // namespace tarnel
