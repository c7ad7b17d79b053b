/*
 * Builds one metric's page and keeps it in step with the model. The constructor creates the cards
 * once and ties model and preference signals to refresh(), which redraws the hero, the statistic
 * cards and the connection cards; refreshLists() swaps the live app list for the history one. A
 * picked range other than live goes through loadHistory(), which queries on a pool thread and
 * posts the result back to the main thread. There it lands in the m_history fields and both
 * refreshes run again, with m_range deciding which data they draw.
 */
#include "app/AppModel.h"

#include "ui/metrics/MetricDetailView.h"

#include "model/AppValueText.h"
#include "model/PowerNow.h"

#include "model/Preferences.h"
#include "sampling/BatteryHistory.h"
#include "sampling/BatteryOutlook.h"
#include "ui/battery/BatteryCards.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/TextScale.h"
#include "ui/main/MainPanes.h"
#include "ui/metrics/AdaptiveGrid.h"
#include "ui/metrics/ConnectionCards.h"
#include "ui/metrics/HeroCard.h"
#include "ui/metrics/HeroConfig.h"
#include "ui/metrics/MetricApps.h"
#include "ui/metrics/MetricStatCards.h"

#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tarnel {

// Touches only its arguments, no widget or member, because the default query calls it on a worker
// thread.
MetricHistory MetricDetailView::queryHistory(HistoryStore& store, const MetricHistoryRequest& request)
{
    MetricHistory history;
    auto series = [&](HistoryStore::Column column) {
        auto points = store.systemSeries(column, request.from, request.to, HistoryBuckets);
        // An empty function tests false, so a request without a scale keeps the stored values.
        if (request.scale)
            for (auto& point : points)
                point.value = request.scale(point.value);
        return points;
    };
    history.points = series(request.column);
    if (request.secondaryColumn)
        history.secondary = series(*request.secondaryColumn);
    history.apps = store.topApps(request.metric, request.from, request.to, HistoryAppLimit);
    return history;
}

// The query holds the store's address, not a copy, so the store has to outlive any load still
// running.
MetricDetailView::MetricDetailView(Metric metric, AppModel& model, Preferences& preferences, QWidget* parent)
    : MetricDetailView(metric, model, preferences,
          [store = &model.history()](const MetricHistoryRequest& request) { return queryHistory(*store, request); },
          parent)
{
}

// Signals are connected and the first refresh made last: refresh() uses m_hero, m_grid and
// m_topApp unchecked, and those pointers have no default value.
MetricDetailView::MetricDetailView(
    Metric metric, AppModel& model, Preferences& preferences, HistoryQuery query, QWidget* parent)
    : QWidget(parent), m_metric(metric), m_model(model), m_preferences(preferences), m_query(std::move(query))
{
    auto page = new QWidget;
    m_column = new QVBoxLayout(page);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);

    m_hero = new HeroCard(metric);
    connect(m_hero, &HeroCard::rangePicked, this, &MetricDetailView::pickRange);
    m_column->addWidget(m_hero);

    m_gridBox = new QWidget;
    auto gridColumn = new QVBoxLayout(m_gridBox);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    gridColumn->setSpacing(12);
    if (metric == Metric::battery) {
        m_batteryCards = new BatteryCards;
        gridColumn->addWidget(m_batteryCards);
    }
    auto gridHolder = new QWidget;
    m_grid = new AdaptiveGrid(160, 12, gridHolder);
    gridColumn->addWidget(gridHolder);
    // Not placed in the grid here: refreshGrid() adds it behind the statistic cards when it
    // rebuilds them.
    m_topApp = new TopAppCard(metric);
    connect(m_topApp, &TopAppCard::reveal, this,
        [this](const QString& id) { m_model.setInspectedAppID(id.toStdString()); });
    m_column->addWidget(m_gridBox);

    if (metric == Metric::network) {
        m_connection = new ConnectionCards;
        m_column->addWidget(m_connection);
    }
    for (QWidget* card : makeMetricPageCards(metric, model, preferences))
        m_column->addWidget(card);
    // With no factory registered, or one that returns null, m_appList stays null and is tested
    // before each use.
    if (const auto& factory = metricAppListFactory())
        m_appList = factory(model, preferences, metric);
    if (m_appList)
        m_column->addWidget(m_appList);
    m_historyAppsCard = new HistoryAppsCard(metric, preferences);
    connect(m_historyAppsCard, &HistoryAppsCard::rangePicked, this, &MetricDetailView::pickRange);
    m_column->addWidget(m_historyAppsCard);
    m_column->addStretch(1);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SnapshotScroll(page));

    m_connections.push_back(m_model.snapshotChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_model.hasDataChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_model.historyFiguresChanged().connect([this] { refresh(); }));
    // Only the lists are redrawn, as refreshLists() is where this class reads the inspected app.
    m_connections.push_back(m_model.inspectedAppIDChanged().connect([this] { refreshLists(); }));
    m_connections.push_back(m_preferences.changed().connect([this](PreferenceKey) { refresh(); }));
    if (metric == Metric::battery) {
        m_connections.push_back(BatteryHistory::shared().usualChanged.connect([this] { refresh(); }));
    }
    // A new text size need not resize the page, so the hero is handed the current width again.
    connect(&TextScale::shared(), &TextScale::changed, this, [this] { m_hero->setPageWidth(width()); });
    refresh();
    refreshLists();
}

