#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QAbstractButton;
class QPushButton;

namespace tarnel {

class KitLabel;
class StorageModel;
struct SpaceLensSnapshot;

// Over the map when file permissions kept the scan out of some folders: what is
// missing, and three ways to measure again.
class LensAccessGaps : public QWidget {
    Q_OBJECT
public:
    explicit LensAccessGaps(StorageModel& model, QWidget* parent = nullptr);
    // Shown only while the scan's permission group holds a path.
    void show(const SpaceLensSnapshot& shown);

    static QString titleText(size_t gaps);
    QPushButton* quickRescanButton() const { return m_quick; }

private:
    StorageModel& m_model;
    KitLabel* m_title = nullptr;
    KitLabel* m_where = nullptr;
    QAbstractButton* m_rescan = nullptr;
    QPushButton* m_quick = nullptr;
    QPushButton* m_everything = nullptr;
};

} // namespace tarnel
