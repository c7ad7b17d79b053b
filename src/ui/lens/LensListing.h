#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QListView;
class QPushButton;

namespace tarnel {

class KitLabel;

// One row of the folder listing, made from a node of the shown scan.
struct LensListingRow {
    std::string path;
    std::string name;
    uint64_t bytes = 0;       // on the chosen basis
    double share = 0;         // of the listed folder, 0 to 1
    bool isFolder = false;    // a plain folder the map can open
    bool complete = true;     // false: a lower bound
    bool selected = false;    // chosen for removal
    std::optional<QColor> color; // its colour in the map, when it is drawn there
    std::string sizeText;     // the size, or what stands for one ("Link", "Not local", …)
    bool isLink = false;
    bool isDirectory = false; // any folder, also a package or one not measured
    bool missing = false;     // deleted or moved since the scan
    bool restricted = false;  // permissions kept the scan out
    std::string cloudService; // the service that syncs it, when one does
    bool covered = false;     // a selected folder holds it
    bool checkEnabled = false;
    std::string checkTip;     // why the checkbox is off, or what it does
    bool draggable = false;
};

// The rows of the listing, the first `limit` of them, then one "Show more items" row
// while more remain. Never a widget per row.
class LensListingModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, RowRole, MoreRole, FocusedRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<LensListingRow> rows);
    void setLimit(int limit);
    void setFocused(std::optional<std::string> path);
    void setHovered(std::optional<std::string> path);
    int limit() const { return m_limit; }
    int total() const { return int(m_rows.size()); }
    const std::vector<LensListingRow>& rows() const { return m_rows; }
    // The model row of a path among the built rows, or -1.
    int rowOf(const std::string& path) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<LensListingRow> m_rows;
    int m_limit = 100;
    std::optional<std::string> m_focused;
    std::optional<std::string> m_hovered;
};

// Draws a row: the map colour, the name cut in the middle, the size, a share bar.
class LensListingDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a row draws its checkbox.
    static QRect checkRect(const QRect& row);
};

// The listing card: a header with the folder's title, "Show all" for a group and the
// count, then the rows.
class LensListingPanel : public QWidget {
    Q_OBJECT
public:
    explicit LensListingPanel(QWidget* parent = nullptr);
    LensListingModel& model() { return *m_model; }
    QListView* view() const { return m_view; }
    void setHeader(const QString& title, bool group);
    void setEmptyText(const QString& detail);
    // Makes the row of the path exist and centres it.
    void reveal(const std::string& path);

    std::function<void(const std::string&)> clicked;
    std::function<void(const std::string&)> doubleClicked;
    std::function<void(std::optional<std::string>)> hovered;
    std::function<void(const std::string&, QPoint)> contextMenu;
    // The row's checkbox was turned on (true) or off.
    std::function<void(const std::string&, bool)> checked;
    std::function<void(const std::string&)> dragOut;
    std::function<void()> showMore;
    std::function<void()> showAll;

private:
    void refreshCount();

    LensListingModel* m_model;
    QListView* m_view;
    KitLabel* m_title;
    KitLabel* m_count;
    KitLabel* m_empty;
    QPushButton* m_showAll;
};

} // namespace tarnel
