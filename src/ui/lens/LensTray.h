#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarnel {

class KitLabel;
class StorageModel;

// The "Selected files" tray under the lens: what is chosen for removal, how much it
// frees, and the way to review it. Expanded, it lists the items, each with the way to
// show it in the map, inspect or preview it, and take it out. Storage items dragged
// from this program's map or listing drop here; drags from other processes are
// refused, whatever type they claim to carry.
class LensTray : public QWidget {
    Q_OBJECT
public:
    explicit LensTray(StorageModel& storage, QWidget* parent = nullptr);
    // The header's count and total, on the map's size basis.
    QString detailText() const;
    void refresh();
    bool dropTargeted() const { return m_targeted; }
    bool expanded() const;
    // The rows built so far (they are built as the list scrolls).
    int builtRows() const;
    // Takes a storage item's path as a drop does: selects it and opens the tray.
    bool takeDropped(const std::string& path);

    std::function<void(const std::string&)> showInMap;
    std::function<void(const std::string&)> inspectFolder;
    std::function<void(const std::string&)> preview;
    std::function<void(const std::string&)> dragOut;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(const QDropEvent* event) const;
    bool busy() const;
    void buildRows(int upTo);
    void clearRows();

    StorageModel& m_storage;
    QToolButton* m_toggle;
    KitLabel* m_detail;
    KitLabel* m_chevron;
    KitLabel* m_cloud;
    QPushButton* m_review;
    QPushButton* m_clear;
    QWidget* m_body;
    KitLabel* m_empty;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rows;
    std::vector<std::string> m_shown; // the paths the rows were built for, in order
    int m_built = 0;
    std::string m_rowsKey;
    bool m_targeted = false;
};

} // namespace tarnel
