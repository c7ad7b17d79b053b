/*
 * Turns a command line into one command and an exit status. runCommandLineMode makes the readers
 * and the defaults, passes the arguments to runCommandLine, then checks that the output arrived
 * and ends the process. runCommandLine looks the command word up in a table of forms, answers
 * requests for help and the version first, checks options and positional arguments against the
 * form, and then calls the command. The table serves both these checks and the per-command help,
 * so a new option has to be entered there before a command can receive it.
 */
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
#include <string>
#include <thread>
#include <vector>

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

constexpr std::string_view OptionsText
    = "  --help, -h                      this help, or a command's own (tarnel stop --help)\n"
      "  --version                       print the version";

constexpr std::string_view ExitStatusText
    = "Exit status:\n"
      "  0    done\n"
      "  1    the command failed or was declined\n"
      "  3    open: no browser could open the page\n"
      "  64   the command line was wrong\n"
      "  127  the tarnel launcher couldn't find Tarnel";

// What one command word accepts: its options, and whether it takes a server.
struct CommandForm {
    // The first word is the name runCommandLine dispatches on and the others are aliases, so
    // "kill" runs as "stop". A form needs at least one word, because front() is taken from this
    // list.
    std::vector<std::string_view> words;
    std::string_view usage;
    std::string_view about;
    // Exact spellings: a long option and its short form are separate entries, and one left out
    // here is refused as unknown.
    std::vector<std::string_view> options;
    bool takesTarget = false;
};

// Built once, on the first call, and kept until the process ends, so the pointers that formOf
// returns stay valid.
const std::vector<CommandForm>& commandForms()
{
    static const std::vector<CommandForm> forms = {
        { { "servers", "browse" }, "tarnel [servers|browse] [--all] [--json]",
            "Browse, open, stop and restart servers; on a pipe, or with --json, print the list.\n"
            "  --all    every project with something running\n"
            "  --json   the list as JSON",
            { "--all", "--json" } },
        { { "list", "ls" }, "tarnel list [--all] [--json]",
            "Print the servers.\n"
            "  --all    every project with something running\n"
            "  --json   as JSON",
            { "--all", "--json" } },
        { { "open" }, "tarnel open <port|project>", "Open a server in the browser.", {}, true },
        { { "stop", "kill" }, "tarnel stop <port|project> [--force]",
            "Stop a server and everything it started.\n"
            "  --force, -f   at once, without waiting for it to end",
            { "--force", "-f" }, true },
        { { "restart" }, "tarnel restart <port|project> [--force]",
            "Stop a server and start the same command again.\n"
            "  --force, -f   stop it at once, without waiting for it to end",
            { "--force", "-f" }, true },
        { { "cleanup", "clean" }, "tarnel cleanup [--yes]",
            "Stop idle servers and ones whose folder was deleted, after asking once.\n"
            "  --yes, -y   without asking",
            { "--yes", "-y" } },
        { { "help" }, "tarnel help [command]", "Print this help, or a command's own.", {} },
        { { "version" }, "tarnel version", "Print the version.", {} },
    };
    return forms;
}

const CommandForm* formOf(std::string_view word)
{
    for (const auto& form : commandForms()) {
        if (std::find(form.words.begin(), form.words.end(), word) != form.words.end())
            return &form;
    }
    return nullptr;
}

std::string commandHelp(const CommandForm& form)
{
    return "usage: " + std::string(form.usage) + "\n\n" + std::string(form.about) + "\n\n" + std::string(ExitStatusText);
}

// Prints the message with the usage on standard error and returns 64, so a caller can report and
// leave in one statement.
int usageError(const std::string& what)
{
    printError(what + "\n\n" + std::string(usageText));
    return 64;
}

std::optional<std::string> positionalAt(const CommandArguments& split, std::size_t index)
{
    if (index < split.positional.size())
        return split.positional[index];
    return std::nullopt;
}

} // namespace

// Looks at the second argument alone: the same switch further along the line does not start this
// mode.
bool isCommandLineLaunch(int argc, const char* const* argv)
{
    if (argc < 2 || !argv || !argv[1])
        return false;
    const std::string_view second = argv[1];
    return second == CliArgument || second == LensScanArgument;
}

