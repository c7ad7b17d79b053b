#pragma once

#include "base/Signal.h"
#include "storage/StorageItem.h"

#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QVBoxLayout;

namespace tarnel {

class StorageOutline;
class StorageModel;

// The opened body of one application: its path with "Show in Files", the
// protection note, its scan issues and one collapsible group per kind of item
// (the app itself, its data, caches, settings…), each with a checkbox that
// ticks or clears the group at once. The selection belongs to the caller: the
// outline shows what it is given and hands every change back.
class ApplicationStorageOutline : public QWidget {
    Q_OBJECT
public:
    using SelectionChanged = std::function<void(std::set<std::string>)>;

    ApplicationStorageOutline(InstalledApplication app, StorageModel& storage, QWidget* parent = nullptr);

    void setSelected(const std::set<std::string>& selected);
    void setOnSelectionChanged(SelectionChanged changed) { m_changed = std::move(changed); }
    const InstalledApplication& app() const { return m_app; }
    bool locked() const;
    bool groupOpen(StorageKind kind) const { return !m_closed.count(kind); }
    const std::set<StorageKind>& closedGroups() const { return m_closed; }
    void setGroupOpen(StorageKind kind, bool open);

    // The kinds the app has, in declaration order.
    static std::vector<StorageKind> kinds(const InstalledApplication& app);
    static const char* groupTitle(StorageKind kind);
    static const char* groupSymbol(StorageKind kind);
    // The group checkbox: on when every selectable item of the group is ticked.
    static bool groupChecked(const InstalledApplication& app, StorageKind kind, const std::set<std::string>& selected);
    // On: every selectable item's path added. Off: every path at or inside any item of the group dropped.
    static std::set<std::string> switchGroup(
        const InstalledApplication& app, StorageKind kind, bool on, std::set<std::string> selected);

    StorageOutline* outline() const { return m_outline; }
    // The group checkbox as the outline shows it.
    bool groupBoxChecked(StorageKind kind) const;
    bool groupBoxEnabled(StorageKind kind) const;
    void clickGroupBox(StorageKind kind);

private:
    void refresh();
    void change(std::set<std::string> selected);

    InstalledApplication m_app;
    StorageModel& m_storage;
    std::set<std::string> m_selected;
    std::set<StorageKind> m_closed;
    std::vector<StorageKind> m_kinds;
    StorageOutline* m_outline = nullptr;
    SelectionChanged m_changed;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
