#pragma once

#include "model/Snapshot.h"
#include "model/SettingChoices.h"
#include "sampling/SeriesPoint.h"
#include "ui/thermals/ThermalRange.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tarnel {

// The Thermals page: throttle banner, processor hero (or the unsupported card), sensor group
// cards, fans and the apps making heat. It takes its data through setters; a controller feeds it.
// A new snapshot updates the widgets in place; they are built again only when what the page
// holds changes (a banner, a sensor group, a fan, a heat-source row comes or goes).
class ThermalsPage : public QWidget {
    Q_OBJECT
public:
    explicit ThermalsPage(QWidget* parent = nullptr);

    void setSnapshot(const Snapshot& snapshot, bool hasData);
    void setUnit(TemperatureUnit unit);
    // Processor use per core rather than as a share of the machine.
    void setPerCore(bool perCore);
    void setLiveSeries(std::vector<SeriesPoint> cpu, std::vector<SeriesPoint> gpu, std::vector<SeriesPoint> fan);
    void setRange(ThermalRange range);
    void setHistory(std::optional<ThermalHistory> history, bool loading);

    ThermalRange range() const { return m_range; }
    const std::optional<ThermalHistory>& history() const { return m_history; }
    bool loading() const { return m_loading; }
    // Every text the page shows, for tests and the accessibility tree.
    QStringList texts() const;
    // How many times the widgets were built; for tests.
    int builds() const { return m_builds; }

signals:
    void rangePicked(tarnel::ThermalRange range);
    void inspectApp(const QString& appID);
    void quitApp(const QString& appID);
    void showAllAppsByPower();

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the widgets read, worked out once per change.
    struct Derived {
        std::vector<SeriesPoint> cpuSeries;
        std::vector<SeriesPoint> gpuSeries;
        std::optional<double> peak;
        std::optional<double> average;
        bool gpuShown = false;
        std::vector<AppUsage> heat;
        std::optional<double> whole;
    };
    void refresh();
    void rebuild();
    Derived derive() const;
    std::string shape(const Derived& derived) const;
    QWidget* makeBanner() const;
    QWidget* makeUnsupported() const;
    QWidget* makeHero();
    QWidget* makeFans();
    QWidget* makeHeatSources();

    Snapshot m_snapshot;
    bool m_hasData = false;
    TemperatureUnit m_unit = TemperatureUnit::celsius;
    bool m_perCore = false;
    std::vector<SeriesPoint> m_liveCpu;
    std::vector<SeriesPoint> m_liveGpu;
    std::vector<SeriesPoint> m_liveFan;
    ThermalRange m_range = ThermalRange::live;
    std::optional<ThermalHistory> m_history;
    bool m_loading = false;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    Derived m_derived;
    std::string m_shape;
    // Each sets a built widget from the state above.
    std::vector<std::function<void()>> m_updaters;
    std::vector<std::string> m_heatIDs; // the app of each heat-source row, in order
    int m_builds = 0;
};

} // namespace tarnel
