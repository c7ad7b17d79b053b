#pragma once

#include "model/SleepBlocker.h"
#include "platform/SystemBus.h"

#include <string>
#include <vector>

namespace tarnel {

// The sleep blockers are logind's inhibitor locks in "block" mode that hold
// off sleep or idling, followed by the desktop session's inhibitors that do
// the same (where a desktop session manager runs). Neither reports a lock's
// start time or an identifier, so `since` stays absent and each lock of a
// process gets its position among that process's locks (1, 2, …) as its
// identifier.
std::vector<SleepBlocker> readSleepBlockers(const std::string& systemBus = {}, const std::string& sessionBus = {});

// The mapping of one ListInhibitors and one GetInhibitors answer.
std::vector<SleepBlocker> sleepBlockersFromInhibitors(const std::vector<systembus::Inhibitor>& inhibitors,
    const std::vector<systembus::DesktopInhibitor>& desktop = {});

} // namespace tarnel
