#pragma once

#include "base/Signal.h"
#include "model/Metric.h"
#include "ui/apps/AppListRules.h"
#include "ui/hover/StableOrder.h"

#include <QWidget>

#include <functional>
#include <map>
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

    // What the list shows now (tests, the gallery).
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
    void updateHeader();
    void applyRenderingMode();
    void setShowAllButton(const QString& title, bool shown);
    template <typename Row>
    void fitPool(std::vector<Row*>& pool, std::size_t count, const std::function<Row*()>& make);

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
    double m_top = 0;
    std::size_t m_matching = 0;
    bool m_refreshing = false;
    bool m_refreshAgain = false;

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
    QVBoxLayout* m_rowsLayout;
    QPushButton* m_showAllButton;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
