/*
 * Presents a map from folder path to entries as a two-column tree for Qt views, making nodes for a
 * folder's entries only when a view asks for its rows. index() and rowCount() call list(), which
 * appends the children to m_nodes, and each index carries its node's position in that vector as
 * internal id. Nodes are only appended, so ids handed out earlier stay valid. They point into the
 * entries of the shared tree, which m_tree keeps alive.
 */
#include "ui/storage/ReviewTreeModel.h"

#include "model/Format.h"
#include "ui/kit/Symbols.h"

#include <QColor>

#include <sys/stat.h>

namespace tarnel {

ReviewTreeModel::ReviewTreeModel(std::shared_ptr<const StorageTreeIndex> tree, std::string root, QObject* parent)
    : QAbstractItemModel(parent)
    , m_tree(std::move(tree))
    , m_root(std::move(root))
{
    // Node 0 has no entry, and the invalid index maps to it. Code that reads an entry has to deal
    // with node 0 first.
    m_nodes.push_back(Node {});
}

const std::vector<StorageTreeIndex::Entry>* ReviewTreeModel::entriesOf(const std::string& folder) const
{
    if (!m_tree)
        return nullptr;
    auto found = m_tree->children.find(folder);
    return found == m_tree->children.end() ? nullptr : &found->second;
}

void ReviewTreeModel::list(int node) const
{
    if (m_nodes[size_t(node)].listed)
        return;
    // Set before the early returns, so a link or a folder without entries is not looked up again.
    m_nodes[size_t(node)].listed = true;
    const std::string folder = node == 0 ? m_root : m_nodes[size_t(node)].entry->url;
    // A link is an entry of its own; what it points at is never listed.
    if (node != 0 && S_ISLNK(m_nodes[size_t(node)].entry->stamp.mode))
        return;
    const auto* entries = entriesOf(folder);
    if (!entries)
        return;
    // Collected in a local vector because push_back can reallocate m_nodes, which would leave a
    // reference to this node's own children dangling.
    std::vector<int> children;
    for (size_t i = 0; i < entries->size(); ++i) {
        Node child;
        child.entry = &(*entries)[i];
        child.parent = node;
        child.row = int(i);
        children.push_back(int(m_nodes.size()));
        m_nodes.push_back(child);
    }
    m_nodes[size_t(node)].children = std::move(children);
}

int ReviewTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? int(index.internalId()) : 0;
}

QModelIndex ReviewTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const int node = nodeOf(parent);
    // Must run before the reference below is taken, since listing can move the nodes in memory.
    list(node);
    const auto& children = m_nodes[size_t(node)].children;
    if (row < 0 || row >= int(children.size()) || column < 0 || column > 1)
        return {};
    return createIndex(row, column, quintptr(children[size_t(row)]));
}

QModelIndex ReviewTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const int up = m_nodes[size_t(child.internalId())].parent;
    // Top-level entries have parent 0, and the root is represented by the invalid index.
    if (up <= 0)
        return {};
    return createIndex(m_nodes[size_t(up)].row, 0, quintptr(up));
}

int ReviewTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const int node = nodeOf(parent);
    list(node);
    return int(m_nodes[size_t(node)].children.size());
}

int ReviewTreeModel::columnCount(const QModelIndex&) const { return 2; }

// Below the root this asks the tree directly and creates no nodes, so a view can decide on its
// expand arrows without listing every visible folder.
bool ReviewTreeModel::hasChildren(const QModelIndex& parent) const
{
    const int node = nodeOf(parent);
    if (node == 0)
        return rowCount(parent) > 0;
    const auto* entry = m_nodes[size_t(node)].entry;
    if (!S_ISDIR(entry->stamp.mode))
        return false;
    const auto* entries = entriesOf(entry->url);
    return entries && !entries->empty();
}

QVariant ReviewTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const auto* entry = m_nodes[size_t(index.internalId())].entry;
    const bool link = S_ISLNK(entry->stamp.mode);
    const bool folder = S_ISDIR(entry->stamp.mode);
    if (role == PathRole)
        return QByteArray::fromStdString(entry->url);
    if (index.column() == 0) {
        if (role == Qt::DisplayRole) {
            // For "/a/b.txt" the name starts after the last slash, giving "b.txt"; a path without
            // a slash is shown whole.
            const auto slash = entry->url.rfind('/');
            // Shown with replacement characters; the path itself stays bytes.
            QString name = QString::fromUtf8(entry->url.substr(slash == std::string::npos ? 0 : slash + 1));
            return link ? name + QStringLiteral("  \u00b7  Link \u00b7 not followed") : name;
        }
        if (role == Qt::DecorationRole)
            return Symbols::icon(link ? "link" : folder ? "folder.fill" : "doc.fill");
    } else if (index.column() == 1) {
        if (role == Qt::DisplayRole)
            return link ? QString() : QString::fromStdString(bytesText(double(entry->bytes), true));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

} // namespace tarnel
