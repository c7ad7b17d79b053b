#include "platform/MountTable.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>

namespace tarnel::platform {
namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<std::string_view> split(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        if (j > i)
            fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool isAtOrInside(const std::string& path, const std::string& folder)
{
    if (folder == "/" || path == folder)
        return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::optional<BlockDeviceFacts> factsFrom(const std::filesystem::path& entry)
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::canonical(entry, ec);
    if (ec)
        dir = entry;
    if (std::filesystem::exists(dir / "partition", ec))
        dir = dir.parent_path();
    std::ifstream in(dir / "queue" / "rotational");
    int value = 0;
    if (!(in >> value))
        return std::nullopt;
    return BlockDeviceFacts { dir.filename().string(), value == 1 };
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto fields = split(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        size_t dash = 0;
        for (size_t k = 6; k < fields.size(); ++k) {
            if (fields[k] == "-") {
                dash = k;
                break;
            }
        }
        if (dash == 0 || dash + 2 >= fields.size())
            continue;
        MountEntry e;
        const std::string_view dev = fields[2];
        const size_t colon = dev.find(':');
        if (colon == std::string_view::npos)
            continue;
        e.major = static_cast<uint32_t>(std::strtoul(std::string(dev.substr(0, colon)).c_str(), nullptr, 10));
        e.minor = static_cast<uint32_t>(std::strtoul(std::string(dev.substr(colon + 1)).c_str(), nullptr, 10));
        e.mountPoint = unescape(fields[4]);
        e.fsType = unescape(fields[dash + 1]);
        e.source = unescape(fields[dash + 2]);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<MountEntry> readMountTable(const std::string& procRoot)
{
    return parseMountInfo(readText(procRoot + "/self/mountinfo"));
}

std::optional<MountEntry> mountFor(const std::vector<MountEntry>& table, const std::string& path)
{
    std::optional<MountEntry> best;
    for (const auto& e : table) {
        if (isAtOrInside(path, e.mountPoint) && (!best || e.mountPoint.size() >= best->mountPoint.size()))
            best = e;
    }
    return best;
}

std::optional<VolumeStats> readVolumeStats(const std::string& path)
{
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0)
        return std::nullopt;
    VolumeStats v;
    v.blockSize = s.f_frsize ? s.f_frsize : s.f_bsize;
    v.blocks = s.f_blocks;
    v.freeBlocks = s.f_bfree;
    v.availableBlocks = s.f_bavail;
    v.files = s.f_files;
    v.freeFiles = s.f_ffree;
    v.fsid = s.f_fsid;
    return v;
}

std::optional<BlockDeviceFacts> readBlockDevice(uint32_t major, uint32_t minor, const std::string& sysRoot)
{
    return factsFrom(std::filesystem::path(sysRoot) / "dev" / "block"
        / (std::to_string(major) + ":" + std::to_string(minor)));
}

std::optional<BlockDeviceFacts> readBlockDeviceByName(const std::string& name, const std::string& sysRoot)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    return factsFrom(std::filesystem::path(sysRoot) / "class" / "block" / name);
}

} // namespace tarnel::platform
