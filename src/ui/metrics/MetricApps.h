#pragma once

#include "model/AppIdentity.h"
#include "model/AppUsage.h"
#include "model/HistoryRange.h"
#include "model/Metric.h"
#include "sampling/HistoryStore.h"
#include "ui/kit/Card.h"

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class Preferences;
class RangePicker;
class ToneLabel;
struct Snapshot;

// The app a "Top App" card names.
struct TopAppLabel {
    std::string id;
    std::string name;
    std::optional<std::string> bundlePath;
    AppIdentity::Kind kind = AppIdentity::Kind::tool;
    std::string valueText;

    friend bool operator==(const TopAppLabel&, const TopAppLabel&) = default;
};

// Right now: the busiest app that is not the system group, by the live figure. Over a range: the
// first app of the range's list. None without one.
std::optional<TopAppLabel> topAppLabel(Metric metric, HistoryRange range, const std::vector<AppUsage>& steadyApps,
    const std::optional<HistoryStore::AppTotal>& historyTop, const Snapshot& snapshot, const Preferences& preferences);

// "CPU", "Memory", "Read + Write", "Down + Up", "GPU", "Power": what the apps over a range are
// ranked by.
QString metricMeasure(Metric metric);

// The last card of a page's statistics: the app behind the figure; a click opens it in the inspector.
class TopAppCard : public Card {
    Q_OBJECT
public:
    explicit TopAppCard(Metric metric, QWidget* parent = nullptr);
    void setLabel(HistoryRange range, std::optional<TopAppLabel> label);
    const std::optional<TopAppLabel>& label() const { return m_label; }
    QString titleText() const;

signals:
    void reveal(const QString& appID);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Metric m_metric;
    HistoryRange m_range = HistoryRange::live;
    std::optional<TopAppLabel> m_label;
    ToneLabel* m_title;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout;
};

// The apps that used a metric the most over a history range, each with its figure and a bar
// relative to the largest; a range picker in the header.
class HistoryAppsCard : public Card {
    Q_OBJECT
public:
    HistoryAppsCard(Metric metric, const Preferences& preferences, QWidget* parent = nullptr);
    // `logicalCores` scales the processor figures; `inspecting` stacks the header while the
    // inspector is open.
    void setData(HistoryRange range, std::vector<HistoryStore::AppTotal> apps, bool loading, int64_t logicalCores,
        bool inspecting);
    RangePicker* picker() const { return m_picker; }
    // The bar fraction of each app: its value over the list's largest (never below 0.000001).
    static std::vector<double> barFractions(const std::vector<HistoryStore::AppTotal>& apps);
    bool headerStacked() const { return m_stacked; }

signals:
    void rangePicked(tarnel::HistoryRange range);

private:
    void rebuildHeader(bool stacked);

    Metric m_metric;
    const Preferences& m_preferences;
    QVBoxLayout* m_layout;
    QWidget* m_header = nullptr;
    RangePicker* m_picker = nullptr;
    ToneLabel* m_usedMost = nullptr;
    QWidget* m_body = nullptr;
    HistoryRange m_range = HistoryRange::hour1;
    bool m_stacked = false;
};

} // namespace tarnel
