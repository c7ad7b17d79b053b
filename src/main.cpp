#include "shell/DesktopApp.h"
#include "cli/CommandLineMode.h"
#include "storage/AdminLensScan.h"
#include "updater/UpdateInstaller.h"

#include <string_view>

int main(int argc, char** argv)
{
    // Decided before anything else exists: the command-line mode and the
    // privileged scan and the update installer never create a window or load the
    // desktop libraries.
    if (argc >= 2 && std::string_view(argv[1]) == "--tarnel-lens-scan")
        return tarnel::runAdminLensScanChild(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == tarnel::InstallArgument)
        return tarnel::runUpdateInstaller(argc, argv);
    if (tarnel::isCommandLineLaunch(argc, argv))
        tarnel::runCommandLineMode(argc, argv);

    return tarnel::runDesktopApp(argc, argv);
}
