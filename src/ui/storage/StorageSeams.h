#pragma once

#include "storage/StorageModelTypes.h"

#include <functional>
#include <string>

class QDialog;
class QWidget;

// What other storage views hand to the explorer frame and its screens: the
// Applications screen, the removal review sheet and the preview of one file.
// Each is registered once at start-up; until one is, a plain stand-in serves.
namespace tarnel {

class StorageModel;

// The Applications section's screen, built anew each time the section is entered.
using ApplicationsScreenFactory = std::function<QWidget*(StorageModel& storage, QWidget* parent)>;
void setApplicationsScreenFactory(ApplicationsScreenFactory factory);
QWidget* makeApplicationsScreen(StorageModel& storage, QWidget* parent);

// The review sheet of a pending removal request. The frame opens it window-modal and
// withdraws the request (sets it to none) when the sheet finishes, however it ends.
using RemovalSheetFactory =
    std::function<QDialog*(StorageModel& storage, const StorageRemovalRequest& request, QWidget* parent)>;
void setRemovalSheetFactory(RemovalSheetFactory factory);
QDialog* makeRemovalSheet(StorageModel& storage, const StorageRemovalRequest& request, QWidget* parent);

// The removal history (exclusions false) or the ignored items (true), opened from
// the screens' "More" menu.
using HistorySheetFactory = std::function<QDialog*(StorageModel& storage, bool exclusions, QWidget* parent)>;
void setHistorySheetFactory(HistorySheetFactory factory);
QDialog* makeHistorySheet(StorageModel& storage, bool exclusions, QWidget* parent);

// Previews one file or folder (the rows' eye button and "Preview").
using StoragePreviewHandler = std::function<void(const std::string& path, QWidget* from)>;
void setStoragePreviewHandler(StoragePreviewHandler handler);
void previewStoragePath(const std::string& path, QWidget* from);

// The file manager shows the path selected.
void revealStoragePath(const std::string& path);

} // namespace tarnel
