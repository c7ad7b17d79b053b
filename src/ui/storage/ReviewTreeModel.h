#pragma once

#include "storage/ItemSets.h"

#include <QAbstractItemModel>

#include <memory>
#include <string>
#include <vector>

namespace tarnel {

// A measured folder's contents as a read-only tree: each folder's entries come
// from the item's tree index (largest first), built once off the main thread.
// Nothing can be ticked; links are shown as links and never opened.
class ReviewTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Raw path bytes of an entry, for the preview and the file manager.
    static constexpr int PathRole = Qt::UserRole + 1;

    ReviewTreeModel(std::shared_ptr<const StorageTreeIndex> tree, std::string root, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

private:
    struct Node {
        const StorageTreeIndex::Entry* entry = nullptr;
        int parent = -1; // index into m_nodes; -1 for the root's entries
        int row = 0;
        std::vector<int> children;
        bool listed = false;
    };
    const std::vector<StorageTreeIndex::Entry>* entriesOf(const std::string& folder) const;
    void list(int node) const;
    int nodeOf(const QModelIndex& index) const;

    std::shared_ptr<const StorageTreeIndex> m_tree;
    std::string m_root;
    mutable std::vector<Node> m_nodes; // listed on demand; node 0 stands for the root
};

} // namespace tarnel
