#pragma once

#include "base/Signal.h"
#include "model/Date.h"
#include "model/Metric.h"
#include "ui/apps/AppListRules.h"
#include "ui/hover/StableOrder.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class AppRow;
class FlatProcessRow;
class LayoutGlide;
class Preferences;
class SegmentedPicker;
class SymbolButton;
class LineText;

// The live list of a metric's page: every app (helpers folded in) or every process, ranked by the
// metric, filtered by a search over names, pids and ports, bounded to 40 apps or 60 processes
// until "Show All", and holding its order still while the user works in it.
class AppListCard : public QWidget {
    Q_OBJECT
public:
    AppListCard(AppModel& model, Preferences& preferences, Metric metric, QWidget* parent = nullptr);
    ~AppListCard() override;

    ListMode mode() const { return m_mode; }
    void setMode(ListMode mode);
    std::string search() const { return m_search; }
    void setSearch(const std::string& search);
    void showAll();
    // Opens or closes an app's row.
    void toggle(const std::string& appID);
    const std::set<std::string>& expanded() const { return m_expanded; }

    // The rows built now, in order: those the scrolling page shows (and a few around them), or
    // every row when the card does not sit in a scrolling page (tests, the gallery).
    std::vector<AppRow*> appRows() const { return m_shownApps; }
    std::vector<FlatProcessRow*> processRows() const { return m_shownProcesses; }
    QString showAllTitle() const;
    QString placeholder() const;
    QString caption() const;
    double top() const { return m_top; }
    // The reasons that hold the order, tested in order.
    bool isOrderFrozen(bool expandedMatches) const;
    void setPointerInList(bool inside);
    QWidget* listBlock() const { return m_list; }
    QLineEdit* searchField() const { return m_field; }
    SegmentedPicker* modeSwitch() const { return m_modeSwitch; }

    // Builds the rows from the model's latest sample.
    void refresh();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshApps();
    void refreshProcesses();
    // Builds, fills and places the rows the page shows; the others only count for the height.
    void placeRows();
    // Something between the rows and the window moved: other rows may have come into sight.
    void rowsMoved();
    void placeApps(std::optional<std::pair<int, int>> span);
    void placeProcesses(std::optional<std::pair<int, int>> span);
    bool itemsCurrent() const;
    std::optional<std::pair<int, int>> visibleSpan() const;
    void followAncestors();
    void updateHeader();
    void applyRenderingMode();
    void setShowAllButton(const QString& title, bool shown);

    AppModel& m_model;
    Preferences& m_preferences;
    Metric m_metric;
    ListMode m_mode;
    std::string m_search;
    bool m_showAll = false;
    bool m_pointerInList = false;
    std::set<std::string> m_expanded;
    StableOrder<std::string> m_appOrder;
    StableOrder<int32_t> m_processOrder;
    // Rows slide to their places when a held order is released.
    std::unique_ptr<LayoutGlide> m_glide;
    double m_top = 0;
    std::size_t m_matching = 0;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_placing = false;

    // The rows the list holds now, in order, pointing into the model's sample of `m_itemsDate`.
    std::vector<const AppUsage*> m_appItems;
    std::vector<ProcessListRow> m_processItems;
    Date m_itemsDate {};
    const void* m_itemsBase = nullptr;
    // Pool row i shows item i; it is filled again when its fill is older than the items.
    uint64_t m_generation = 0;
    std::vector<uint64_t> m_appFilled;
    std::vector<uint64_t> m_processFilled;
    int m_processRowHeight = 0;
    int m_closedAppHeight = 0;
    std::vector<QPointer<QWidget>> m_ancestors;

    std::vector<AppRow*> m_appPool;
    std::vector<FlatProcessRow*> m_processPool;
    std::vector<AppRow*> m_shownApps;
    std::vector<FlatProcessRow*> m_shownProcesses;

    QWidget* m_header;
    SegmentedPicker* m_modeSwitch;
    QWidget* m_modePicture = nullptr;
    QWidget* m_searchBox;
    QLineEdit* m_field;
    LineText* m_placeholderPicture = nullptr;
    SymbolButton* m_clear;
    LineText* m_caption;
    QWidget* m_list;
    class ListRowsArea* m_rowsArea;
    QPushButton* m_showAllButton;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
