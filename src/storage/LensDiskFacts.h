/*
 * Plain value records that carry disk facts from the reader to its callers. An observation joins
 * an identity, a usage and the time they were taken; a breakdown sets a usage against measured
 * bytes and derives its figures on demand, so nothing stored can go stale. Defaulted equality
 * compares whole records, which is how a changed disk is noticed.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Records of the disk under a scan root.
namespace tarnel {

struct LensDiskUsage {
    uint64_t total = 0;
    uint64_t free = 0;
    uint64_t available = 0;
    // Takes effect only with sharedPool set; otherwise the reported use is simply total less free.
    std::optional<uint64_t> volumeUsed;
    bool sharedPool = false;

    // The use the volume reports: on a shared pool the volume's own share.
    uint64_t reportedUse() const;
    bool operator==(const LensDiskUsage&) const = default;
};

struct LensDiskIdentity {
    std::string mount;
    std::string source;
    int32_t filesystemID0 = 0;
    int32_t filesystemID1 = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const LensDiskIdentity&) const = default;
};

struct LensDiskObservation {
    LensDiskIdentity identity;
    LensDiskUsage usage;
    double date = 0; // seconds since 1970
};

struct LensDiskBreakdown {
    LensDiskUsage usage;
    // May exceed the reported use: the excess then shows in overcount() while unaccounted() is 0.
    uint64_t measured = 0;

    uint64_t otherVolumes() const;
    uint64_t accounted() const;
    uint64_t unaccounted() const;
    uint64_t overcount() const;
};

struct LensDevice {
    std::string id;
    bool rotational = false;
    bool operator==(const LensDevice&) const = default;
};

struct LensSnapshotVolume {
    struct Entry {
        std::string id;
        std::string name;
        std::optional<bool> purgeable;
        bool operator==(const Entry&) const = default;
    };
    struct Available {
        std::vector<Entry> entries;
        bool operator==(const Available&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    struct NotAPFS {
        bool operator==(const NotAPFS&) const = default;
    };
    using Status = std::variant<Available, Unavailable, NotAPFS>;

    std::string url;
    std::string title;
    // A record not yet filled in reads as unavailable, not as a volume with no snapshots.
    Status status = Unavailable {};

    std::string statusText() const;
    bool operator==(const LensSnapshotVolume&) const = default;
};

} // namespace tarnel