MetricDetailView::~MetricDetailView()
{
    *m_alive = false;
}

void MetricDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_hero->setPageWidth(event->size().width());
}

// Data is tested first, since before the first sample a missing value says nothing about the
// computer. For the battery, either source is enough: with no whole-computer figure but a battery
// power draw, the result is none.
std::optional<QString> MetricDetailView::unreportedFigure(Metric metric, const Snapshot& snapshot, bool hasData)
{
    if (!hasData)
        return std::nullopt;
    if (metric == Metric::gpu && !snapshot.gpu.utilization)
        return QStringLiteral("This computer doesn't report its GPU use.");
    if (metric == Metric::battery && !desktopPowerNow(snapshot).whole && !snapshot.battery.powerDraw)
        return QStringLiteral("This computer doesn't report its power draw.");
    return std::nullopt;
}

// The config is made anew each time, so a changed preference shows at the next redraw.
void MetricDetailView::refresh()
{
    const HeroConfig config = HeroConfig::make(m_metric, m_model, m_preferences);
    m_hero->setConfig(config);
    if (m_range == HistoryRange::live) {
        m_hero->setChart(m_range, m_model.series(config.liveKey),
            config.secondaryKey ? m_model.series(*config.secondaryKey) : std::vector<SeriesPoint> {}, false,
            unreportedFigure(m_metric, m_model.snapshot(), m_model.hasData()));
    } else {
        // Until a running load ends, these are the points of the last finished one; the flag tells
        // the hero that a load is under way.
        m_hero->setChart(m_range, m_historyPoints, m_historySecondary, m_loadingHistory);
    }
    refreshGrid();
    if (m_connection) {
        m_connection->setVisible(m_preferences.measureConnection());
        if (m_preferences.measureConnection())
            m_connection->setSnapshot(m_model.snapshot());
    }
}

