#include "ui/main/MainExtras.h"

#include "ui/main/ContainersView.h"
#include "ui/main/DeviceCards.h"
#include "ui/main/MainPanes.h"
#include "ui/main/SoundViews.h"
#include "ui/panel/PanelPages.h"

namespace tarnel {

void registerMainExtraViews()
{
    registerMainPane(Pane::sound, [](AppModel& model, Preferences&) { return new SoundView(model, false); });
    registerMainPane(Pane::containers, [](AppModel& model, Preferences&) { return new ContainersView(model, false); });
    // Page cards add up with every registration: only once.
    static bool cardsRegistered = false;
    if (cardsRegistered)
        return;
    cardsRegistered = true;
    // Sleep blockers first; the devices card follows, shown only while devices report a battery.
    registerMetricPageCard(Metric::battery, [](AppModel& model, Preferences&) { return new SleepBlockersCard(model); });
    registerMetricPageCard(Metric::battery, [](AppModel& model, Preferences&) { return new DevicesCard(model); });
}

void registerPanelExtraPages()
{
    registerPanelPage(Pane::containers, [](AppModel& model, Preferences&) { return new ContainersView(model, true); });
    registerPanelPage(Pane::sound, [](AppModel& model, Preferences&) { return new SoundView(model, true); });
}

} // namespace tarnel
