#pragma once

#include "model/SleepBlocker.h"
#include "platform/SystemBus.h"

#include <string>
#include <vector>

namespace tarnel {

// The sleep blockers are logind's inhibitor locks in "block" mode that hold
// off sleep (they prevent system sleep) or idling (they keep the display
// awake), followed by the desktop session's inhibitors that do the same
// (where a desktop session manager runs). Neither reports a lock's start time
// or an identifier, so `since` stays absent here (dateSleepBlockers dates a
// lock from when it was first seen) and each lock of a process gets its
// position among that process's locks (1, 2, …) as its identifier.
std::vector<SleepBlocker> readSleepBlockers(const std::string& systemBus = {}, const std::string& sessionBus = {});

// The mapping of one ListInhibitors and one GetInhibitors answer.
std::vector<SleepBlocker> sleepBlockersFromInhibitors(const std::vector<systembus::Inhibitor>& inhibitors,
    const std::vector<systembus::DesktopInhibitor>& desktop = {});

// Dates each of `current` from the pass that first saw it, carried over from `previous` (the
// last pass's dated list) while the same process holds a lock of the same kind and reason,
// else `now`; then orders them oldest first.
void dateSleepBlockers(std::vector<SleepBlocker>& current, const std::vector<SleepBlocker>& previous, Date now);

} // namespace tarnel
