/*
 * Splits a disk's used bytes into this volume's share and the rest of its pool, then sets measured
 * bytes against that share. Accounted plus unaccounted gives the reported use, and accounted plus
 * overcount gives the measured bytes. Differences are guarded by a comparison first, because
 * unsigned values would wrap.
 */
#include "storage/LensDiskFacts.h"

namespace tarnel {
namespace {

uint64_t usedOf(const LensDiskUsage& u) { return u.total > u.free ? u.total - u.free : 0; }

} // namespace

uint64_t LensDiskUsage::reportedUse() const
{
    const uint64_t used = usedOf(*this);
    uint64_t other = 0;
    // With total 100, free 40 and volumeUsed 25 on a shared pool, used is 60, other 35 and the
    // result 25. A volumeUsed above used leaves other at 0.
    if (sharedPool && volumeUsed && used >= *volumeUsed)
        other = used - *volumeUsed;
    return used - other;
}

uint64_t LensDiskBreakdown::otherVolumes() const
{
    const uint64_t used = usedOf(usage);
    if (!usage.sharedPool || !usage.volumeUsed || used <= *usage.volumeUsed)
        return 0;
    return used - *usage.volumeUsed;
}

uint64_t LensDiskBreakdown::accounted() const
{
    const uint64_t reported = usage.reportedUse();
    return measured < reported ? measured : reported;
}

uint64_t LensDiskBreakdown::unaccounted() const
{
    const uint64_t reported = usage.reportedUse();
    return measured < reported ? reported - measured : 0;
}

uint64_t LensDiskBreakdown::overcount() const
{
    const uint64_t reported = usage.reportedUse();
    return reported < measured ? measured - reported : 0;
}

std::string LensSnapshotVolume::statusText() const
{
    if (std::holds_alternative<Unavailable>(status))
        return "Snapshot information unavailable";
    if (std::holds_alternative<NotAPFS>(status))
        return "Snapshots do not apply to this filesystem";
    const auto& entries = std::get<Available>(status).entries;
    if (entries.empty())
        return "No snapshots reported";
    return std::to_string(entries.size()) + " snapshot" + (entries.size() == 1 ? "" : "s");
}

} // namespace tarnel
