#pragma once

#include "storage/StorageItem.h"

#include <QByteArray>
#include <QListView>

#include <set>
#include <string>
#include <vector>

namespace tarnel {

class StorageFileListModel;

// A list of storage items, one painted row each (checkbox, type icon, name and
// folder, modification date, size, preview button), for as many items as the screen
// hands in. The list takes the height of its rows: the screen scrolls, not the list.
// Ticking, previews and the row menu are requests the screen carries out.
class StorageFileList : public QListView {
    Q_OBJECT

public:
    explicit StorageFileList(QWidget* parent = nullptr);

    void setItems(std::vector<StorageItem> items);
    const std::vector<StorageItem>& items() const;
    void setSelected(const std::set<std::string>& selected);
    // While a scan or a removal runs no row can be ticked.
    void setLocked(bool locked);

    // The row's checkbox as drawn: ticked, and whether a click changes it.
    bool rowChecked(int row) const;
    bool rowCheckable(int row) const;
    // A click on the row's checkbox.
    void clickCheckbox(int row);

signals:
    void toggled(const QByteArray& path, bool on);
    void previewRequested(const QByteArray& path);
    void revealRequested(const QByteArray& path);
    void ignoreRequested(const QByteArray& path);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void fitHeight();

    StorageFileListModel* m_model;
};

} // namespace tarnel
