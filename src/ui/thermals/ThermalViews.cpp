/*
 * Creates the thermal and battery widgets and connects them to the central model. The two panel
 * sections go through feed(), which runs a refresh closure at once and again on each relevant
 * change; the closure reads the current values from the model instead of receiving them. The main
 * window's pane gets the model and the preferences directly.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "sampling/BatteryHistory.h"

#include "ui/thermals/ThermalViews.h"

#include "ui/battery/PanelBatterySection.h"
#include "ui/thermals/PanelThermals.h"
#include "ui/thermals/ThermalsView.h"

#include <QVBoxLayout>

#include <memory>

namespace tarnel {

namespace {

// Calls `refresh` now and whenever the sample, the settings or the usual battery use change,
// for as long as `view` lives.
void feed(AppModel& model, Preferences& preferences, QWidget* view, std::function<void()> refresh)
{
    // Shared ownership lets the closure below hold the connections without a member in the view.
    // Clearing them when the view is destroyed matters because the refresh closures capture the
    // view as a raw pointer.
    auto connections = std::make_shared<std::vector<Connection>>();
    connections->push_back(model.snapshotChanged().connect(refresh));
    connections->push_back(model.hasDataChanged().connect(refresh));
    // Any preference triggers a refresh; the key is ignored.
    connections->push_back(preferences.changed().connect([refresh](PreferenceKey) { refresh(); }));
    connections->push_back(BatteryHistory::shared().usualChanged.connect(refresh));
    connections->push_back(BatteryHistory::shared().recentLevelsChanged.connect(refresh));
    QObject::connect(view, &QObject::destroyed, [connections] { connections->clear(); });
    refresh();
}

std::vector<double> valuesOf(const std::vector<SeriesPoint>& points, std::size_t newest)
{
    std::vector<double> values;
    // Starts at the newest entries: 100 points with a limit of 40 start at index 60. The
    // comparison guards the unsigned subtraction, which would wrap around for a shorter series.
    for (std::size_t i = points.size() > newest ? points.size() - newest : 0; i < points.size(); ++i)
        values.push_back(points[i].value);
    return values;
}

BatteryOutlook outlookOf(AppModel& model)
{
    auto& history = BatteryHistory::shared();
    // Refreshes the history before its usual use is read for the outlook.
    history.refresh();
    return BatteryOutlook::make(model.snapshot(), model.series(LiveKey::power), history.usual());
}

} // namespace

QWidget* makeThermalsPane(AppModel& model, Preferences& preferences)
{
    return new ThermalsView(model, preferences);
}

QWidget* makePanelThermals(AppModel& model, Preferences& preferences)
{
    auto section = new PanelThermals;
    QObject::connect(section, &PanelThermals::showApp, section, [&model](const QString& id) {
        model.setPanelVisible(false);
        model.setSelectedTab(Pane::thermals);
        model.setInspectedAppID(id.toStdString());
    });
    feed(model, preferences, section, [&model, &preferences, section] {
        section->setUnit(preferences.temperatureUnit());
        section->setLiveTemperatures(model.series(LiveKey::temperature));
        section->setSnapshot(model.snapshot(), model.hasData());
    });
    return section;
}

QWidget* makePanelBattery(AppModel& model, Preferences& preferences)
{
    auto section = new PanelBatterySection;
    feed(model, preferences, section, [&model, section] {
        const auto& recent = BatteryHistory::shared().recentLevels();
        std::vector<double> levels;
        // Two recorded levels are the least that make a line. The current charge is appended so
        // that the line ends at the present; otherwise the 40 newest live samples stand in.
        if (recent.size() >= 2) {
            levels = recent;
            levels.push_back(model.snapshot().battery.percent);
        } else {
            levels = valuesOf(model.series(LiveKey::battery), 40);
        }
        section->setData(outlookOf(model), model.snapshot().bluetooth, std::move(levels));
    });
    return section;
}

} // namespace tarnel
