#include "app/AppModel.h" // first: its signals use a word Qt reserves
#include "ui/apps/AppListViews.h"

#include "ui/apps/AppInspector.h"
#include "ui/apps/AppListCard.h"
#include "ui/main/MainPanes.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

void registerAppListViews()
{
    registerMetricAppList([](AppModel& model, Preferences& preferences, Metric metric) -> QWidget* {
        return new AppListCard(model, preferences, metric);
    });
    registerAppInspector([](AppModel& model, Preferences& preferences, const std::string& appID) -> QWidget* {
        return new AppInspector(model, preferences, appID, true);
    });
}

void registerInterimMetricPanes()
{
    const std::pair<Pane, Metric> panes[] = { { Pane::cpu, Metric::cpu }, { Pane::memory, Metric::memory },
        { Pane::disk, Metric::disk }, { Pane::network, Metric::network }, { Pane::gpu, Metric::gpu } };
    for (const auto& [pane, metric] : panes) {
        registerMainPane(pane, [metric](AppModel& model, Preferences& preferences) -> QWidget* {
            const auto& factory = metricAppListFactory();
            if (!factory)
                return nullptr;
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto* page = new QWidget;
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(16, 16, 16, 16);
            layout->addWidget(factory(model, preferences, metric));
            layout->addStretch(1);
            scroll->setWidget(page);
            return scroll;
        });
    }
}

} // namespace tarnel
