#pragma once

#include "storage/StorageItem.h"
#include "ui/storage/FilesScreenRules.h"

#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedWidget;

namespace tarnel {

class KitLabel;
class LineText;
class StorageFileList;
class StorageHeader;
class StorageIssues;
class StorageModel;
class StorageScanStatus;
class StorageSearch;
class StorageSelectionFooter;
class StorageSummary;
class StorageWatch;

// The Files section: large, old and installer files under one folder, narrowed by
// size, age, installers only and a search, ticked by path, hidden for good, and sent
// to the removal review. What it keeps is its filters, its ticks and how many rows
// it shows; everything else is the storage model's.
class FilesStorageView : public QWidget {
    Q_OBJECT

public:
    explicit FilesStorageView(StorageModel& storage, QWidget* parent = nullptr);

    // ---- The screen's state ----
    const FilesFilter& filter() const { return m_filter; }
    void setMinimumMB(int minimumMB);
    void setAgeDays(int ageDays);
    void setInstallersOnly(bool only);
    void setQuery(const QString& query);
    const std::set<std::string>& selected() const { return m_selected; }
    void setTicked(const std::string& path, bool on);
    size_t limit() const { return m_limit; }
    void showMore();

    // ---- Derived ----
    const std::vector<const StorageItem*>& filtered() const { return m_filtered; }
    std::vector<StorageItem> selectedFiles() const;
    bool needsRescan() const;
    size_t showMoreCount() const;
    size_t installerCount() const;

    // ---- Parts (for tests and the gallery) ----
    StorageFileList* list() const { return m_list; }
    StorageSummary* tile(int index) const { return m_tiles[size_t(index)]; }
    StorageSelectionFooter* footer() const { return m_footer; }
    QWidget* rescanNotice() const { return m_notice; }
    QPushButton* showMoreButton() const { return m_showMore; }
    QStackedWidget* body() const { return m_body; }
    StorageScanStatus* status() const { return m_status; }

    // Rebuilds from the model now (also done after each change it follows).
    void refresh();

private:
    QWidget* buildSettingsCard();
    QWidget* buildListCard();
    void rebuildCatalog();
    void ignore(const std::string& path);
    void review();

    StorageModel& m_storage;
    FilesFilter m_filter;
    std::set<std::string> m_selected;
    size_t m_limit = FilesPage;

    std::vector<StorageItem> m_visible;
    FilesCatalog m_catalog;
    std::vector<const StorageItem*> m_filtered;
    size_t m_installers = 0;

    StorageHeader* m_header;
    QWidget* m_settings;
    LineText* m_folder;
    QComboBox* m_minimum;
    QComboBox* m_age;
    QCheckBox* m_projects;
    QWidget* m_notice;
    std::vector<StorageSummary*> m_tiles;
    StorageScanStatus* m_status;
    StorageIssues* m_issues;
    LineText* m_scannedFolder;
    QCheckBox* m_installersOnly;
    StorageSearch* m_search;
    QStackedWidget* m_body;
    StorageFileList* m_list;
    QPushButton* m_showMore;
    StorageSelectionFooter* m_footer;
    StorageWatch* m_watch;
};

} // namespace tarnel
