/*
 * Registers the review views and then a factory for the Disk pane, which hands DiskView two
 * further factories for its activity and space lens screens.
 */
#include "app/AppModel.h"

#include "ui/storage/StorageExplorerPane.h"

#include "model/Preferences.h"
#include "ui/lens/LensDiskPane.h"
#include "ui/lens/SpaceLensView.h"
#include "ui/main/MainPanes.h"
#include "ui/metrics/MetricDetailView.h"
#include "ui/storage/DiskView.h"
#include "ui/storage/StorageReviewViews.h"

namespace tarnel {

void registerStorageExplorerPane()
{
    registerStorageReviewViews();
    registerMainPane(Pane::disk, [](AppModel& model, Preferences& preferences) {
        DiskView::Screens screens;
        // The model and preferences are captured by reference, so both must outlive the DiskView
        // that keeps these factories.
        screens.activity = [&model, &preferences](QWidget* parent) {
            return new MetricDetailView(Metric::disk, model, preferences, parent);
        };
        screens.spaceLens = [&model](QWidget* parent) { return makeSpaceLensView(model, parent); };
        return new DiskView(model.storage(), std::move(screens));
    });
}

} // namespace tarnel
