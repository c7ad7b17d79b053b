#pragma once

#include "model/Snapshot.h"
#include "model/SettingChoices.h"
#include "sampling/SeriesPoint.h"
#include "ui/thermals/ThermalRange.h"

#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace tarnel {

// The Thermals page: throttle banner, processor hero (or the unsupported card), sensor group
// cards, fans and the apps making heat. It takes its data through setters; a controller feeds it.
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

signals:
    void rangePicked(tarnel::ThermalRange range);
    void inspectApp(const QString& appID);
    void quitApp(const QString& appID);
    void showAllAppsByPower();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* makeBanner() const;
    QWidget* makeUnsupported() const;
    QWidget* makeHero();
    QWidget* makeFans() const;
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
};

} // namespace tarnel
