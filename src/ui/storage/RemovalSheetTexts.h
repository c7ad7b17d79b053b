#pragma once

#include "storage/StorageModelTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The words of the removal review sheet, derived from the request and the two
// boxes the user ticks. Kept apart from the widgets so every sentence that tells
// the user what will happen to their files can be checked on its own.
struct RemovalSheetTexts {
    // "Move to Trash", "Delete Permanently", "Delete from Dropbox Everywhere[ Now]", "Delete Everywhere[ Now]".
    static std::string confirmTitle(const StorageRemovalRequest& request, bool permanently);
    // The request's title; one that says the files go to the Trash says what
    // happens instead once they are to be deleted at once.
    static std::string title(const StorageRemovalRequest& request, bool permanently);
    // "3 items · 12 MB".
    static std::string summary(const StorageRemovalRequest& request);
    // What happens to the items: the Trash, the services' trash, or gone for good.
    static std::string explanation(const StorageRemovalRequest& request, bool permanently);
    static bool cloudOnly(const StorageRemovalRequest& request);
    // The cloud card's parts.
    static std::string cloudHeadline(const StorageRemovalRequest& request);
    static std::string cloudMessage(const StorageRemovalRequest& request, bool permanently);
    static std::vector<std::string> cloudBullets(const StorageRemovalRequest& request, bool permanently);
    static std::string cloudAcknowledgement(const StorageRemovalRequest& request);
    static std::string countdownText(int secondsLeft);
    static std::string workingText(bool permanently);
    static std::string runningNotice(const std::string& appName);
    // The row's line under a synced item's name.
    static std::string syncWarning(const StorageItem& item);
    // "Whole folder · 12 items inside · includes hidden files".
    static std::string wholeFolderLine(const StorageItem& item);

    static constexpr const char* FolderNote = "Whole folders include every file and subfolder, including hidden files. "
                                              "Expand a folder to review its contents. Changed folders must be scanned again.";
    static constexpr const char* DeleteImmediately
        = "Delete immediately instead of moving to Trash. Space is freed now; this can't be undone.";
};

} // namespace tarnel
