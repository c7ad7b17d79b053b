/*
 * Feeds the thermals page from the model and preferences, and turns the page's signals back into
 * model changes. Live data takes a direct path: a snapshot, has-data or preference change runs
 * refresh(), which hands the page its current values again. History takes a slower one: a picked
 * range starts a query on the thread pool, and its result is posted back to the main thread. A
 * generation counter ties each result to the pick that asked for it.
 */
#include "app/AppModel.h"

#include "ui/thermals/ThermalsView.h"
#include "model/Preferences.h"
#include "sampling/HistoryStore.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/thermals/ThermalsPage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include <chrono>

namespace tarnel {

namespace {

constexpr int64_t HistoryBuckets = 160;

} // namespace

ThermalHistory ThermalsView::queryHistory(HistoryStore& store, Date from, Date to)
{
    ThermalHistory history;
    history.cpu = store.systemSeries(HistoryStore::Column::cpuTemp, from, to, HistoryBuckets);
    history.gpu = store.systemSeries(HistoryStore::Column::gpuTemp, from, to, HistoryBuckets);
    history.peak = store.peakSince(HistoryStore::Column::cpuTemp, from);
    history.average = store.averageSince(HistoryStore::Column::cpuTemp, from);
    return history;
}

// The query keeps a bare pointer to the model's store and each load copies the query, so the store
// must outlive running loads, even when the view is already gone.
ThermalsView::ThermalsView(AppModel& model, Preferences& preferences, QWidget* parent)
    : ThermalsView(model, preferences,
          [store = &model.history()](Date from, Date to) { return queryHistory(*store, from, to); }, parent)
{
}

ThermalsView::ThermalsView(AppModel& model, Preferences& preferences, HistoryQuery query, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_query(std::move(query))
    , m_page(new ThermalsPage)
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto scroll = new SnapshotScroll(m_page);
    layout->addWidget(scroll);
    connect(m_page, &ThermalsPage::rangePicked, this, &ThermalsView::pickRange);
    connect(m_page, &ThermalsPage::inspectApp, this,
        [this](const QString& id) { m_model.setInspectedAppID(id.toStdString()); });
    // The request needs the whole app entry, so the id is looked up in the current snapshot; if
    // the app has left it by then, nothing happens.
    connect(m_page, &ThermalsPage::quitApp, this, [this](const QString& id) {
        for (const auto& app : m_model.snapshot().apps)
            if (app.id() == id.toStdString())
                m_model.setQuitRequest(QuitRequest::app(app));
    });
    connect(m_page, &ThermalsPage::showAllAppsByPower, this, [this] { m_model.setSelectedTab(Pane::battery); });
    m_connections.push_back(m_model.snapshotChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_model.hasDataChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_preferences.changed().connect([this](PreferenceKey) { refresh(); }));
    refresh();
}

ThermalsView::~ThermalsView() = default;

void ThermalsView::refresh()
{
    m_page->setUnit(m_preferences.temperatureUnit());
    m_page->setPerCore(m_preferences.cpuScale() == CPUScale::perCore);
    m_page->setLiveSeries(m_model.series(LiveKey::temperature), m_model.series(LiveKey::gpuTemperature),
        m_model.series(LiveKey::fan));
    m_page->setSnapshot(m_model.snapshot(), m_model.hasData());
}

void ThermalsView::pickRange(ThermalRange range)
{
    // Must come first: loadHistory() reads the range back from the page.
    m_page->setRange(range);
    loadHistory();
}

void ThermalsView::loadHistory()
{
    const auto range = m_page->range();
    // Counted up before the live check, so going live also voids a load in flight. Picking A, B,
    // then A again gives 1, 2, 3: the first A's result matches the range but not the generation,
    // and is dropped.
    const auto generation = ++m_generation;
    if (range == ThermalRange::live) {
        m_page->setHistory(std::nullopt, false);
        return;
    }
    m_page->setHistory(std::nullopt, true);
    const Date to = currentDate();
    const Date from = to - std::chrono::seconds(seconds(range));
    QPointer<ThermalsView> self(this);
    // The task works on copies, so the worker never touches the view, which may be destroyed
    // meanwhile.
    QThreadPool::globalInstance()->start([self, query = m_query, from, to, range, generation] {
        auto history = query(from, to);
        // Posting through qApp runs this on the main thread, where widgets must be used and where
        // `self` can be tested without racing the view's destruction.
        QMetaObject::invokeMethod(
            qApp,
            [self, history = std::move(history), range, generation]() mutable {
                // A newer pick owns the page: drop this result.
                if (!self || self->m_generation != generation || self->m_page->range() != range)
                    return;
                self->m_page->setHistory(std::move(history), false);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tarnel
