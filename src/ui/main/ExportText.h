#pragma once

#include "model/Date.h"
#include "model/Metric.h"
#include "model/Snapshot.h"
#include "model/SettingChoices.h"
#include "sampling/HealthStatus.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnel {

class AppModel;
class Preferences;

// ---- CSV files of apps and processes ----

inline constexpr const char* AppsCsvHeader = "App,Kind,Processes,CPU % (per core),Memory MB,Power W,Disk read kB/s,"
                                             "Disk write kB/s,Network in kB/s,Network out kB/s,GPU %,Bundle ID,Path";
inline constexpr const char* ProcessesCsvHeader
    = "PID,Process,App,User ID,CPU % (per core),Memory MB,Power W,Disk read kB/s,Disk write kB/s,"
      "Network in kB/s,Network out kB/s,GPU %,Listening ports,Measured by,Path";

// "%.Nf" with a full stop whatever the locale; an empty field for a value that is not a number.
std::string csvNumber(int decimals, double value);
// One row per app, largest memory first (stable).
std::string appsCSV(const Snapshot& snapshot);
// One row per process: the apps in the snapshot's order, each app's processes largest memory first.
std::string processesCSV(const Snapshot& snapshot);
// Largest memory first; equal memory keeps the given order.
void sortAppsByMemory(std::vector<AppUsage>& apps);

// ---- The text summary ----

// What the summary reads besides the snapshot; the program's own values come from
// summaryInputs(), tests fill it by hand.
struct SummaryInputs {
    std::vector<HealthStatus> healthIssues;
    std::vector<Insight> insights;
    TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
    std::string machineName;  // "ThinkPad X1 Carbon Gen 11"
    std::string systemName;   // "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"
    Date now {};
    // A date and time as the user's locale writes it (date abbreviated, time short).
    std::function<std::string(Date)> dateTimeText;
};

// The model's and the settings' values, the machine's names and the clock.
SummaryInputs summaryInputs(AppModel& model, Preferences& preferences);
// Plain text, lines joined by line feeds, none after the last.
std::string summaryText(const Snapshot& snapshot, const SummaryInputs& inputs);
std::string summaryText(AppModel& model, Preferences& preferences);
// One block of the busiest apps by one figure: an empty line, the title, at most eight lines.
void appendTopApps(const std::string& title, Metric metric, const std::function<std::string(const AppUsage&)>& value,
    const Snapshot& snapshot, std::vector<std::string>& lines);

// The date and time in the user's locale: abbreviated date, short time.
std::string localDateTimeText(Date date);
// A whole number of a figure, truncated toward zero; "—" for a value that is not a finite
// number or does not fit.
std::string wholeNumberText(double value);
// The machine's product name, read once.
const std::string& machineName();

} // namespace tarnel
