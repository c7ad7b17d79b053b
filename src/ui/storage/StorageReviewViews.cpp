/*
 * Plugs the full Applications screen, removal sheet, history sheet and preview into the storage
 * seams, so views made after this call get them instead of the plain fallbacks.
 */
#include "ui/storage/StorageReviewViews.h"

#include "ui/storage/ApplicationsStorageView.h"
#include "ui/storage/StorageHistorySheet.h"
#include "ui/storage/StorageQuickLook.h"
#include "ui/storage/StorageRemovalSheet.h"
#include "ui/storage/StorageSeams.h"

namespace tarnel {

void registerStorageReviewViews()
{
    setApplicationsScreenFactory(
        [](StorageModel& storage, QWidget* parent) { return new ApplicationsStorageView(storage, parent); });
    // The empty third argument is the sheet's completed callback, which this route does not use
    // but must fill to reach the parent.
    setRemovalSheetFactory([](StorageModel& storage, const StorageRemovalRequest& request, QWidget* parent) {
        return new StorageRemovalSheet(request, storage, {}, parent);
    });
    setHistorySheetFactory(
        [](StorageModel& storage, bool exclusions, QWidget* parent) { return new StorageHistorySheet(storage, exclusions, parent); });
    setStoragePreviewHandler([](const std::string& path, QWidget* from) { StorageQuickLook::show(path, from); });
}

} // namespace tarnel
