#pragma once

#include <memory>
#include <optional>
#include <string>

class QMimeData;

namespace tarnel {

// The private type of a dragged storage item: the raw bytes of its absolute path.
inline constexpr const char* StorageItemMimeType = "application/x-tarnel-storage-item";

// The payload of a dragged file or folder: the path under the private type and,
// when the drag may leave the app, its file URL (text/uri-list) too.
std::unique_ptr<QMimeData> storageItemMimeData(const std::string& path, bool exportsFile);

// The path a drop carries (the private type first, else a local file URL), taken
// only when it is absolute and in normal form. It is a request: the location
// rules are asked again before anything is done with it.
std::optional<std::string> storageItemPath(const QMimeData& data);

} // namespace tarnel
