#pragma once

#include "base/Signal.h"
#include "model/AppUsage.h"
#include "model/Date.h"
#include "model/HistoryRange.h"
#include "model/Metric.h"
#include "sampling/SeriesPoint.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tarnel {

class AppBreakdownCard;
class AppIconView;
class AreaChart;
class Chip;
class FigureTile;
class InspectorButton;
class InspectorProcessRow;
class LabeledFigure;
class Preferences;
class PullDownButton;
class SegmentedPicker;
class SymbolButton;
class LineText;
class AppModel;

// One app in depth, beside the main window's content: who it is, its figures now, its history
// over a chosen range, its processes and ports, where it came from, its actions (files, copy,
// logs, CSV, quit), an alert switch and an idle watch. It serves one app: the main window makes a
// new one for another app, so no state or late answer of one app ever shows on another's page.
class AppInspector : public QWidget {
    Q_OBJECT
public:
    // The stored history of one app and metric, read off the main thread.
    using HistoryQuery = std::function<std::vector<SeriesPoint>(const std::string& appID, Metric metric, Date from, Date to)>;
    // Where the file of an export goes; none when the user cancels. Tests answer it themselves.
    using SaveTarget = std::function<std::optional<QString>(const QString& suggestedName)>;

    AppInspector(AppModel& model, Preferences& preferences, std::string appID, bool embedded, QWidget* parent = nullptr);
    ~AppInspector() override;

    void setHistoryQuery(HistoryQuery query) { m_query = std::move(query); }
    void setSaveTarget(SaveTarget target) { m_saveTarget = std::move(target); }

    // The app as the sample holds it, else as last seen; whether the sample holds it.
    std::optional<AppUsage> app() const;
    bool isRunning() const;
    enum class State { running, quitRemembered, quitNeverSeen };
    State state() const;

    Metric metric() const { return m_metric; }
    HistoryRange range() const { return m_range; }
    void setMetric(Metric metric);
    void setRange(HistoryRange range);
    const std::vector<SeriesPoint>& history() const { return m_history; }
    bool loading() const { return m_loading; }
    const std::optional<std::string>& signer() const { return m_signer; }
    const std::optional<std::string>& version() const { return m_version; }

    // Actions.
    void close();
    void exportCSV();
    void copySummary();
    void toggleWatch();
    void setAlerts(bool on);

    // What the page shows (tests, the gallery).
    QString factsText() const;
    QString chartNoteText() const;
    QStringList statisticsTexts() const;
    QStringList actionTitles(bool compact) const;
    QString copyHelpText() const;
    std::vector<struct PullDownItem> copyItems() const;
    QString watchTitle() const;
    QString watchSentence() const;
    bool watchEnabled() const;
    bool alertsOn() const;
    QStringList identityLines() const;
    QString processesTitle() const;
    QString moreProcessesText() const;
    std::vector<InspectorProcessRow*> processRows() const { return m_processRows; }
    std::vector<FigureTile*> tiles() const { return m_tiles; }
    AreaChart* chart() const { return m_chart; }
    PullDownButton* copyButton() const;
    bool showsNotRunningChip() const;
    bool showsQuitPage() const;

    // Reads the sample again (the model's snapshot signal calls it).
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void buildActions(QWidget* row, bool compact);
    void loadHistory();
    void loadFacts();
    void updateHeader(const AppUsage& app, bool running);
    void updateFigures(const AppUsage& app, bool running);
    void updateHistory();
    void updateProcesses(const AppUsage& app);
    void updateBreakdown(const AppUsage& app);
    void updateWatch(const AppUsage& app, bool running);
    void updateIdentity(const AppUsage& app);
    void chooseActionsForm();
    void copyWithToast(const QString& text, const std::string& toast);

    AppModel& m_model;
    Preferences& m_preferences;
    std::string m_appID;
    bool m_embedded;
    Metric m_metric = Metric::cpu;
    HistoryRange m_range = HistoryRange::live;
    std::vector<SeriesPoint> m_history;
    bool m_loading = false;
    std::optional<AppUsage> m_lastSeen;
    std::optional<std::string> m_signer;
    std::optional<std::string> m_version;
    bool m_factsAsked = false;
    uint64_t m_generation = 0;
    HistoryQuery m_query;
    SaveTarget m_saveTarget;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<Connection> m_connections;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_quitPage = nullptr;
    QWidget* m_page = nullptr;
    AppIconView* m_icon = nullptr;
    LineText* m_name = nullptr;
    Chip* m_notRunning = nullptr;
    LineText* m_facts = nullptr;
    QStackedWidget* m_actions = nullptr;
    QWidget* m_wideActions = nullptr;
    QWidget* m_compactActions = nullptr;
    QLabel* m_explanation = nullptr;
    std::vector<FigureTile*> m_tiles;
    LineText* m_historyTitle = nullptr;
    SegmentedPicker* m_rangePicker = nullptr;
    AreaChart* m_chart = nullptr;
    LineText* m_chartNote = nullptr;
    QWidget* m_statistics = nullptr;
    std::vector<LabeledFigure*> m_statisticFigures;
    QWidget* m_breakdownHolder = nullptr;
    AppBreakdownCard* m_breakdown = nullptr;
    QWidget* m_processesCard = nullptr;
    QVBoxLayout* m_processesLayout = nullptr;
    QWidget* m_processesHeader = nullptr;
    std::vector<InspectorProcessRow*> m_processRows;
    LineText* m_moreProcesses = nullptr;
    QCheckBox* m_alerts = nullptr;
    LineText* m_alertTitle = nullptr;
    QPushButton* m_watchButton = nullptr;
    QLabel* m_watchSentence = nullptr;
    QWidget* m_identity = nullptr;
    QLabel* m_signerLine = nullptr;
    SymbolButton* m_signerShield = nullptr;
    QLabel* m_pathLine = nullptr;
    QLabel* m_bundleLine = nullptr;
    std::string m_actionsKey; // what the action rows were built for
};

} // namespace tarnel
