#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QPushButton;

namespace tarnel {

class KitLabel;
class StorageModel;

// The "Selected files" tray under the lens: what is chosen for removal, how much it
// frees, and the way to review it. Storage items dragged from this program's map
// or listing drop here; drags from other processes are refused, whatever type
// they claim to carry.
class LensTray : public QWidget {
    Q_OBJECT
public:
    // The line under the title: what is selected, on the map's size basis.
    QString detailText() const;
    explicit LensTray(StorageModel& storage, QWidget* parent = nullptr);
    void refresh();
    bool dropTargeted() const { return m_targeted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(const QDropEvent* event) const;

    StorageModel& m_storage;
    KitLabel* m_title;
    KitLabel* m_detail;
    QPushButton* m_review;
    QPushButton* m_clear;
    bool m_targeted = false;
};

} // namespace tarnel
