#pragma once

#include "base/Signal.h"
#include "model/Date.h"
#include "ui/thermals/ThermalRange.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace tarnel {

class AppModel;
class HistoryStore;
class Preferences;
class ThermalsPage;

// The Thermals pane: the page fed from the central model, with the temperature history of the
// chosen span loaded off the main thread. A load's result is kept only while its span is still
// the chosen one.
class ThermalsView : public QWidget {
    Q_OBJECT
public:
    using HistoryQuery = std::function<ThermalHistory(Date from, Date to)>;

    ThermalsView(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    // `query` runs on a worker thread; the default reads the model's history store.
    ThermalsView(AppModel& model, Preferences& preferences, HistoryQuery query, QWidget* parent = nullptr);
    ~ThermalsView() override;

    ThermalsPage* page() const { return m_page; }
    void pickRange(ThermalRange range);

    // One history load: two 160-bucket series, the peak and the average since `from`.
    static ThermalHistory queryHistory(HistoryStore& store, Date from, Date to);

private:
    void refresh();
    void loadHistory();

    AppModel& m_model;
    Preferences& m_preferences;
    HistoryQuery m_query;
    ThermalsPage* m_page;
    uint64_t m_generation = 0;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
