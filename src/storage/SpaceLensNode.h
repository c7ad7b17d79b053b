#pragma once

#include "storage/StorageStamp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnel {

// Allocation facts of one regular file.
struct LensFileAllocation {
    uint64_t total = 0; // allocated bytes
    uint64_t data = 0;  // allocated bytes of the data, never above total
    std::optional<uint64_t> cloneID;
    std::optional<uint64_t> privateBytes;
    bool mayShareBlocks = false;
    bool fallback = false; // an estimate from the block count
    std::optional<uint64_t> physicalDevice;
    std::optional<uint64_t> fileID;
    bool operator==(const LensFileAllocation&) const = default;
};

// The compact form of LensFileAllocation inside a node; all ones means none.
// Nearly every file's data is its whole total, and it has no clone family, file
// ID or device of its own: those facts are kept apart, only for the files that
// have them, so that a node of a tree of millions stays small.
class PackedAllocation {
public:
    static constexpr uint8_t MayShareBlocks = 0x01;
    static constexpr uint8_t Fallback = 0x02;
    // Set by the walker when the file has exactly one link, so the accounting
    // needs no identity set entry for it. Never written to a result file.
    static constexpr uint8_t SingleLink = 0x04;

    uint64_t total = 0;

private:
    struct Apart {
        uint64_t data = 0;
        uint64_t cloneID = UINT64_MAX;
        uint64_t fileID = UINT64_MAX;
        uint32_t physicalDevice = UINT32_MAX;
    };
    std::unique_ptr<Apart> m_apart;
    Apart& apart();

public:
    uint8_t flags = 0;

    PackedAllocation() = default;
    PackedAllocation(const PackedAllocation& other);
    PackedAllocation(PackedAllocation&&) noexcept = default;
    PackedAllocation& operator=(const PackedAllocation& other);
    PackedAllocation& operator=(PackedAllocation&&) noexcept = default;
    ~PackedAllocation() = default;

    // The allocated bytes of the data, never above total: the total itself
    // unless set otherwise (set it after the total).
    uint64_t data() const { return m_apart ? m_apart->data : total; }
    uint64_t cloneID() const { return m_apart ? m_apart->cloneID : UINT64_MAX; }
    uint64_t fileID() const { return m_apart ? m_apart->fileID : UINT64_MAX; }
    uint32_t physicalDevice() const { return m_apart ? m_apart->physicalDevice : UINT32_MAX; }
    void setData(uint64_t value);
    void setCloneID(uint64_t value);
    void setFileID(uint64_t value);
    void setPhysicalDevice(uint32_t value);
    bool operator==(const PackedAllocation& other) const;

    static PackedAllocation pack(const LensFileAllocation& allocation);
};

// One measured file or folder. The path is the key the node is stored under in its
// tree (see LensTree), not a field: ten million copies of full paths would not fit.
struct SpaceLensNode {
    static constexpr uint16_t SharedBlocks = 0x01;
    static constexpr uint16_t Complete = 0x02;
    static constexpr uint16_t Package = 0x04;
    static constexpr uint16_t InspectionOnly = 0x08;
    static constexpr uint16_t OtherVolume = 0x10;
    static constexpr uint16_t WholeSelectable = 0x20;
    static constexpr uint16_t Readable = 0x40;
    static constexpr uint16_t ContainsExcluded = 0x80;
    static constexpr uint16_t NewItemBits = 0x62;
    static constexpr uint16_t NewPackageBits = 0x66;

    StorageStamp stamp;
    uint64_t bytes = 0;          // logical size; a folder's sum
    uint64_t allocatedBytes = 0; // size on disk, shared blocks counted once
    // Meaningful only when hasPacked. The members below fill its padding.
    [[no_unique_address]] PackedAllocation packed;
    bool hasPacked = false;
    uint16_t bits = 0;
    uint8_t syncIndex = 0;

    bool has(uint16_t bit) const { return (bits & bit) != 0; }
    bool isDirectory() const { return stamp.isDirectory(); }
    // Whether the folder holding this entry can still be selected as a whole.
    bool keepsParentWhole() const
    {
        const bool kindOk = stamp.isSymlink() || (!has(InspectionOnly) && (isDirectory() || stamp.isRegular()));
        return has(Complete) && has(WholeSelectable) && !has(Package) && kindOk;
    }
    std::optional<LensFileAllocation> allocation() const;
    std::optional<std::string> syncService() const;
    bool operator==(const SpaceLensNode&) const = default;
};

} // namespace tarnel
