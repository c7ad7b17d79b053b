#pragma once

#include "base/Signal.h"
#include "storage/StorageModelTypes.h"

#include <QDialog>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tarnel {

class KitLabel;
class StorageModel;

// One sheet, two modes: the paths the storage explorer ignores (each can be
// included again), or the history of removals with a way to find a trashed
// item in the Trash. Nothing here restores or removes anything.
class StorageHistorySheet : public QDialog {
    Q_OBJECT
public:
    // Reveals a path in the file manager (FileManager1.ShowItems by default).
    using Reveal = std::function<void(const std::string& path)>;

    StorageHistorySheet(StorageModel& storage, bool exclusions, QWidget* parent = nullptr, Reveal reveal = {});
    ~StorageHistorySheet() override;

    bool exclusions() const { return m_exclusions; }
    QString explanationText() const;
    QString emptyText() const; // empty while the list has rows
    // Per shown record, newest first: its status text, or "Show in Trash" and whether it is enabled.
    struct RecordRow {
        QString name;
        QString path;
        QString status;
        QPushButton* showInTrash = nullptr;
    };
    const std::vector<RecordRow>& recordRows() const { return m_recordRows; }
    std::vector<QString> ignoredRows() const;
    void includeAgain(const std::string& path);
    void showInTrash(size_t row);
    // Every trash path is checked again (off the main thread); done when checked.
    void recheckTrash();
    bool trashChecked() const { return m_trashChecked; }

    // The history explanation, worded by what the records hold.
    static std::string historyExplanation(const std::vector<StorageRemovalRecord>& records);
    // "Deleted permanently", "Removed at Dropbox", or empty when the item went to the Trash.
    static std::string recordStatus(const StorageRemovalRecord& record);

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();

    StorageModel& m_storage;
    bool m_exclusions;
    Reveal m_reveal;
    KitLabel* m_explanation = nullptr;
    QVBoxLayout* m_rows = nullptr;
    KitLabel* m_empty = nullptr;
    std::vector<RecordRow> m_recordRows;
    std::vector<std::string> m_shownIgnored;
    std::set<std::string> m_presentInTrash;
    bool m_trashChecked = false;
    uint64_t m_checkGeneration = 0;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
