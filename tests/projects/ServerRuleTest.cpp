/*
 * Checks, by tables of cases, how a process gets its program name, which part it plays beside a
 * server, and which processes together form one server. The stages are tested apart: the table for
 * partOf writes out names of the form programName returns, and the process trees state their parts
 * outright, so a failure points at a single rule. Rows often come in near pairs that differ in one
 * argument or one child, and that difference marks the edge of a rule.
 */
#include "projects/ServerRule.h"

#include <gtest/gtest.h>

namespace tarnel::serverRule {
namespace {

// The name is settled from two sources that may disagree, the comm value and the first argument.
// Neither wins outright: vim.basic started as vim becomes vim, but python3.11 started as python3
// keeps its version.
TEST(ServerRule, ProgramNamesAsTheirUsersKnowThem)
{
    struct Case {
        const char* name;
        std::string comm;
        std::vector<std::string> arguments;
        std::string expected;
    };
    // Several rows need cleaning up as well as choosing: the path before python3, the dash of a
    // login shell, and what follows the first word in "npm run dev" or "tmux: server" must all go.
    // With no arguments at all, comm has to be enough.
    const Case cases[] = {
        { "Debian's vim alternatives", "vim.basic", { "vim", "notes.md" }, "vim" },
        { "vim.tiny started as vi", "vim.tiny", { "vi" }, "vim" },
        { "emacs built for gtk", "emacs-gtk", { "emacs", "-nw" }, "emacs" },
        { "neovim", "nvim", { "nvim" }, "nvim" },
        { "an interpreter that calls itself vim", "python3", { "vim", "-c", "pass" }, "vim" },
        { "a python REPL stays python", "python3", { "/usr/bin/python3", "-i" }, "python3" },
        { "versioned python", "python3.11", { "python3" }, "python3.11" },
        { "busybox as sh", "busybox", { "sh", "-c", "node server.js" }, "sh" },
        { "a login shell", "-bash", { "-bash" }, "bash" },
        { "a rewritten npm title", "npm run dev", { "npm run dev" }, "npm" },
        { "the tmux server", "tmux: server", { "tmux" }, "tmux" },
        { "node running a file", "node", { "node", "server.js" }, "node" },
        { "nothing readable", "node", {}, "node" },
    };
    for (const auto& c : cases) {
        // The trace puts the row's name into a failure message. Since EXPECT_EQ does not stop the
        // test, the remaining rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(programName(c.comm, c.arguments), c.expected);
    }
}

// The part depends on the arguments as much as on the program: the same node is interactive when
// bare, a program with server.js, and a supervisor with --watch.
TEST(ServerRule, WhatEachProcessIsToAServer)
{
    struct Case {
        const char* name;
        std::string program;
        // An empty list means the arguments could not be read, which differs from a program
        // started without any. So python3 with {} counts as a program, while { "python3" } is a
        // REPL.
        std::vector<std::string> arguments;
        Part expected;
    };
    // A shell is a wrapper when it has -c or a script file, even after an option such as -e. It is
    // interactive when bare, with -i or -s, or when the script is a descriptor such as /dev/fd/3.
    // Tools run by node are known by the file's whole name, so .bin/nodemon is a supervisor but
    // nodemon-notes.js is not. The subcommand can decide too: next dev supervises while next start
    // serves, and npm run wraps while npm install does not.
    const Case cases[] = {
        { "sh -c", "sh", { "sh", "-c", "vite" }, Part::wrapper },
        { "dash -c", "dash", { "dash", "-c", "node server.js" }, Part::wrapper },
        { "bash -lc", "bash", { "bash", "-lc", "npm run dev" }, Part::wrapper },
        { "busybox sh -c", "sh", { "sh", "-c", "x" }, Part::wrapper },
        { "mksh running a script", "mksh", { "mksh", "./dev.sh" }, Part::wrapper },
        { "sh running a script", "sh", { "sh", "-e", "./dev.sh" }, Part::wrapper },
        { "zsh running a script", "zsh", { "zsh", "start.sh" }, Part::wrapper },
        { "a script handed as a descriptor", "bash", { "bash", "/dev/fd/3" }, Part::interactive },
        { "a shell at a prompt", "bash", { "bash" }, Part::interactive },
        { "a login shell", "zsh", { "-zsh" }, Part::interactive },
        { "an interactive shell with a script", "bash", { "bash", "-i", "x.sh" }, Part::interactive },
        { "commands from standard input", "sh", { "sh", "-s" }, Part::interactive },
        { "npm run dev", "npm", { "npm", "run", "dev" }, Part::wrapper },
        { "a rewritten npm title", "npm", { "npm run dev" }, Part::wrapper },
        { "a rewritten title padded with empty arguments", "npm", { "npm run dev", "", "" }, Part::wrapper },
        { "npm start", "npm", { "npm", "start" }, Part::wrapper },
        { "npx", "npx", { "npx", "vite" }, Part::wrapper },
        { "yarn dev", "yarn", { "yarn", "dev" }, Part::wrapper },
        { "pnpm dev", "pnpm", { "pnpm", "dev" }, Part::wrapper },
        { "npm install", "npm", { "npm", "install" }, Part::program },
        { "uv run", "uv", { "uv", "run", "uvicorn", "app:app" }, Part::wrapper },
        { "vim", "vim", { "vim", "server.js" }, Part::interactive },
        { "nano", "nano", { "nano" }, Part::interactive },
        { "emacs", "emacs", { "emacs" }, Part::interactive },
        { "less", "less", { "less", "log.txt" }, Part::interactive },
        { "tail -f", "tail", { "tail", "-f", "x.log" }, Part::interactive },
        { "tmux", "tmux", { "tmux" }, Part::interactive },
        { "screen", "screen", { "screen" }, Part::interactive },
        { "an agent session", "claude", { "claude" }, Part::interactive },
        { "a python REPL", "python3", { "python3" }, Part::interactive },
        { "python -i", "python3", { "python3", "-i" }, Part::interactive },
        { "python -i with a script", "python3", { "python3", "-i", "x.py" }, Part::interactive },
        { "a node REPL", "node", { "node" }, Part::interactive },
        { "node's repl", "deno", { "deno", "repl" }, Part::interactive },
        { "psql", "psql", { "psql", "shop" }, Part::interactive },
        { "a python server", "python3", { "python3", "-m", "http.server" }, Part::program },
        { "a python script", "python3", { "python3", "-u", "agent.py" }, Part::program },
        { "a python warning option", "python3", { "python3", "-W", "ignore", "app.py" }, Part::program },
        { "node running a file", "node", { "node", "--inspect", "server.js" }, Part::program },
        { "vite", "node", { "node", "/w/node_modules/.bin/vite" }, Part::program },
        { "arguments unreadable", "python3", {}, Part::program },
        { "an unknown program", "devserver", { "devserver" }, Part::program },
        { "nodemon from node_modules", "node", { "node", "/w/node_modules/.bin/nodemon", "server.js" },
            Part::supervisor },
        { "node --watch", "node", { "node", "--watch", "server.js" }, Part::supervisor },
        { "node --watch-path", "node", { "node", "--watch-path=src", "server.js" }, Part::supervisor },
        { "concurrently", "node", { "node", "/w/node_modules/.bin/concurrently", "node web.js", "node api.js" },
            Part::supervisor },
        { "next dev", "node", { "node", "/w/node_modules/.bin/next", "dev" }, Part::supervisor },
        { "next start serves itself", "node", { "node", "/w/node_modules/.bin/next", "start" }, Part::program },
        { "watchexec", "watchexec", { "watchexec", "-r", "cargo", "run" }, Part::supervisor },
        { "cargo watch", "cargo", { "cargo", "watch", "-x", "run" }, Part::supervisor },
        { "a script named like one is read as its file", "node", { "node", "nodemon-notes.js" }, Part::program },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(partOf(c.program, c.arguments), c.expected);
    }
}

// A process tree as a scan sees it: pid, parent, session, part, listens, in the project.
Node node(int32_t pid, int32_t ppid, Part part = Part::program, bool listens = false, bool member = true,
    int32_t session = 100, std::string command = {})
{
    // The session is third in Node but comes late in the parameters, because few rows change it.
    // Node's last field stays at its default here, so the row that needs it builds its Node
    // directly.
    return { pid, ppid, session, part, listens, member, std::move(command) };
}

// A server grows from a listening process: down to what that process started in the same session,
// and up through parents that exist only to run it. How far up it may go depends on the part of
// each parent.
TEST(ServerRule, AServerIsItsListenerWhatItStartedAndTheWrappersThatOnlyRunIt)
{
    // A wrapper joins the server while the server is all it runs. Pid 40 started two servers, so
    // 41 and 42 each stand alone. Pid 45 also has two children, and its subshell 46 carries the
    // same command, so 46 is left out although 47 is its single child.
    const Part W = Part::wrapper;
    // An interactive process is neither climbed nor taken in from below, and its own port does not
    // make it a server, as pid 60 shows.
    const Part I = Part::interactive;
    // A plain program above a listener normally ends the climb, as the agent at pid 30 does. It
    // joins when it listens itself, like 70 above 71, or when its child repeats its command, like
    // 136 above 137.
    const Part P = Part::program;
    // A supervisor may have several children and still be climbed, which makes 111 to 117 one
    // server. That ends as soon as a child is interactive (122) or outside the project (127).
    const Part S = Part::supervisor;
    struct Case {
        const char* name;
        std::vector<Node> nodes;
        // Maps each pid to the topmost pid of its server. A pid that belongs to no server has no
        // entry, so an empty map means no server was found.
        std::map<int32_t, int32_t> expected;
    };
    // In the first row, 13 listens. Its parents 12 and 11 are wrappers with one child each, so the
    // climb passes both and stops at the interactive 10. Pid 14 is added from below, and all four
    // map to 11.
    const Case cases[] = {
        { "npm run dev: npm, its sh -c, vite and esbuild",
            { node(1, 0, P, false, false), node(10, 1, I), node(11, 10, W), node(12, 11, W), node(13, 12, P, true),
                node(14, 13) },
            { { 11, 11 }, { 12, 11 }, { 13, 11 }, { 14, 11 } } },
        { "vim after :!node server.js: the sh -c goes, vim stays",
            { node(20, 1, I), node(21, 20, W), node(22, 21, P, true) }, { { 21, 21 }, { 22, 21 } } },
        { "an agent that spawned npm run dev and keeps running",
            { node(30, 1, P), node(31, 30, W), node(32, 31, W), node(33, 32, P, true) },
            { { 31, 31 }, { 32, 31 }, { 33, 31 } } },
        { "an agent that started a server and a test run",
            { node(35, 1, P), node(36, 35, W), node(37, 36, P, true), node(38, 35, P) }, { { 36, 36 }, { 37, 36 } } },
        { "a launcher script that started two servers and waits",
            { node(40, 1, W), node(41, 40, P, true), node(42, 40, P, true) }, { { 41, 41 }, { 42, 42 } } },
        { "a launcher's forked subshell carries the whole script",
            { node(45, 1, W, false, true, 100, "bash start.sh"), node(46, 45, W, false, true, 100, "bash start.sh"),
                node(47, 46, P, true), node(48, 45, P, true) },
            { { 47, 47 }, { 48, 48 } } },
        { "a subshell its launcher script left behind when it ended",
            { Node { 140, 1, 100, W, false, true, "bash start.sh", true }, node(141, 140, W), node(142, 141, P, true) },
            { { 141, 141 }, { 142, 141 } } },
        { "a dev.sh loop under dash", { node(50, 1, I), node(51, 50, W), node(52, 51, P, true) },
            { { 51, 51 }, { 52, 51 } } },
        { "a REPL that listens is no server", { node(60, 1, I, true) }, {} },
        { "uvicorn's reloader and its listening worker", { node(70, 1, P, true), node(71, 70, P, true) },
            { { 70, 70 }, { 71, 70 } } },
        { "a wrapper outside the project is not climbed",
            { node(80, 1, W, false, false), node(81, 80, P, true) }, { { 81, 81 } } },
        { "a listener's child in a session of its own is its own server",
            { node(90, 1, P, true), node(91, 90, P, true, true, 200), node(92, 90, P, false, true, 200) },
            { { 90, 90 }, { 91, 91 } } },
        { "an editor below a server is never part of it", { node(95, 1, P, true), node(96, 95, I) }, { { 95, 95 } } },
        { "a process without a port is no server", { node(97, 1, W), node(98, 97, P) }, {} },
        { "nodemon under npm: the whole chain from npm down",
            { node(100, 1, I), node(101, 100, W), node(102, 101, W), node(103, 102, S), node(104, 103, W),
                node(105, 104, P, true) },
            { { 101, 101 }, { 102, 101 }, { 103, 101 }, { 104, 101 }, { 105, 101 } } },
        { "concurrently's two servers and a build watcher are one server under npm",
            { node(110, 1, I), node(111, 110, W), node(112, 111, S), node(113, 112, W), node(114, 113, P, true),
                node(115, 112, W), node(116, 115, P, true), node(117, 112, P) },
            { { 111, 111 }, { 112, 111 }, { 113, 111 }, { 114, 111 }, { 115, 111 }, { 116, 111 },
                { 117, 111 } } },
        { "a supervisor that runs an editor too is not climbed",
            { node(120, 1, S), node(121, 120, P, true), node(122, 120, I) }, { { 121, 121 } } },
        { "a supervisor whose other child works in another project is not climbed",
            { node(125, 1, S), node(126, 125, P, true), node(127, 125, P, true, false) }, { { 126, 126 } } },
        { "Django's reloader runs its own command again and goes with it",
            { node(135, 1, I), node(136, 135, P, false, true, 100, "python3 manage.py runserver"),
                node(137, 136, P, true, true, 100, "python3 manage.py runserver") },
            { { 136, 136 }, { 137, 136 } } },
        { "a program that started a server of another command is not climbed",
            { node(138, 1, P, false, true, 100, "python3 tool.py"),
                node(139, 138, P, true, true, 100, "python3 manage.py runserver") },
            { { 139, 139 } } },
        { "a loop typed at an interactive shell: the shell is never part of it",
            { node(130, 1, I), node(131, 130, P, true) }, { { 131, 131 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole map is compared, so a process wrongly drawn into a server fails the row just
        // as a missing one does.
        EXPECT_EQ(serverTops(c.nodes), c.expected);
    }
}

} // namespace
} // namespace tarnel::serverRule
