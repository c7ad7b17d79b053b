/*
 * Hands over two widget factories; each lambda captures nothing and builds a new widget on every
 * call, from the model, the preferences and the metric or app ID it is passed.
 */
#include "app/AppModel.h"
#include "ui/apps/AppListViews.h"

#include "ui/apps/AppInspector.h"
#include "ui/apps/AppListCard.h"
#include "ui/main/MainPanes.h"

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

} // namespace tarnel
