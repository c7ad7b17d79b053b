/*
 * Keeps service names in a growing process-wide vector where a name's position is its one-byte
 * index; entries are appended and never removed, so an index once handed out keeps its meaning.
 */
#include "storage/SyncServiceTable.h"

#include <vector>

namespace tarnel {
namespace {

std::vector<std::string>& names()
{
    static std::vector<std::string> table { std::string() };
    return table;
}

} // namespace

std::mutex& syncServiceLock()
{
    static std::mutex lock;
    return lock;
}

uint8_t syncServiceIndex(const std::string& name)
{
    auto& table = names();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == name)
            return static_cast<uint8_t>(i);
    }
    // The last index given to a name is 254, which keeps 255 free for a full table.
    if (table.size() >= 255)
        return 255;
    table.push_back(name);
    return static_cast<uint8_t>(table.size() - 1);
}

std::string syncServiceName(uint8_t index)
{
    std::lock_guard lock(syncServiceLock());
    const auto& table = names();
    return index < table.size() ? table[index] : std::string("a cloud service");
}

uint8_t internSyncService(const std::string& name)
{
    std::lock_guard lock(syncServiceLock());
    return syncServiceIndex(name);
}

} // namespace tarnel
