#pragma once

#include "model/Metric.h"
#include "model/Pane.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace tarnel {

class AppModel;
class Preferences;

// The panes the main window can show. Each pane's view registers itself here
// once; the pane bar and the View menu offer exactly the registered panes.
//
//     registerMainPane(Pane::thermals, [](AppModel& model, Preferences& preferences) {
//         return new ThermalsView(model, preferences);
//     });
//
// A factory makes a fresh view each time its pane is selected.
using MainPaneFactory = std::function<QWidget*(AppModel& model, Preferences& preferences)>;
void registerMainPane(Pane pane, MainPaneFactory factory);
bool hasMainPane(Pane pane);
QWidget* makeMainPane(Pane pane, AppModel& model, Preferences& preferences);
// The registered panes in pane-bar order, containers only while Docker is installed.
std::vector<Pane> shownMainPanes(bool dockerInstalled);

// The app inspector beside the content while an app is inspected; none until
// its view registers.
using AppInspectorFactory = std::function<QWidget*(AppModel& model, Preferences& preferences, const std::string& appID)>;
void registerAppInspector(AppInspectorFactory factory);
const AppInspectorFactory& appInspectorFactory();

// The app list a metric's detail page shows in its live range, ranked by that
// metric; none until the app list registers.
using MetricAppListFactory = std::function<QWidget*(AppModel& model, Preferences& preferences, Metric metric)>;
void registerMetricAppList(MetricAppListFactory factory);
const MetricAppListFactory& metricAppListFactory();

// Cards other views add to a metric's detail page after its own statistics,
// in registration order (the battery page's devices and sleep blockers, say).
using MetricPageCardFactory = std::function<QWidget*(AppModel& model, Preferences& preferences)>;
void registerMetricPageCard(Metric metric, MetricPageCardFactory factory);
std::vector<QWidget*> makeMetricPageCards(Metric metric, AppModel& model, Preferences& preferences);

// Registers the panes whose views are built in: called once by the program
// before the window is made. A new pane's view adds its registration here.
void registerBuiltInPanes();

} // namespace tarnel
