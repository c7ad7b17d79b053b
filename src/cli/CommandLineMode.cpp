#include "cli/CommandLineMode.h"

#include "cli/CliOutput.h"
#include "cli/ServerCommands.h"
#include "cli/ServerList.h"
#include "cli/TerminalBrowser.h"
#include "cli/TerminalText.h"
#include "platform/UserDefaults.h"
#include "projects/ProjectsReader.h"
#include "readers/ProcessReader.h"
#include "readers/ProcessRoleRules.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace tarnel {

const std::string_view usageText
    = "tarnel: the dev servers on this computer\n"
      "\n"
      "  tarnel                          browse, open, stop and restart servers\n"
      "  tarnel list [--all] [--json]    print servers (--all: every project with something running)\n"
      "  tarnel open <port|project>      open a server in the browser\n"
      "  tarnel stop <port|project>      stop a server and everything it started (--force: at once)\n"
      "  tarnel restart <port|project>   stop it and start the same command again\n"
      "  tarnel cleanup [--yes]          stop idle servers and ones whose folder was deleted";

namespace {

constexpr std::string_view CliArgument = "--cli";
constexpr std::string_view LensScanArgument = "--tarnel-lens-scan";
constexpr unsigned MaxReadThreads = 4;

std::optional<std::string> positionalAt(const CommandArguments& split, std::size_t index)
{
    if (index < split.positional.size())
        return split.positional[index];
    return std::nullopt;
}

} // namespace

bool isCommandLineLaunch(int argc, const char* const* argv)
{
    if (argc < 2 || !argv || !argv[1])
        return false;
    const std::string_view second = argv[1];
    return second == CliArgument || second == LensScanArgument;
}

CommandArguments splitArguments(const std::vector<std::string>& arguments)
{
    CommandArguments split;
    for (const auto& argument : arguments) {
        if (argument.starts_with('-'))
            split.options.insert(argument);
        else
            split.positional.push_back(argument);
    }
    return split;
}

int runCommandLine(const std::vector<std::string>& arguments, CliContext& context)
{
    const auto split = splitArguments(arguments);
    const auto has = [&](const char* option) { return split.options.contains(option); };
    const auto word = positionalAt(split, 0);
    const auto target = positionalAt(split, 1);

    if (!word || *word == "servers" || *word == "browse") {
        if (::isatty(0) == 1 && ::isatty(1) == 1 && !has("--json"))
            return runBrowser(context);
        return listCommand(has("--all"), has("--json"), context);
    }
    if (*word == "list" || *word == "ls")
        return listCommand(has("--all"), has("--json"), context);
    if (*word == "stop" || *word == "kill")
        return stopCommand(target, context, split.options);
    if (*word == "restart")
        return restartCommand(target, context, split.options);
    if (*word == "open")
        return targetCommand(target, context, openInBrowser);
    if (*word == "cleanup" || *word == "clean")
        return cleanupCommand(has("--yes") || has("-y"), context);
    if (*word == "help") {
        printLine(usageText);
        return 0;
    }
    if (*word == "version") {
        printLine(TARNEL_VERSION);
        return 0;
    }
    if (has("--help") || has("-h")) {
        printLine(usageText);
        return 0;
    }
    printError("unknown command '" + terminalSafe(*word) + "'\n\n" + std::string(usageText));
    return 64;
}

void runCommandLineMode(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    // The user waits on the passes: reading /proc is shared among a few threads.
    const unsigned readThreads = std::clamp(std::thread::hardware_concurrency(), 1u, MaxReadThreads);
    ProcessReader::Roots roots;
    roots.watchApplicationFolders = false; // the command ends long before a change could matter
    ProcessReader processes(std::move(roots));
    // Nothing here shows disk figures.
    processes.setReadsDiskTraffic(false);
    processes.setReadThreads(readThreads);
    ProjectsReader::Environment environment = ProjectsReader::systemEnvironment();
    environment.readThreads = readThreads;
    ProjectsReader projects(std::move(environment),
        [](const std::string& name, const std::vector<std::string>& words, const std::vector<int>& ports, bool shell,
            int32_t parent, const std::optional<std::string>& framework) {
            return processRole::classify(name, words, ports, shell, parent, framework);
        });
    UserDefaults defaults(UserDefaults::standardFile());
    CliContext context { processes, projects, defaults };
    int status = runCommandLine(arguments, context);
    // Output that never arrived (a full disk, a closed stream) fails the command, or a
    // script would take a cut-off document for the whole; a reader that left a pipe
    // early (`| head`) wanted no more and is not told.
    errno = 0;
    const bool unwritten = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (unwritten && errno != EPIPE) {
        printError(std::string("couldn't write the output")
            + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")." : std::string(".")));
        status = 1;
    }
    // Straight out: a stop's late SIGKILL may still sleep on its own thread,
    // and static destructors must not run under it.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace tarnel
