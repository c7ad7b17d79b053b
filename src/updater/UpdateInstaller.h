#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// `tarnel --tarnel-install PID FOLDER VERSION relaunch|stay`: started detached by the
// quitting program, it waits for PID to end, swaps FOLDER.new into FOLDER and keeps
// the old program as FOLDER.previous until the new one has started and removed it.
struct InstallRequest {
    int pid = 0;
    std::filesystem::path folder;
    std::string version; // the version being replaced, for the relaunched program
    bool relaunch = false;
};

constexpr const char* InstallArgument = "--tarnel-install";

// The arguments after InstallArgument; none when they are not exactly these four.
std::optional<InstallRequest> parseInstallArguments(const std::vector<std::string>& arguments);

enum class InstallOutcome {
    installed,     // swapped; with relaunch, the new program started and took over
    rolledBack,    // the new program failed to start: the old one is back (and started)
    runningCopy,   // another copy runs from FOLDER: nothing touched
    nothingStaged, // no unpacked update beside FOLDER: nothing touched
    swapFailed,    // the folders could not be exchanged: FOLDER is as it was
    notOwned,      // FOLDER, its update or its previous copy is not ours: nothing touched, nothing started
};
// With relaunch, whatever program is in FOLDER afterwards is started, except beside a
// running copy or in a folder that is not ours.

struct InstallOptions {
    // How long the relaunched program has to start and remove FOLDER.previous.
    double startSeconds = 30;
    std::filesystem::path procRoot = "/proc";
};

// The whole installation; blocking. Never leaves FOLDER without a whole program.
InstallOutcome installUpdate(const InstallRequest& request, const InstallOptions& options = {});

// The entry from main(): argv[1] is InstallArgument. Exits 0 whatever happened, 2
// for arguments it cannot read.
int runUpdateInstaller(int argc, char** argv);

} // namespace tarnel
