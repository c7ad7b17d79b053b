/*
 * Registers two commands that pass the user's home directory to the launcher functions. Those
 * return a message on failure and nothing on success; a message goes to stderr with status 1.
 */
#include "Probe.h"

#include "base/XdgDirs.h"
#include "cli/LauncherScript.h"

#include <cstdio>
#include <filesystem>

namespace tarnel::probe {
namespace {

// Until the settings window can, these install and remove the user's `tarnel`
// command (~/.local/bin/tarnel) for a built executable.
const bool installRegistered = registerCommand({ "install-launcher", "<path of the tarnel executable>",
    [](const std::vector<std::string>& args) {
        if (args.size() != 1) {
            std::fprintf(stderr, "usage: tarnel-probe install-launcher <path of the tarnel executable>\n");
            return 64;
        }
        std::error_code error;
        // canonical makes the path absolute, resolves symlinks and fails if the file does not
        // exist, so a relative argument like build/tarnel is turned into a path that works from
        // any directory. Passing error makes it report failure there instead of throwing.
        const auto executable = std::filesystem::canonical(args[0], error);
        if (error) {
            std::fprintf(stderr, "tarnel-probe: %s: %s\n", args[0].c_str(), error.message().c_str());
            return 1;
        }
        if (auto failure = installCommandLineTool(xdg::homeDir(), executable.string())) {
            std::fprintf(stderr, "tarnel-probe: %s\n", failure->c_str());
            return 1;
        }
        std::printf("%s\n", launcherScriptPath(xdg::homeDir()).c_str());
        return 0;
    } });

const bool uninstallRegistered = registerCommand({ "uninstall-launcher", "",
    [](const std::vector<std::string>&) {
        if (auto failure = uninstallCommandLineTool(xdg::homeDir())) {
            std::fprintf(stderr, "tarnel-probe: %s\n", failure->c_str());
            return 1;
        }
        return 0;
    } });

} // namespace
} // namespace tarnel::probe
