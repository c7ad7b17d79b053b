#pragma once

#include "model/Date.h"
#include "storage/StorageItem.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// The texts the storage screens share: sizes, the scan line, the issue label
// and the selection summary.
namespace tarnel {

// Bytes in steps of 1000, number and unit joined by a blank ("1.25 GB").
std::string storageSizeText(uint64_t bytes);

// The size of a list of items, nested items counted once; "≥ " before it when
// an item was not read in full, "Unavailable" when such a list measured nothing.
std::string storageItemsSizeText(const std::vector<StorageItem>& items);

// "Scanned Just now", "Scanned 3 min ago", "Scanned 2 days ago".
std::string storageScannedLine(Date date, Date now);

// "Partial results · 1 item couldn't be fully scanned".
std::string storageIssuesLabel(size_t count);

// "3 selected · 1.25 GB": every item as listed, without looking for nesting.
std::string storageSelectionSummary(const std::vector<StorageItem>& items);

// A raw path or name as a widget shows it: invalid bytes, control characters
// (a line break among them) and bidirectional controls as replacement
// characters, so a name never shows as another one. The bytes themselves stay
// in the item; this is for display only.
QString storageShownPath(const std::string& raw);

// The last part of a path ("/" for "/").
std::string storageFileName(const std::string& path);
// The folder holding a path ("/" for an item directly in "/").
std::string storageFolderName(const std::string& path);

// The path lies at or inside the folder, on normal forms.
bool storagePathCovers(const std::string& folder, const std::string& path);

} // namespace tarnel