// "stop 3000 --force" gives the positionals "stop" and "3000" and the option "--force". There is
// no form for an option with a separate value, a lone "-" counts as an option, and a repeated
// option is stored once.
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

std::string helpText()
{
    return std::string(usageText) + "\n" + std::string(OptionsText) + "\n\n" + std::string(ExitStatusText);
}

int runCommandLine(const std::vector<std::string>& arguments, CliContext& context)
{
    const auto split = splitArguments(arguments);
    const auto has = [&](const char* option) { return split.options.contains(option); };
    const auto word = positionalAt(split, 0);
    const auto target = positionalAt(split, 1);
    // Without a command word the form is that of "servers", so a bare "--all" is checked against
    // its options. An unknown word gives null, which is reported only after help and version have
    // been answered.
    const CommandForm* form = formOf(word.value_or("servers"));

    // Asking for help or the version never runs a command, wherever it is asked.
    if (has("--help") || has("-h") || (word == "help" && !target)) {
        // The test of word matters: a bare "--help" has the form of "servers" but should print the
        // general help. An unknown word with "--help" also gets the general help and status 0.
        printLine(form && word && word != "help" ? commandHelp(*form) : helpText());
        return 0;
    }
    if (word == "help") {
        // target has a value here, since "help" without one has already returned above.
        const CommandForm* about = formOf(*target);
        if (!about)
            return usageError("no command '" + terminalSafe(*target) + "'");
        printLine(commandHelp(*about));
        return 0;
    }
    if (has("--version") || word == "version") {
        printLine(TARNEL_VERSION);
        return 0;
    }
    if (!form)
        return usageError("unknown command '" + terminalSafe(*word) + "'");
    for (const auto& option : split.options) {
        if (std::find(form->options.begin(), form->options.end(), option) == form->options.end())
            return usageError("unknown option '" + terminalSafe(option) + "'");
    }
    // "stop 3000 x" allows two positionals and has three, so index 2, "x", is reported. A missing
    // target is not caught here: it reaches the command as an empty optional.
    const std::size_t allowed = (word ? 1 : 0) + (form->takesTarget ? 1 : 0);
    if (split.positional.size() > allowed)
        return usageError("unexpected argument '" + terminalSafe(split.positional[allowed]) + "'");

    const std::string_view command = form->words.front();
    if (command == "servers") {
        // The browser needs a terminal for both its input and its output; with either one
        // redirected, the list is printed instead.
        if (::isatty(0) == 1 && ::isatty(1) == 1 && !has("--json"))
            return runBrowser(context);
        return listCommand(has("--all"), has("--json"), context);
    }
    if (command == "list")
        return listCommand(has("--all"), has("--json"), context);
    if (command == "stop")
        return stopCommand(target, context, split.options);
    if (command == "restart")
        return restartCommand(target, context, split.options);
    if (command == "open")
        return targetCommand(target, context, openInBrowser);
    // Only "cleanup" is left at this point, since help and version returned earlier. A form added
    // to the table needs its own branch above this line, or its word would run a cleanup.
    return cleanupCommand(has("--yes") || has("-y"), context);
}

void runCommandLineMode(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    // Starts at 2 to skip the program name and the switch that selected this mode.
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
    // The context holds references to these three locals, so they have to be made before it and
    // outlive the command.
    CliContext context { processes, projects, defaults };
    int status = runCommandLine(arguments, context);
    // Output that never arrived (a full disk, a closed stream) fails the command, or a
    // script would take a cut-off document for the whole; a reader that left a pipe
    // early (`| head`) wanted no more and is not told.
    errno = 0;
    // ferror also reports a write that failed earlier, while the command ran. The flush may then
    // succeed and leave errno at 0, in which case the message gives no reason.
    const bool unwritten = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (unwritten && errno != EPIPE) {
        printError(std::string("couldn't write the output")
            + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")." : std::string(".")));
        status = 1;
    }
    // Straight out: a stop's late SIGKILL may still sleep on its own thread,
    // and static destructors must not run under it.
    std::fflush(nullptr);
    // _Exit does not flush the stdio buffers itself, so the flush has to come before it.
    std::_Exit(status);
}

} // namespace tarnel
