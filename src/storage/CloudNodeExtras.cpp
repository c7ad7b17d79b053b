/*
 * Each node id leads through an index table to a slot, and the slot to an offset and two lengths
 * in one shared character block. Writing a node appends its texts to that block, so the views
 * returned by the readers point into it and hold only until the next write or reserve; find copies
 * the texts and has no such limit.
 */
#include "storage/CloudNodeExtras.h"

namespace tarnel {

void CloudNodeExtras::reserve(size_t nodes, size_t textBytes)
{
    m_slotOf.reserve(nodes);
    m_slots.reserve(nodes);
    m_text.reserve(textBytes);
}

void CloudNodeExtras::set(PathId id, std::optional<std::string_view> remoteID, std::optional<std::string_view> remoteLink)
{
    if (id == NoPath)
        return;
    // Setting id 7 on an empty table makes eight entries; the seven before it read as Absent, so
    // gaps count as nodes without extras.
    if (id >= m_slotOf.size())
        m_slotOf.resize(size_t(id) + 1, Absent);
    // A replaced node's old texts stay in the block; replacing is rare (tests, a
    // fix-up), and the block is built once per listing.
    if (m_slotOf[id] == Absent) {
        m_slotOf[id] = uint32_t(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& s = m_slots[m_slotOf[id]];
    s.offset = m_text.size();
    s.idLength = remoteID ? uint32_t(remoteID->size()) : Absent;
    s.linkLength = remoteLink ? uint32_t(remoteLink->size()) : Absent;
    if (remoteID)
        m_text.insert(m_text.end(), remoteID->begin(), remoteID->end());
    if (remoteLink)
        m_text.insert(m_text.end(), remoteLink->begin(), remoteLink->end());
}

const CloudNodeExtras::Slot* CloudNodeExtras::slot(PathId id) const
{
    if (id >= m_slotOf.size() || m_slotOf[id] == Absent)
        return nullptr;
    return &m_slots[m_slotOf[id]];
}

std::optional<std::string_view> CloudNodeExtras::remoteID(PathId id) const
{
    const Slot* s = slot(id);
    if (!s || s->idLength == Absent)
        return std::nullopt;
    return std::string_view(m_text.data() + s->offset, s->idLength);
}

std::optional<std::string_view> CloudNodeExtras::remoteLink(PathId id) const
{
    const Slot* s = slot(id);
    if (!s || s->linkLength == Absent)
        return std::nullopt;
    // An Absent id has to count as zero bytes here. With offset 10 and a 4-byte id the link starts
    // at 14; without an id it starts at 10.
    const uint64_t from = s->offset + (s->idLength == Absent ? 0 : s->idLength);
    return std::string_view(m_text.data() + from, s->linkLength);
}

std::optional<CloudNodeExtra> CloudNodeExtras::find(PathId id) const
{
    if (!slot(id))
        return std::nullopt;
    CloudNodeExtra extra;
    if (const auto text = remoteID(id))
        extra.remoteID = std::string(*text);
    if (const auto text = remoteLink(id))
        extra.remoteLink = std::string(*text);
    return extra;
}

size_t CloudNodeExtras::memoryBytes() const
{
    return m_slotOf.capacity() * sizeof(uint32_t) + m_slots.capacity() * sizeof(Slot) + m_text.capacity();
}

} // namespace tarnel
