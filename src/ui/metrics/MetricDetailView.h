#pragma once

#include "base/Signal.h"
#include "model/Date.h"
#include "model/HistoryRange.h"
#include "model/Metric.h"
#include "sampling/HistoryStore.h"
#include "sampling/SeriesPoint.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;
class QHBoxLayout;

namespace tarnel {

class AdaptiveGrid;
class AppModel;
class BatteryCards;
class ConnectionCards;
class HeroCard;
class HistoryAppsCard;
class Preferences;
struct Snapshot;
class StatCard;
class TopAppCard;

// One history load of a metric's page.
struct MetricHistoryRequest {
    Metric metric = Metric::cpu;
    HistoryStore::Column column = HistoryStore::Column::cpu;
    std::optional<HistoryStore::Column> secondaryColumn;
    std::function<double(double)> scale;
    Date from {};
    Date to {};
};
struct MetricHistory {
    std::vector<SeriesPoint> points;
    std::vector<SeriesPoint> secondary;
    std::vector<HistoryStore::AppTotal> apps;
};

// The main window's page of one metric: the hero card with the figure and the chart over the
// chosen range, the statistic cards, the connection cards (network), the cards other views add,
// and the app list, live or over the range. A range other than "Now" is loaded off the main
// thread; a result is kept only while its range is still the chosen one.
class MetricDetailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t HistoryBuckets = 160;
    static constexpr int64_t HistoryAppLimit = 12;

    using HistoryQuery = std::function<MetricHistory(const MetricHistoryRequest&)>;

    MetricDetailView(Metric metric, AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    // `query` runs on a worker thread; the default reads the model's history store.
    MetricDetailView(Metric metric, AppModel& model, Preferences& preferences, HistoryQuery query,
        QWidget* parent = nullptr);
    ~MetricDetailView() override;

    // The three queries of one load: two 160-bucket series (scaled) and the 12 top apps.
    static MetricHistory queryHistory(HistoryStore& store, const MetricHistoryRequest& request);
    // What the live chart says in place of "Collecting…" when this computer does not report the
    // figure at all (once a sample is in); none while it does.
    static std::optional<QString> unreportedFigure(Metric metric, const Snapshot& snapshot, bool hasData);

    Metric metric() const { return m_metric; }
    HistoryRange range() const { return m_range; }
    void pickRange(HistoryRange range);
    const std::vector<SeriesPoint>& historyPoints() const { return m_historyPoints; }
    const std::vector<SeriesPoint>& historySecondary() const { return m_historySecondary; }
    const std::vector<HistoryStore::AppTotal>& historyApps() const { return m_historyApps; }
    bool loadingHistory() const { return m_loadingHistory; }
    // Loads started so far (a live range starts none).
    int loadsStarted() const { return m_loadsStarted; }

    HeroCard* hero() const { return m_hero; }
    TopAppCard* topApp() const { return m_topApp; }
    const std::vector<StatCard*>& statCards() const { return m_statCards; }
    BatteryCards* batteryCards() const { return m_batteryCards; }
    ConnectionCards* connectionCards() const { return m_connection; }
    HistoryAppsCard* historyAppsCard() const { return m_historyAppsCard; }
    QWidget* liveAppList() const { return m_appList; }
    AdaptiveGrid* grid() const { return m_grid; }

    // Redraws from the model now (the model's signals do this on every sample).
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadHistory();
    void refreshGrid();
    void refreshLists();

    Metric m_metric;
    AppModel& m_model;
    Preferences& m_preferences;
    HistoryQuery m_query;
    HistoryRange m_range = HistoryRange::live;
    std::vector<SeriesPoint> m_historyPoints;
    std::vector<SeriesPoint> m_historySecondary;
    std::vector<HistoryStore::AppTotal> m_historyApps;
    bool m_loadingHistory = false;
    int m_loadsStarted = 0;

    QVBoxLayout* m_column;
    HeroCard* m_hero;
    QWidget* m_gridBox;
    AdaptiveGrid* m_grid;
    std::vector<StatCard*> m_statCards;
    TopAppCard* m_topApp;
    QWidget* m_batteryRow = nullptr;
    BatteryCards* m_batteryCards = nullptr;
    ConnectionCards* m_connection = nullptr;
    QWidget* m_appList = nullptr;
    HistoryAppsCard* m_historyAppsCard;
    std::vector<Connection> m_connections;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnel
