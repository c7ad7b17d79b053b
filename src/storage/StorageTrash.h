#pragma once

#include "storage/StorageStamp.h"

#include <string>

// The freedesktop Trash and permanent deletion. Both work relative to held
// folder descriptors and never follow a link at the item itself.
namespace tarnel {

struct TrashPlaces {
    std::string dataHome; // $XDG_DATA_HOME (or ~/.local/share); the home Trash is dataHome/Trash
    unsigned uid = 0;
    // This user's places from the environment.
    static TrashPlaces current();
};

// Moves path into the Trash of its own file system and returns where it went
// (…/files/NAME). The home Trash serves items on the home's device; elsewhere
// the file system's $topdir/.Trash/$uid (when .Trash is a sticky folder, not a
// link) or $topdir/.Trash-$uid. The .trashinfo is created exclusively before the
// item is renamed into files/, so a restore always finds its record. Nothing is
// ever copied across devices: an item that cannot be trashed on its own file
// system fails with StorageError and stays where it is.
//
// root is the place the item was chosen in: the item is reached from it one
// component at a time without following a link, so an ancestor swapped for a
// link on the way never sends the removal elsewhere. A path holding "..", "."
// or an empty component, one outside root, and an item with a disk mounted at
// or inside it are refused before anything is touched.
std::string trashItem(
    const std::string& path, const std::string& root, const TrashPlaces& places = TrashPlaces::current());
// The same for an item that was checked with this stamp: an entry of another
// device or inode at the path now is refused as changed, untouched.
std::string trashItem(const std::string& path, const std::string& root, const StorageStamp& measured,
    const TrashPlaces& places = TrashPlaces::current());

// Removes path for ever: reached from root as trashItem does, a folder's
// entries are removed relative to its held descriptor, links are removed, never
// followed, and no mount is entered. Throws StorageError on the first entry
// that can't go.
void deleteItem(const std::string& path, const std::string& root);
void deleteItem(const std::string& path, const std::string& root, const StorageStamp& measured);

// Percent-encodes a path for the Path= key (RFC 2396 escaping, "/" kept).
std::string trashInfoPathText(const std::string& path);

} // namespace tarnel
