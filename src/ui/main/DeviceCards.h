#pragma once

#include "model/AppUsage.h"
#include "model/BluetoothBattery.h"
#include "model/Snapshot.h"
#include "ui/kit/DynamicColor.h"
#include "ui/main/RoundedPlate.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class KitLabel;

// The symbol of a Bluetooth accessory from its kind and name ("Headphones", "Magic Mouse").
std::string deviceSymbol(const std::string& name, const std::string& kind);
// "Battery", "Left", "Right", or the label as it stands.
QString deviceLevelName(const std::string& label);
// Hot at 10 % or less, the disk colour up to 20 %, the battery colour above.
const DynamicColor& deviceLevelColor(int64_t percent);

// One accessory: its badge, its name and one gauge per battery it reports.
class DeviceRow : public RoundedPlate {
    Q_OBJECT

public:
    explicit DeviceRow(BluetoothBattery device, QWidget* parent = nullptr);
    const BluetoothBattery& device() const { return m_device; }
    std::vector<QString> levelTexts() const;

private:
    BluetoothBattery m_device;
};

// The battery levels of the connected Bluetooth accessories.
class DevicesCard : public QWidget {
    Q_OBJECT

public:
    explicit DevicesCard(AppModel& model, QWidget* parent = nullptr);
    ~DevicesCard() override;
    void refresh();
    std::vector<DeviceRow*> rows() const { return m_rows; }
    bool showsEmptyText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    AppModel& m_model;
    QGridLayout* m_grid;
    KitLabel* m_empty;
    std::vector<DeviceRow*> m_rows;
    std::vector<BluetoothBattery> m_shown;
    bool m_filled = false;
    int m_columns = 0;
    std::vector<std::shared_ptr<void>> m_connections;
};

// What one sleep blocker's row shows.
struct SleepBlockerRowTexts {
    std::optional<AppIdentity> owner; // the first app with a process of that pid
    QString title;                    // the app's name, else "Process <pid>"
    QString reason;
    QString kind;
    std::optional<QString> held;      // absent without a start
};
SleepBlockerRowTexts sleepBlockerRowTexts(const SleepBlocker& blocker, const Snapshot& snapshot);

// What keeps the computer awake: one row per blocker, the owning app's name opening it in the
// inspector.
class SleepBlockersCard : public QWidget {
    Q_OBJECT

public:
    explicit SleepBlockersCard(AppModel& model, QWidget* parent = nullptr);
    ~SleepBlockersCard() override;
    void refresh();
    std::vector<SleepBlockerRowTexts> shownRows() const { return m_shownRows; }
    bool showsEmptyText() const;

private:
    AppModel& m_model;
    QVBoxLayout* m_rows;
    KitLabel* m_empty;
    std::vector<SleepBlockerRowTexts> m_shownRows;
    std::vector<std::shared_ptr<void>> m_connections;
};

} // namespace tarnel
