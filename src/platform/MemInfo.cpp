/*
 * Turns the kernel's memory reports into figures: meminfo fields, memory pressure and zram use.
 * The parse functions work on text alone, and the read functions fetch that text below a given
 * root and hand it on. Whatever can't be read or parsed ends as nullopt rather than zero, except a
 * missing "full" pressure line.
 */
#include "platform/MemInfo.h"

#include "platform/SysFs.h"

#include <limits>

namespace tarnel {

MemInfo parseMemInfo(std::string_view text)
{
    // Pairs a name in the file with the member it fills, so a further field needs one member and
    // one row here.
    struct Field {
        std::string_view name;
        std::optional<uint64_t> MemInfo::*member;
    };
    static constexpr Field Fields[] = {
        { "MemTotal", &MemInfo::memTotal },
        { "MemAvailable", &MemInfo::memAvailable },
        { "AnonPages", &MemInfo::anonPages },
        { "Shmem", &MemInfo::shmem },
        { "Active(file)", &MemInfo::activeFile },
        { "Inactive(file)", &MemInfo::inactiveFile },
        { "SReclaimable", &MemInfo::sReclaimable },
        { "SUnreclaim", &MemInfo::sUnreclaim },
        { "Unevictable", &MemInfo::unevictable },
        { "KernelStack", &MemInfo::kernelStack },
        { "PageTables", &MemInfo::pageTables },
        { "SwapTotal", &MemInfo::swapTotal },
        { "SwapFree", &MemInfo::swapFree },
        { "Zswap", &MemInfo::zswap },
    };
    MemInfo info;
    sysfs::forEachLine(text, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view name = line.substr(0, colon);
        for (const auto& field : Fields) {
            // The whole name must match: "Active" doesn't fill the member for "Active(file)". Each
            // return below leaves just this line's callback, so a bad line doesn't stop the ones
            // after it.
            if (field.name != name)
                continue;
            auto words = sysfs::splitWords(line.substr(colon + 1));
            if (words.empty() || words.size() > 2)
                return;
            auto value = sysfs::parseUnsigned(words[0]);
            if (!value)
                return;
            uint64_t scale = 1;
            if (words.size() == 2) {
                if (words[1] != "kB")
                    return;
                scale = 1024;
            }
            // Checked by division before multiplying, since the product would wrap silently. "16
            // kB" gives 16384; a number without a unit has scale 1 and is stored as it stands.
            if (*value > std::numeric_limits<uint64_t>::max() / scale)
                return;
            info.*field.member = *value * scale;
            return;
        }
    });
    return info;
}

MemInfo readMemInfo(const std::filesystem::path& procRoot)
{
    auto text = sysfs::readText(procRoot / "meminfo");
    // An unreadable file gives a MemInfo with no field set, so callers must check the fields they
    // use.
    return text ? parseMemInfo(*text) : MemInfo {};
}

std::optional<PressureStall> parsePressure(std::string_view text)
{
    std::optional<double> some, full;
    sysfs::forEachLine(text, [&](std::string_view line) {
        auto words = sysfs::splitWords(line);
        if (words.size() < 2 || !words[1].starts_with("avg10="))
            return;
        // Skips the six characters of "avg10=", so "some avg10=1.50 avg60=0.80" yields 1.5.
        auto value = sysfs::parseDouble(words[1].substr(6));
        if (!value || *value < 0 || *value > 100)
            return;
        if (words[0] == "some")
            some = value;
        else if (words[0] == "full")
            full = value;
    });
    if (!some)
        return std::nullopt;
    // A missing or broken "full" line counts as 0, while "some" is required.
    return PressureStall { *some, full.value_or(0) };
}

std::optional<PressureStall> readMemoryPressure(const std::filesystem::path& procRoot)
{
    auto text = sysfs::readText(procRoot / "pressure/memory");
    return text ? parsePressure(*text) : std::nullopt;
}

std::optional<uint64_t> readZramUsed(const std::filesystem::path& sysRoot)
{
    std::optional<uint64_t> total;
    for (const auto& name : sysfs::listDir(sysRoot / "block")) {
        if (!name.starts_with("zram"))
            continue;
        // mm_stat: orig_data_size compr_data_size mem_used_total ...
        auto text = sysfs::readLine(sysRoot / "block" / name / "mm_stat");
        if (!text)
            continue;
        auto words = sysfs::splitWords(*text);
        if (words.size() < 3)
            continue;
        // The total gets a value at the first readable device, which keeps "no figure" apart from
        // a true 0. Two devices using 4096 and 8192 bytes give 12288.
        if (auto used = sysfs::parseUnsigned(words[2]))
            total = total.value_or(0) + *used;
    }
    return total;
}

} // namespace tarnel
