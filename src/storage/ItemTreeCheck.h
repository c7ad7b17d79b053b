#pragma once

#include "storage/StorageStamp.h"

#include <functional>
#include <map>
#include <string>

namespace tarnel {

// Proves that the tree below the folder root is still exactly the recorded one:
// every entry stamped relative to its held folder descriptor (links never
// followed) has a recorded stamp equal to its own, each folder opened is the one
// stamped, and no recorded entry is missing. Stops at the first difference or
// at an entry that cannot be read (both false). Large trees are checked by a
// few threads at once, each taking whole folders. cancelled is asked only on the
// calling thread; *stopped is set when it said yes.
bool itemTreeMatches(const std::string& root, const StorageStamp& rootStamp,
    const std::map<std::string, StorageStamp>& recorded, const std::function<bool()>& cancelled, bool* stopped,
    int* rootError);

// The number of threads a check of that many recorded entries uses.
int itemTreeCheckThreads(size_t entries);

} // namespace tarnel
