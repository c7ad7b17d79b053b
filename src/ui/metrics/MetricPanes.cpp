/*
 * Supplies the metric pages to the main window as factories, one per metric, and builds the
 * panel's connection section, which redraws itself from model and preference signals until it is
 * destroyed.
 */
#include "app/AppModel.h"

#include "ui/metrics/MetricPanes.h"

#include "model/Preferences.h"
#include "ui/kit/MetricStyle.h"
#include "ui/main/MainPanes.h"
#include "ui/metrics/ConnectionCards.h"
#include "ui/metrics/MetricDetailView.h"

#include <memory>

namespace tarnel {

void registerMetricPanes()
{
    // The metric is captured by value because the factory runs after this loop has ended.
    for (Metric metric : { Metric::cpu, Metric::memory, Metric::disk, Metric::network, Metric::gpu, Metric::battery })
        registerMainPane(metricPane(metric), [metric](AppModel& model, Preferences& preferences) {
            return new MetricDetailView(metric, model, preferences);
        });
}

QWidget* makePanelConnection(AppModel& model, Preferences& preferences)
{
    auto section = new PanelConnection;
    // Shared so that the connections outlive this call. Clearing them when the section is
    // destroyed keeps refresh, which holds a plain pointer to it, from running afterwards.
    auto connections = std::make_shared<std::vector<Connection>>();
    auto refresh = [&model, &preferences, section] {
        // Shown before the panel adopts it, a parentless widget would become a window of its
        // own; until then it only stays hidden when it should.
        if (section->parentWidget() || !preferences.measureConnection())
            section->setVisible(preferences.measureConnection());
        if (preferences.measureConnection())
            section->setSnapshot(model.snapshot());
    };
    connections->push_back(model.snapshotChanged().connect(refresh));
    connections->push_back(preferences.changed().connect([refresh](PreferenceKey) { refresh(); }));
    QObject::connect(section, &QObject::destroyed, [connections] { connections->clear(); });
    refresh();
    return section;
}

} // namespace tarnel
