#pragma once

#include "logs/CrashReport.h"

#include <string>
#include <vector>

namespace tarnel {

using CrashGroup = std::vector<CrashReport>;

// Reports that crashed the same way, in the order of their newest report.
std::vector<CrashGroup> crashGroups(const std::vector<CrashReport>& reports);
std::string crashListSummary(const std::vector<CrashGroup>& groups, LogTime now);
std::string crashAgeText(LogTime date, LogTime now);
std::string crashSubtitle(const CrashGroup& group);
std::string crashSummaryText(const CrashGroup& group);
std::string crashDateText(LogTime date);

// Where a report lives on disk, or empty for a core-dump record that kept no file.
std::string crashReportFile(const CrashReport& report);
bool isCoredumpRecord(const CrashReport& report);

} // namespace tarnel
