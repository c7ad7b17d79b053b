#include "platform/Mounts.h"

#include "platform/SysFs.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <sys/statvfs.h>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// mountinfo writes space, tab, line feed and backslash as \ooo.
std::string unescapeOctal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto digit = [&](size_t k) { return text[i + k] >= '0' && text[i + k] <= '3' + (k > 1 ? 4 : 0); };
        if (text[i] == '\\' && i + 3 < text.size() && digit(1) && digit(2) && digit(3)) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string unescapeHex(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0
            && hexDigit(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool underAny(const std::string& path, std::initializer_list<std::string_view> folders)
{
    for (auto folder : folders) {
        if (path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/'))
            return true;
    }
    return false;
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> out;
    sysfs::forEachLine(text, [&](std::string_view line) {
        auto words = sysfs::splitWords(line);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        auto dash = std::find(words.begin(), words.end(), std::string_view("-"));
        if (words.size() < 10 || dash == words.end() || dash - words.begin() < 6 || words.end() - dash < 3)
            return;
        MountEntry entry;
        entry.device = std::string(words[2]);
        entry.root = unescapeOctal(words[3]);
        entry.mountPoint = unescapeOctal(words[4]);
        entry.fsType = std::string(*(dash + 1));
        entry.source = unescapeOctal(*(dash + 2));
        std::string_view options = words[5];
        entry.readOnly = options == "ro" || options.starts_with("ro,");
        if (entry.mountPoint.empty() || entry.mountPoint.front() != '/')
            return;
        out.push_back(std::move(entry));
    });
    return out;
}

std::vector<MountEntry> readMountInfo(const fs::path& procRoot)
{
    auto text = sysfs::readText(procRoot / "self/mountinfo", 8 << 20);
    return text ? parseMountInfo(*text) : std::vector<MountEntry> {};
}

bool isUserVolume(const MountEntry& entry)
{
    // The root file system is the startup disk whatever it is made of (an
    // overlay in a container, zfs, a network root); if it hung, nothing would run.
    if (entry.mountPoint == "/")
        return true;
    // File systems that live on a local block device (fuseblk is NTFS and exFAT
    // through FUSE on a real disk). Everything else is pseudo, in memory, or
    // remote: nfs, cifs, sshfs and other FUSE mounts can block when their
    // server is gone, so they are rejected here before anything touches them.
    static constexpr std::array<std::string_view, 14> Local = { "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat",
        "exfat", "ntfs", "ntfs3", "fuseblk", "hfsplus", "jfs", "reiserfs" };
    bool local = std::find(Local.begin(), Local.end(), entry.fsType) != Local.end();
    bool pool = entry.fsType == "zfs" || entry.fsType == "bcachefs";
    if (!local && !pool)
        return false;
    if (local && !entry.source.starts_with("/dev/"))
        return false;
    // System mounts that a user never thinks of as a disk of their own.
    if (underAny(entry.mountPoint, { "/boot", "/efi", "/snap", "/var/lib/docker", "/var/lib/containers",
            "/var/snap", "/run", "/proc", "/sys", "/dev" }))
        return false;
    return true;
}

std::optional<MountCapacity> readCapacity(const std::string& mountPoint)
{
    struct statvfs info {};
    if (::statvfs(mountPoint.c_str(), &info) != 0)
        return std::nullopt;
    MountCapacity capacity;
    uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    capacity.total = static_cast<uint64_t>(info.f_blocks) * unit;
    capacity.available = static_cast<uint64_t>(info.f_bavail) * unit;
    capacity.free = static_cast<uint64_t>(info.f_bfree) * unit;
    capacity.readOnly = (info.f_flag & ST_RDONLY) != 0;
    return capacity;
}

std::optional<std::string> readVolumeLabel(const fs::path& devRoot, const std::string& source)
{
    // The links point at ../../<kernel name>; a source such as /dev/mapper/x
    // is itself a link to ../dm-0, so both sides are compared by kernel name.
    std::error_code error;
    fs::path device = fs::canonical(source, error);
    std::string kernelName = (error ? fs::path(source) : device).filename().string();
    for (const auto& name : sysfs::listDir(devRoot / "disk/by-label")) {
        fs::path target = fs::read_symlink(devRoot / "disk/by-label" / name, error);
        if (!error && target.filename() == kernelName)
            return unescapeHex(name);
    }
    return std::nullopt;
}

} // namespace tarnel