void MetricDetailView::refreshGrid()
{
    const Snapshot& snapshot = m_model.snapshot();
    if (m_batteryCards) {
        m_batteryCards->setVisible(snapshot.battery.present);
        if (snapshot.battery.present) {
            auto& history = BatteryHistory::shared();
            // Runs before usual() is read below; later changes of the usual figure arrive through
            // usualChanged.
            history.refresh();
            const auto& power = m_model.series(LiveKey::power);
            std::vector<double> livePower;
            // Takes the last 150 points: 400 points start at index 250, 90 points at 0. Testing
            // the size first keeps the unsigned subtraction from wrapping round.
            for (std::size_t i = power.size() > 150 ? power.size() - 150 : 0; i < power.size(); ++i)
                livePower.push_back(power[i].value);
            m_batteryCards->setUnit(m_preferences.temperatureUnit());
            m_batteryCards->setOutlook(BatteryOutlook::make(snapshot, power, history.usual()), std::move(livePower));
        }
    }
    auto contents = metricStatCards(m_metric, snapshot, m_model.historyFigures(),
        m_preferences.networkUnit() == NetworkUnit::bits, m_preferences.temperatureUnit());
    // Cards are rebuilt only when their number changes, as when a battery appears and three cards
    // become none. Otherwise the widgets stay and just take new content.
    if (contents.size() != m_statCards.size()) {
        // Deleting a layout item leaves its widget alive, so m_topApp survives this and can be
        // added again.
        while (m_grid->count() > 0)
            delete m_grid->takeAt(0);
        for (StatCard* card : m_statCards) {
            // deleteLater() waits for the event loop; hidden now, the old cards don't linger over
            // the new ones.
            card->hide();
            card->deleteLater();
        }
        m_statCards.clear();
        for (auto& content : contents) {
            auto card = new StatCard(std::move(content));
            m_statCards.push_back(card);
            m_grid->addWidget(card);
        }
        m_grid->addWidget(m_topApp);
    } else {
        // Matching by index works because a metric's cards come in a fixed order.
        for (std::size_t i = 0; i < contents.size(); ++i)
            m_statCards[i]->setContent(std::move(contents[i]));
    }
    // As live, the system is never the top app; and where the chart has no history to
    // show, no app leads it.
    std::optional<HistoryStore::AppTotal> historyTop;
    if (m_historyPoints.size() >= 2) {
        // Takes the first match in the store's order: for a system entry followed by two apps, the
        // first of those apps leads.
        const auto top = std::find_if(m_historyApps.begin(), m_historyApps.end(),
            [](const HistoryStore::AppTotal& app) { return historyAppKind(app.id, app.bundlePath) != AppIdentity::Kind::system; });
        if (top != m_historyApps.end())
            historyTop = *top;
    }
    m_topApp->setLabel(m_range, topAppLabel(m_metric, m_range, m_model.steadyApps(), historyTop, snapshot, m_preferences));
}

void MetricDetailView::refreshLists()
{
    const bool live = m_range == HistoryRange::live;
    if (m_appList)
        m_appList->setVisible(live);
    // Exactly one of the two lists is meant to show, and the history card gets its data only while
    // it is the one.
    m_historyAppsCard->setVisible(!live);
    if (!live)
        m_historyAppsCard->setData(m_range, m_historyApps, m_loadingHistory, m_model.snapshot().cpu.logicalCores,
            m_model.inspectedAppID().has_value());
}

// Both the hero's and the history card's pickers end here. The range is set before loadHistory(),
// which reads it, and the load raises its flag at once, so the refresh that follows already shows
// loading. Picking the same range again starts nothing.
void MetricDetailView::pickRange(HistoryRange range)
{
    if (range == m_range)
        return;
    m_range = range;
    loadHistory();
    refresh();
    refreshLists();
}

void MetricDetailView::loadHistory()
{
    if (m_range == HistoryRange::live)
        return;
    m_loadingHistory = true;
    ++m_loadsStarted;
    // Everything the query needs is read here on the main thread and copied into the request.
    const HeroConfig config = HeroConfig::make(m_metric, m_model, m_preferences);
    const HistoryRange range = m_range;
    MetricHistoryRequest request;
    request.metric = m_metric;
    request.column = config.column;
    request.secondaryColumn = config.secondaryColumn;
    request.scale = config.scale;
    request.to = currentDate();
    // The span is in fractional seconds and is cast to the clock's own step: 3600.0 puts the start
    // one hour before the end.
    request.from = request.to
        - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(historyRangeSpan(range)));
    // Turns null when the page is destroyed; it is tested only on the main thread, where widgets
    // are destroyed.
    QPointer<MetricDetailView> self(this);
    QThreadPool::globalInstance()->start([self, query = m_query, request, range] {
        MetricHistory history = query(request);
        // Queued to the application object, so the result is handled on the main thread even if
        // the page is gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [self, history = std::move(history), range]() mutable {
                // Another range was chosen since: this result belongs to nobody.
                if (!self || self->m_range != range)
                    return;
                self->m_historyPoints = std::move(history.points);
                self->m_historySecondary = std::move(history.secondary);
                self->m_historyApps = std::move(history.apps);
                // Lowered before the redraws, which pass it on to the hero and the history card.
                self->m_loadingHistory = false;
                self->refresh();
                self->refreshLists();
            },
            Qt::QueuedConnection);
    });
}

} // namespace tarnel
