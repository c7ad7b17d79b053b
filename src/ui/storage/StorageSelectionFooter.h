#pragma once

#include "storage/StorageItem.h"

#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

namespace tarnel {

class KitLabel;
class StorageModel;
class StorageWatch;

// The bar under a storage list: how many items are chosen and their size, and the
// screen's action for them, allowed only with items and while nothing scans or is
// being removed.
class StorageSelectionFooter : public QWidget {
    Q_OBJECT

public:
    StorageSelectionFooter(StorageModel& storage, const QString& title, std::function<void()> action,
        QWidget* parent = nullptr);

    void setItems(std::vector<StorageItem> items);
    const std::vector<StorageItem>& items() const { return m_items; }
    QString summary() const;
    QPushButton* button() const { return m_button; }

private:
    void refresh();

    StorageModel& m_storage;
    std::function<void()> m_action;
    std::vector<StorageItem> m_items;
    KitLabel* m_summary;
    QPushButton* m_button;
    StorageWatch* m_watch;
};

// Nothing may be chosen or sent to review while a scan of any section or a removal runs.
bool storageSelectionLocked(const StorageModel& storage);

} // namespace tarnel
