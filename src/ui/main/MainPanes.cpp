/*
 * Keeps the factories from which the main window's parts are built: panes by kind, cards by
 * metric, one app inspector and one metric app list. Views register a factory at start-up and the
 * window code asks for widgets later, so this code needs to know few concrete views. Registration
 * has to come before the matching lookup.
 */
#include "ui/main/MainPanes.h"

#include "app/PaneOffer.h"
#include "ui/apps/AppListViews.h"
#include "ui/main/MainExtras.h"
#include "ui/main/OverviewView.h"
#include "ui/metrics/MetricPanes.h"
#include "ui/projects/ProjectsView.h"
#include "ui/thermals/ThermalViews.h"

#include <map>

namespace tarnel {

namespace {

std::map<Pane, MainPaneFactory>& factories()
{
    // Built at the first call, so a registration works however early it runs.
    static std::map<Pane, MainPaneFactory> map;
    return map;
}

} // namespace

void registerMainPane(Pane pane, MainPaneFactory factory)
{
    // A second registration for the same pane replaces the first.
    factories()[pane] = std::move(factory);
}

bool hasMainPane(Pane pane)
{
    return factories().contains(pane);
}

QWidget* makeMainPane(Pane pane, AppModel& model, Preferences& preferences)
{
    const auto it = factories().find(pane);
    // Nothing is cached: each call runs the factory again. A pane without one gives null, which
    // callers must expect.
    return it == factories().end() ? nullptr : it->second(model, preferences);
}

std::vector<Pane> shownMainPanes(bool dockerInstalled)
{
    std::vector<Pane> panes;
    // Keeps the order of offeredPanes and drops panes that have no factory yet.
    for (Pane pane : offeredPanes(dockerInstalled))
        if (hasMainPane(pane))
            panes.push_back(pane);
    return panes;
}

static AppInspectorFactory& inspector()
{
    static AppInspectorFactory factory;
    return factory;
}

void registerAppInspector(AppInspectorFactory factory)
{
    inspector() = std::move(factory);
}

const AppInspectorFactory& appInspectorFactory()
{
    // Before any registration this refers to a default-constructed factory.
    return inspector();
}

static MetricAppListFactory& metricAppList()
{
    static MetricAppListFactory factory;
    return factory;
}

void registerMetricAppList(MetricAppListFactory factory)
{
    metricAppList() = std::move(factory);
}

const MetricAppListFactory& metricAppListFactory()
{
    return metricAppList();
}

static std::multimap<Metric, MetricPageCardFactory>& metricPageCards()
{
    // A multimap, since one metric's page can hold several cards.
    static std::multimap<Metric, MetricPageCardFactory> map;
    return map;
}

void registerMetricPageCard(Metric metric, MetricPageCardFactory factory)
{
    // Adds and never replaces, so registering a card twice shows it twice.
    metricPageCards().emplace(metric, std::move(factory));
}

std::vector<QWidget*> makeMetricPageCards(Metric metric, AppModel& model, Preferences& preferences)
{
    std::vector<QWidget*> cards;
    // Equal keys keep their insertion order, so cards appear in the order they were registered.
    const auto [first, last] = metricPageCards().equal_range(metric);
    // A factory may return null to leave its card out.
    for (auto it = first; it != last; ++it)
        if (QWidget* card = it->second(model, preferences))
            cards.push_back(card);
    return cards;
}

void registerBuiltInPanes()
{
    registerMainPane(Pane::overview, [](AppModel& model, Preferences& preferences) {
        return new OverviewView(model, preferences);
    });
    registerMetricPanes();
    registerMainPane(Pane::thermals, makeThermalsPane);
    registerAppListViews();
    registerMainPane(Pane::projects, [](AppModel& model, Preferences& preferences) {
        return new ProjectsView(model, preferences);
    });
    registerMainExtraViews();
}

} // namespace tarnel
