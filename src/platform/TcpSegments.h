#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnel {

// TCP segments received and sent so far in this network namespace (InSegs +
// OutSegs of /proc/net/snmp). A socket's byte counters move only with a
// segment, so while this number stands still no socket carried a byte.
std::optional<uint64_t> tcpSegmentCount(const std::filesystem::path& procRoot = "/proc");

// The same from the text of /proc/net/snmp: the "Tcp:" line of names, then
// the "Tcp:" line of values. None when either field is missing.
std::optional<uint64_t> parseTcpSegmentCount(std::string_view snmp);

// TCP connections opened so far in this network namespace, by this machine
// or by a peer (ActiveOpens + PassiveOpens). The kernel counts a connection
// before it can show in a dump of its sockets: while this number stands
// still, every connection open now was open at a dump taken since.
std::optional<uint64_t> tcpOpenCount(const std::filesystem::path& procRoot = "/proc");
std::optional<uint64_t> parseTcpOpenCount(std::string_view snmp);

} // namespace tarnel
