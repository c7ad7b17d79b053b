#pragma once

#include "model/SleepBlocker.h"
#include "platform/SystemBus.h"

#include <string>
#include <vector>

namespace tarnel {

// The sleep blockers are logind's inhibitor locks in "block" mode that hold
// off sleep or idling. logind reports neither a lock's start time nor an
// identifier, so `since` stays absent and each lock of a process gets its
// position among that process's locks (1, 2, …) as its identifier.
std::vector<SleepBlocker> readSleepBlockers(const std::string& busAddress = {});

// The mapping of one ListInhibitors answer.
std::vector<SleepBlocker> sleepBlockersFromInhibitors(const std::vector<systembus::Inhibitor>& inhibitors);

} // namespace tarnel
