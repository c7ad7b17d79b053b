#pragma once

#include "storage/StorageItem.h"
#include "ui/storage/ApplicationStorageOutline.h"

#include <QListView>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class ApplicationStorageListModel;
class StorageModel;

// The Applications screen's list: one painted row per app (checkbox for the
// app itself, icon, name, version and last-opened date, total and related
// sizes, chevron) and, under each open app, its files outline. Only open apps
// have widgets; the rows are painted. The list takes the height of its rows:
// the screen scrolls, not the list. Ticks and open rows belong to the screen.
class ApplicationStorageList : public QListView {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const std::string& appPath, bool on)> toggleApp;
        std::function<void(const std::string& appPath)> toggleOpen;
        std::function<void(std::set<std::string>)> replaceSelection; // from an outline
        std::function<void(const InstalledApplication&)> ignoreApp;
    };

    ApplicationStorageList(StorageModel& storage, Callbacks callbacks, QWidget* parent = nullptr);

    // The apps in list order (inside `source`, which the list keeps while it shows them),
    // which are open, what is ticked.
    void setApps(std::shared_ptr<const std::vector<InstalledApplication>> source,
        std::vector<const InstalledApplication*> apps, const std::set<std::string>& expanded,
        const std::set<std::string>& selected);
    int appCount() const;
    const InstalledApplication& appAt(int appRow) const;
    // The app checkbox: enabled when the app may be ticked at all.
    static bool canSelectApp(const InstalledApplication& app, bool locked);
    bool appChecked(int appRow) const;
    bool appCheckable(int appRow) const;
    void clickCheckbox(int appRow);
    void clickRow(int appRow);
    ApplicationStorageOutline* outline(const std::string& appPath) const;
    // The accessibility label of an app's open button.
    QString openLabel(int appRow) const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOutlines();
    void fitHeight();
    int modelRowOfApp(int appRow) const;

    StorageModel& m_storage;
    Callbacks m_callbacks;
    ApplicationStorageListModel* m_model;
    // By app path: the outline of each open row, inside the holder the view owns as
    // the row's index widget, and the groups closed in outlines since let go.
    std::map<std::string, QPointer<ApplicationStorageOutline>> m_outlines;
    std::map<std::string, std::set<StorageKind>> m_closedGroups;
    std::set<std::string> m_selected;
};

} // namespace tarnel
