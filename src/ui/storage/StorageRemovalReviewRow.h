#pragma once

#include "storage/ItemSets.h"
#include "storage/StorageItem.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QStackedWidget;
class QTreeView;

namespace tarnel {

// One item under review: what it is, where it lies, how large it is, whether a
// cloud service syncs it, and for a whole folder its contents, read-only. The
// folder's tree is built off the main thread the first time the row opens and
// kept from then on, also when the row closes before the build ends.
class StorageRemovalReviewRow : public QWidget {
    Q_OBJECT
public:
    explicit StorageRemovalReviewRow(StorageItem item, QWidget* parent = nullptr);

    const StorageItem& item() const { return m_item; }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool hasTree() const { return m_tree != nullptr; }
    int treeBuilds() const { return m_builds; }
    // "folder.fill" or "doc.fill", by the item's own stamp.
    std::string symbol() const;

private:
    void loadTree();
    void showTree();

    StorageItem m_item;
    bool m_expanded = false;
    bool m_building = false;
    int m_builds = 0;
    std::shared_ptr<const StorageTreeIndex> m_tree;
    QPushButton* m_toggle = nullptr;
    QStackedWidget* m_contents = nullptr;
    QTreeView* m_view = nullptr;
};

} // namespace tarnel
