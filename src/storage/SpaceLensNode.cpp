/*
 * Converts a file's allocation facts between the full LensFileAllocation and the packed form a
 * node holds. Readers of the packed form see defaults until a setter receives something else; only
 * then does apart() allocate the side record. pack() fills the form through those setters, and
 * allocation() turns all-ones values back into empty optionals.
 */
#include "storage/SpaceLensNode.h"

#include "storage/SyncServiceTable.h"

namespace tarnel {

PackedAllocation::PackedAllocation(const PackedAllocation& other)
    : total(other.total)
    , m_apart(other.m_apart ? std::make_unique<Apart>(*other.m_apart) : nullptr)
    , flags(other.flags)
{
}

PackedAllocation& PackedAllocation::operator=(const PackedAllocation& other)
{
    if (this != &other) {
        total = other.total;
        m_apart = other.m_apart ? std::make_unique<Apart>(*other.m_apart) : nullptr;
        flags = other.flags;
    }
    return *this;
}

PackedAllocation::Apart& PackedAllocation::apart()
{
    if (!m_apart) {
        m_apart = std::make_unique<Apart>();
        // data() reads the side record as soon as there is one, so it must start from the total:
        // with total 4096, setCloneID(7) would otherwise make data() drop from 4096 to 0.
        m_apart->data = total;
    }
    return *m_apart;
}

void PackedAllocation::setData(uint64_t value)
{
    // Once the side record exists even a default has to be written, to replace an earlier value.
    if (m_apart || value != total)
        apart().data = value;
}

void PackedAllocation::setCloneID(uint64_t value)
{
    if (m_apart || value != UINT64_MAX)
        apart().cloneID = value;
}

void PackedAllocation::setFileID(uint64_t value)
{
    if (m_apart || value != UINT64_MAX)
        apart().fileID = value;
}

void PackedAllocation::setPhysicalDevice(uint32_t value)
{
    if (m_apart || value != UINT32_MAX)
        apart().physicalDevice = value;
}

bool PackedAllocation::operator==(const PackedAllocation& other) const
{
    // Compared through the accessors, so a side record holding nothing but defaults equals having
    // none.
    return total == other.total && flags == other.flags && data() == other.data() && cloneID() == other.cloneID()
        && fileID() == other.fileID() && physicalDevice() == other.physicalDevice();
}

PackedAllocation PackedAllocation::pack(const LensFileAllocation& a)
{
    PackedAllocation p;
    // The total goes first: setData compares against it, so data 8192 of total 8192 needs no side
    // record.
    p.total = a.total;
    p.setData(a.data);
    p.setCloneID(a.cloneID.value_or(UINT64_MAX));
    p.setFileID(a.fileID.value_or(UINT64_MAX));
    p.setPhysicalDevice(a.physicalDevice ? static_cast<uint32_t>(*a.physicalDevice) : UINT32_MAX);
    p.flags = static_cast<uint8_t>((a.mayShareBlocks ? MayShareBlocks : 0) | (a.fallback ? Fallback : 0));
    return p;
}

std::optional<LensFileAllocation> SpaceLensNode::allocation() const
{
    if (!hasPacked)
        return std::nullopt;
    LensFileAllocation a;
    a.total = packed.total;
    a.data = packed.data();
    if (packed.cloneID() != UINT64_MAX)
        a.cloneID = packed.cloneID();
    if (packed.fileID() != UINT64_MAX)
        a.fileID = packed.fileID();
    if (packed.physicalDevice() != UINT32_MAX)
        a.physicalDevice = packed.physicalDevice();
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
