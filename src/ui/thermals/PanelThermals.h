#pragma once

#include "model/SettingChoices.h"
#include "model/Snapshot.h"
#include "sampling/SeriesPoint.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace tarnel {

// The panel's thermal section: processor figure and state, graphics, hottest sensor and fan
// rows, and the three apps making the most heat.
class PanelThermals : public QWidget {
    Q_OBJECT
public:
    explicit PanelThermals(QWidget* parent = nullptr);

    void setSnapshot(const Snapshot& snapshot, bool hasData);
    void setUnit(TemperatureUnit unit);
    void setLiveTemperatures(std::vector<SeriesPoint> points);
    QStringList texts() const;

signals:
    // The user picked an app: show it on the Thermals pane of the main window.
    void showApp(const QString& appID);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    Snapshot m_snapshot;
    bool m_hasData = false;
    TemperatureUnit m_unit = TemperatureUnit::celsius;
    std::vector<SeriesPoint> m_live;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
};

} // namespace tarnel
