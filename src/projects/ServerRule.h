#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What a development server is, for everything that stops, restarts or cleans
// one up: the process that listens, what it started in its own session, and the
// wrappers above it that exist only to run it (a package runner's script, a
// `sh -c`, a shell running a script file), as long as such a wrapper started
// nothing else. Editors, REPLs, pagers, agents, multiplexers, shells at a prompt
// and launchers that started other work too are never part of a server: they are
// listed, never signalled and never started again.
namespace tarnel::serverRule {

enum class Part {
    program,     // anything else; never climbed through
    wrapper,     // exists to run what it started
    interactive, // a person works in it
    // Keeps what it started running: starts it again when it ends or a file
    // changes (nodemon, `node --watch`, watchexec, `cargo watch`, `next dev`), or
    // runs several servers together (concurrently). Stopping the server without
    // it would only let it start the server again.
    supervisor,
};

// The program as its user calls it: Debian's alternatives names reduced
// ("vim.basic" -> "vim", "emacs-gtk" -> "emacs"), and the name the process gave
// itself (argv[0]) where the executable is a generic interpreter or busybox.
// `name` is the kernel's name of the process.
std::string programName(std::string_view name, const std::vector<std::string>& arguments);

// Every shell by its executable, POSIX or not, and the terminal multiplexers.
bool isShellProgram(std::string_view program);
bool isMultiplexer(std::string_view program);

// What the process is to a server. A shell reading its script from a
// descriptor it was handed (/dev/fd/3) can't be run again and is no wrapper.
Part partOf(std::string_view program, const std::vector<std::string>& arguments);

// One process as the rule sees it.
struct Node {
    int32_t pid = 0;
    int32_t ppid = 0;
    int32_t session = 0; // 0: unknown, taken as the same as any other
    Part part = Part::program;
    bool listens = false; // on any TCP port, whatever range the listing shows
    bool member = false;  // one of the project's processes: only those can belong
    std::string command;  // its argument words joined, empty when unread
    // A shell running a script file from outside the project that leads no process
    // group, in a group whose leader has ended: a subshell the script forked
    // (`( cd web && npm run dev ) &`) and left behind when it ended. It carries the
    // whole script's words. (The project's own loop, `./dev.sh`, is never one.)
    bool subshellLeftBehind = false;
};

// For every member that belongs to a server, the pid of that server's top (its
// outermost wrapper or supervisor, else its first listener). A supervisor is
// climbed when everything below it is the project's and nobody works in it;
// whatever else it runs (a second server, a build watcher) is then part of the
// same server, since it goes and comes back with it. `nodes` holds every process of
// the sample, so that a wrapper's whole tree is known.
std::map<int32_t, int32_t> serverTops(const std::vector<Node>& nodes);

} // namespace tarnel::serverRule
