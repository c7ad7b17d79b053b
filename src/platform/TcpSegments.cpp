/*
 * Takes pairs of TCP counters from the kernel's net/snmp table and adds them up, for segments and
 * for opened connections. The parse functions work on text already in hand, and the others read
 * the table under procRoot first; both end in sumOfTcpFields().
 */
#include "platform/TcpSegments.h"

#include "platform/SysFs.h"

#include <array>
#include <vector>

namespace tarnel {
namespace {

// The sum of two fields of the "Tcp:" lines: the field names, then their
// values in the same order. None when either is missing.
std::optional<uint64_t> sumOfTcpFields(std::string_view snmp, std::array<std::string_view, 2> wanted)
{
    std::vector<std::string_view> names;
    std::optional<uint64_t> total;
    bool done = false;
    sysfs::forEachLine(snmp, [&](std::string_view line) {
        // The colon keeps out longer prefixes such as "TcpExt:".
        if (done || !line.starts_with("Tcp:"))
            return;
        auto fields = sysfs::splitWords(line);
        if (names.empty()) {
            names = std::move(fields);
            return;
        }
        // Set before the values are looked at, so further "Tcp:" lines are ignored even when this
        // one gives no sum.
        done = true;
        std::array<std::optional<uint64_t>, 2> values;
        // Both lines begin with "Tcp:", so equal positions match; the double bound stops at the
        // shorter line.
        for (size_t i = 0; i < names.size() && i < fields.size(); ++i) {
            for (size_t w = 0; w < wanted.size(); ++w) {
                if (names[i] == wanted[w])
                    values[w] = sysfs::parseUnsigned(fields[i]);
            }
        }
        // InSegs 100 and OutSegs 80 give 180.
        if (values[0] && values[1])
            total = *values[0] + *values[1];
    });
    return total;
}

std::optional<uint64_t> readSum(const std::filesystem::path& procRoot, std::array<std::string_view, 2> wanted)
{
    const auto text = sysfs::readText(procRoot / "net" / "snmp", 64 << 10);
    return text ? sumOfTcpFields(*text, wanted) : std::nullopt;
}

} // namespace

std::optional<uint64_t> parseTcpSegmentCount(std::string_view snmp)
{
    return sumOfTcpFields(snmp, { "InSegs", "OutSegs" });
}

std::optional<uint64_t> tcpSegmentCount(const std::filesystem::path& procRoot)
{
    return readSum(procRoot, { "InSegs", "OutSegs" });
}

std::optional<uint64_t> parseTcpOpenCount(std::string_view snmp)
{
    return sumOfTcpFields(snmp, { "ActiveOpens", "PassiveOpens" });
}

std::optional<uint64_t> tcpOpenCount(const std::filesystem::path& procRoot)
{
    return readSum(procRoot, { "ActiveOpens", "PassiveOpens" });
}

} // namespace tarnel
