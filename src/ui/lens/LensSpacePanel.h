#pragma once

#include <QString>
#include <QWidget>

#include <set>
#include <string>

class QVBoxLayout;

namespace tarnel {

class LensCoverageDetails;
class StorageModel;
struct SpaceLensSnapshot;

// Sets what the shown scan measured against what its disk reports: the disk-space
// check, the four figures and their bar (or a folder's two), coverage hints, the
// collapsible coverage details and the notes. Rebuilt only when what it shows changed.
class LensSpacePanel : public QWidget {
    Q_OBJECT
public:
    explicit LensSpacePanel(StorageModel& model, QWidget* parent = nullptr);
    void show(const SpaceLensSnapshot& shown);
    bool accountingExpanded() const { return m_accountingExpanded; }
    void setAccountingExpanded(bool value);

    static QString trashNoteText(const SpaceLensSnapshot& shown);
    static QString title(const SpaceLensSnapshot& shown);
    // The dates of the status line: when the files were scanned and the space checked.
    static QString scannedText(const SpaceLensSnapshot& shown);
    static QString checkedText(const SpaceLensSnapshot& shown);

private:
    std::string stateKey(const SpaceLensSnapshot& shown) const;
    void rebuild(const SpaceLensSnapshot& shown);
    QWidget* header(const SpaceLensSnapshot& shown);
    QWidget* spaceCheckSection(const SpaceLensSnapshot& shown);
    QWidget* diskFigures(const SpaceLensSnapshot& shown);
    QWidget* folderFigures(const SpaceLensSnapshot& shown);
    QWidget* coverageHints(const SpaceLensSnapshot& shown);

    StorageModel& m_model;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    std::string m_key;
    std::string m_scanID;
    bool m_accountingExpanded = false;
    std::set<QString> m_expandedGroups;
};

} // namespace tarnel
