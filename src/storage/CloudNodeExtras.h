#pragma once

#include "storage/PathPool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Remote identifiers of a cloud-listing item.
struct CloudNodeExtra {
    std::optional<std::string> remoteID;
    std::optional<std::string> remoteLink;
    bool operator==(const CloudNodeExtra&) const = default;
};

// The remote ids and links of a cloud snapshot's nodes, by node. A listing runs to
// millions of items: the texts sit end to end in one block and each node keeps two
// lengths and an offset, instead of a map entry and two strings of its own.
class CloudNodeExtras {
public:
    void reserve(size_t nodes, size_t textBytes);
    // Replaces what the node had.
    void set(PathId id, std::optional<std::string_view> remoteID, std::optional<std::string_view> remoteLink);
    void set(PathId id, const CloudNodeExtra& extra) { set(id, viewOf(extra.remoteID), viewOf(extra.remoteLink)); }
    // None for a node without any (a grouping of the listing's strays, the account's root).
    std::optional<CloudNodeExtra> find(PathId id) const;
    std::optional<std::string_view> remoteID(PathId id) const;
    std::optional<std::string_view> remoteLink(PathId id) const;
    size_t size() const { return m_slots.size(); }
    bool empty() const { return m_slots.empty(); }
    size_t memoryBytes() const;

private:
    static std::optional<std::string_view> viewOf(const std::optional<std::string>& text)
    {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    }
    static constexpr uint32_t Absent = UINT32_MAX;
    struct Slot {
        uint64_t offset;     // the id's bytes, then the link's
        uint32_t idLength;   // Absent: none
        uint32_t linkLength; // Absent: none
    };
    const Slot* slot(PathId id) const;

    std::vector<uint32_t> m_slotOf; // by PathId; Absent: none
    std::vector<Slot> m_slots;
    std::vector<char> m_text;
};

} // namespace tarnel
