#pragma once

#include "model/Date.h"
#include "ui/storage/ApplicationStorageFilter.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QCheckBox;

namespace tarnel {

class ApplicationStorageList;
class PageStack;
class StorageFileList;
class StorageHeader;
class StorageIssues;
class StorageModel;
class StorageSearch;
class StorageSelectionFooter;
class StorageSummary;
class StorageWatch;

// The Applications section: installed apps with their own size and the files
// they keep, and the leftovers of apps that are gone; filtered, searched,
// sorted, ticked and sent to review. The screen keeps only its filter, search,
// sort, open rows and ticks; everything else comes from the model each time it
// changes. A new screen starts from scratch.
class ApplicationsStorageView : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationsStorageView(StorageModel& storage, QWidget* parent = nullptr);

    ApplicationStorageFilter filter() const { return m_filter; }
    void setFilter(ApplicationStorageFilter filter);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool sortBySize() const { return m_sortBySize; }
    void setSortBySize(bool bySize);
    const std::set<std::string>& selected() const { return m_selected; }
    void setSelected(std::set<std::string> selected);
    const std::set<std::string>& expanded() const { return m_expanded; }
    void setExpanded(const std::string& appPath, bool open);

    // What is shown (tests, the gallery).
    enum class Body { notScanned, noLeftovers, leftovers, noMatches, apps };
    Body body() const { return m_body; }
    std::vector<InstalledApplication> visibleApps() const;
    std::vector<StorageItem> visibleLeftovers() const;
    std::vector<StorageItem> reviewItems() const;
    ApplicationsStorageLists::Tiles tiles() const;
    ApplicationStorageList* list() const { return m_list; }
    StorageSelectionFooter* footer() const { return m_footer; }
    // The footer's action.
    void review();

private:
    // The model's lists less what is ignored: the model's own list when nothing in it is
    // (nearly always), else `kept` filled with the rest. A keystroke over 300 apps of 50
    // items each cannot afford copying them all.
    const std::vector<InstalledApplication>& shownApps(std::vector<InstalledApplication>& kept) const;
    const std::vector<StorageItem>& shownLeftovers(std::vector<StorageItem>& kept) const;
    void refresh();
    void refreshChips();

    StorageModel& m_storage;
    ApplicationStorageFilter m_filter = ApplicationStorageFilter::all;
    QString m_query;
    bool m_sortBySize = true;
    std::set<std::string> m_expanded;
    std::set<std::string> m_selected;
    std::optional<Date> m_lastScanDate;
    std::optional<ApplicationsStorageLists::Tiles> m_shownTiles; // none: to be made again
    std::shared_ptr<const std::vector<InstalledApplication>> m_shownApps; // all that may be listed, made with the tiles
    std::unordered_map<std::string, uint64_t> m_totals;            // each shown app's total, made with the tiles
    Body m_body = Body::notScanned;

    StorageHeader* m_header = nullptr;
    std::vector<StorageSummary*> m_tiles;
    StorageIssues* m_issues = nullptr;
    std::vector<QWidget*> m_chips;
    QCheckBox* m_largestFirst = nullptr;
    StorageSearch* m_search = nullptr;
    PageStack* m_bodies = nullptr;
    QWidget* m_notScanned = nullptr;
    QWidget* m_noLeftovers = nullptr;
    QWidget* m_noMatches = nullptr;
    StorageFileList* m_leftovers = nullptr;
    ApplicationStorageList* m_list = nullptr;
    StorageSelectionFooter* m_footer = nullptr;
    StorageWatch* m_watch = nullptr;
};

} // namespace tarnel
