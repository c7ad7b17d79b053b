#include "shell/DesktopApp.h"
#include "cli/CommandLineMode.h"
#include "platform/LaunchIdentity.h"
#include "storage/AdminLensScan.h"
#include "updater/UpdateInstaller.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    // Rights granted through pkexec or a set-ID bit cover the administrator scan
    // and nothing else: every other mode would run the user's choice of program,
    // folder or command with them.
    if (!tarnel::mayRunMode(tarnel::LaunchIdentity::current(), argc >= 2 ? argv[1] : nullptr)) {
        std::fwrite(tarnel::GrantedRefusalText.data(), 1, tarnel::GrantedRefusalText.size(), stderr);
        return tarnel::GrantedRefusalStatus;
    }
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
