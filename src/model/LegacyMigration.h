#pragma once


#include <filesystem>
#include <string>
#include <vector>

namespace tarnel {

class UserDefaults;

// The application id under which the settings migration runs; a build under
// any other id never migrates.
inline constexpr const char* TarnelApplicationID = "com.brimwell.Tarnel";
// Set to true in Tarnel's domain once the settings migration has run.
inline constexpr const char* CompletedMigrationKey = "completedTarnelMigration";

// Where an earlier installation kept its settings.
struct LegacySettingsSource {
    std::string runningApplicationID = TarnelApplicationID;
    std::filesystem::path legacyDomainFile; // the sibling product's defaults, a JSON object

    // The sibling product's domain of this user: $XDG_CONFIG_HOME/pendro/defaults.json.
    static LegacySettingsSource standard();
};

// Copies the legacy domain into `defaults` once, when the running
// application id is Tarnel's own. Reports nothing.
void migrateLegacySettings(UserDefaults& defaults, const LegacySettingsSource& source);

// Adds every key of the legacy domain that `defaults` lacks, then marks the
// domain migrated. Keys already there keep their values; a domain already
// marked is neither read nor written. The legacy file is only read.
void copyLegacyDefaults(UserDefaults& defaults, const std::filesystem::path& legacyDomainFile);

// Where earlier installations kept their history, in the order to try:
// the sibling product's data folder, then an earlier data folder of ours
// ($XDG_DATA_HOME/pendro/History.sqlite, $XDG_DATA_HOME/Tarnel/History.sqlite).
std::vector<std::filesystem::path> legacyHistoryCandidates();

// Copies the first candidate database that copies whole into `destination`,
// through SQLite's online backup into a temporary file in the destination's
// folder that is then renamed into place (never over an existing file). Does
// nothing when the destination exists. True when a copy was put in place.
bool migrateLegacyHistory(const std::filesystem::path& destination,
    const std::vector<std::filesystem::path>& candidates);

} // namespace tarnel
