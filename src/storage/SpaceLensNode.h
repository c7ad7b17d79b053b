#pragma once

#include "storage/StorageStamp.h"

#include <cstdint>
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
struct PackedAllocation {
    static constexpr uint8_t MayShareBlocks = 0x01;
    static constexpr uint8_t Fallback = 0x02;
    // Set by the walker when the file has exactly one link, so the accounting
    // needs no identity set entry for it. Never written to a result file.
    static constexpr uint8_t SingleLink = 0x04;

    uint64_t total = 0;
    uint64_t data = 0;
    uint64_t cloneID = UINT64_MAX;
    uint64_t fileID = UINT64_MAX;
    uint32_t physicalDevice = UINT32_MAX;
    uint8_t flags = 0;
    bool operator==(const PackedAllocation&) const = default;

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
    PackedAllocation packed;     // meaningful only when hasPacked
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
