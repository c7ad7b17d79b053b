#include "storage/SpaceLensNode.h"

#include "storage/SyncServiceTable.h"

namespace tarnel {

PackedAllocation PackedAllocation::pack(const LensFileAllocation& a)
{
    PackedAllocation p;
    p.total = a.total;
    p.data = a.data;
    p.cloneID = a.cloneID.value_or(UINT64_MAX);
    p.fileID = a.fileID.value_or(UINT64_MAX);
    p.physicalDevice = a.physicalDevice ? static_cast<uint32_t>(*a.physicalDevice) : UINT32_MAX;
    p.flags = static_cast<uint8_t>((a.mayShareBlocks ? MayShareBlocks : 0) | (a.fallback ? Fallback : 0));
    return p;
}

std::optional<LensFileAllocation> SpaceLensNode::allocation() const
{
    if (!hasPacked)
        return std::nullopt;
    LensFileAllocation a;
    a.total = packed.total;
    a.data = packed.data;
    if (packed.cloneID != UINT64_MAX)
        a.cloneID = packed.cloneID;
    if (packed.fileID != UINT64_MAX)
        a.fileID = packed.fileID;
    if (packed.physicalDevice != UINT32_MAX)
        a.physicalDevice = packed.physicalDevice;
    a.mayShareBlocks = (packed.flags & PackedAllocation::MayShareBlocks) != 0;
    a.fallback = (packed.flags & PackedAllocation::Fallback) != 0;
    return a;
}

std::optional<std::string> SpaceLensNode::syncService() const
{
    if (syncIndex == 0)
        return std::nullopt;
    return syncServiceName(syncIndex);
}

} // namespace tarnel
