#pragma once

#include "model/SensorGroup.h"
#include "model/SettingChoices.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace tarnel {

class ThermalHeatStrip;

// One sensor group: its average, the spread of its readings and a heat strip to hover.
class ThermalGroupCard : public QWidget {
    Q_OBJECT
public:
    ThermalGroupCard(SensorGroup group, TemperatureUnit unit, QWidget* parent = nullptr);
    void setGroup(SensorGroup group);
    const SensorGroup& group() const { return m_group; }
    ThermalHeatStrip* strip() const { return m_strip; }
    QString subtitleText() const;

    // "Idle", or the mean of the active readings.
    static std::string figureText(const SensorGroup& group, TemperatureUnit unit);
    static std::string subtitle(const SensorGroup& group, std::optional<int> hovered, TemperatureUnit unit);
    static std::string accessibleText(const SensorGroup& group, TemperatureUnit unit);

private:
    void refresh();

    SensorGroup m_group;
    TemperatureUnit m_unit;
    QLabel* m_title;
    QLabel* m_figure;
    QLabel* m_subtitle;
    ThermalHeatStrip* m_strip;
};

} // namespace tarnel
