#pragma once

#include "storage/StorageItem.h"

#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class StorageHeader;
class StorageIssues;
class StorageModel;
class StorageOutline;
class StorageScanStatus;
class StorageSearch;
class StorageSelectionFooter;
class StorageSummary;
class StorageWatch;

// The Cleanup section: caches, logs and downloaded installers by category, with a
// tile per category, a search over full paths, a select-all box and a collapse
// button per category, an outline row per item, and a footer that sends the ticked
// items to the removal review. It keeps its ticks, its collapsed categories and
// its search; the rest comes from the storage model.
class CleanupStorageView : public QWidget {
    Q_OBJECT

public:
    explicit CleanupStorageView(StorageModel& storage, QWidget* parent = nullptr);

    // ---- The screen's state ----
    const std::set<std::string>& selected() const { return m_selected; }
    void setTicked(const std::string& path, bool on);
    void setAllSelected(StorageKind kind, bool on);
    bool allSelected(StorageKind kind) const;
    void toggleCollapsed(StorageKind kind);
    const std::set<StorageKind>& collapsed() const { return m_collapsed; }
    void setQuery(const QString& query);

    // ---- Derived ----
    std::vector<StorageItem> visibleItems() const;
    std::vector<StorageItem> footerItems() const;

    // ---- Parts (tests and the gallery) ----
    StorageOutline* outline() const { return m_outline; }
    StorageSummary* tile(int index) const { return m_tiles[size_t(index)]; }
    StorageSelectionFooter* footer() const { return m_footer; }
    StorageScanStatus* status() const { return m_status; }
    // 0: never scanned, 1: nothing found, 2: the categories.
    int bodyPage() const;

    void refresh();

private:
    void review();
    bool locked() const;

    StorageModel& m_storage;
    std::set<std::string> m_selected;
    std::set<StorageKind> m_collapsed;
    QString m_query;

    StorageHeader* m_header;
    std::vector<StorageSummary*> m_tiles;
    StorageScanStatus* m_status;
    StorageIssues* m_issues;
    StorageSearch* m_search;
    QWidget* m_neverScanned;
    QWidget* m_nothingFound;
    StorageOutline* m_outline;
    std::vector<std::optional<StorageKind>> m_shownKinds; // none: the Trash's group
    bool m_trashCollapsed = false;
    StorageSelectionFooter* m_footer;
    StorageWatch* m_watch;
};

} // namespace tarnel
