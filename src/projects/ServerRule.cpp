#include "projects/ServerRule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <unordered_map>

namespace tarnel::serverRule {

namespace {

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view baseName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view firstWord(std::string_view text)
{
    const auto blank = text.find(' ');
    return blank == std::string_view::npos ? text : text.substr(0, blank);
}

// The argument words; a title rewritten into one text ("npm run dev") split at its blanks.
std::vector<std::string> wordsOf(const std::vector<std::string>& arguments)
{
    // A process that rewrote its title leaves one argument with blanks, often
    // followed by the empty ones that padding the old argument area left.
    const bool title = !arguments.empty() && arguments.front().find(' ') != std::string::npos
        && std::all_of(arguments.begin() + 1, arguments.end(), [](const std::string& word) { return word.empty(); });
    if (!title)
        return arguments;
    std::vector<std::string> words;
    std::string_view text = arguments.front();
    while (!text.empty()) {
        const auto blank = text.find(' ');
        if (blank != 0)
            words.emplace_back(text.substr(0, blank));
        if (blank == std::string_view::npos)
            break;
        text.remove_prefix(blank + 1);
    }
    return words;
}

constexpr std::array<std::string_view, 14> ShellPrograms = { "sh", "dash", "bash", "zsh", "fish", "ksh", "mksh",
    "ksh93", "ash", "yash", "tcsh", "csh", "nu", "xonsh" };

// Executables that run whatever the process names itself as.
bool isGenericInterpreter(std::string_view name)
{
    static constexpr std::array<std::string_view, 7> Names = { "node", "nodejs", "perl", "ruby", "busybox", "bun",
        "deno" };
    return among(Names, name) || name.starts_with("python");
}

constexpr std::array<std::string_view, 22> Editors = { "vi", "vim", "nvim", "view", "vimdiff", "gvim", "ex", "nvi",
    "elvis", "nano", "pico", "emacs", "emacsclient", "micro", "hx", "helix", "kak", "joe", "jed", "ne", "mg",
    "mcedit" };

constexpr std::array<std::string_view, 26> InteractivePrograms = { "less", "more", "most", "man", "tail", "watch",
    "top", "htop", "btop", "atop", "glances", "irb", "pry", "ipython", "bpython", "ptpython", "ghci", "iex", "erl",
    "psql", "mysql", "sqlite3", "redis-cli", "mongosh", "mongo", "tig" };

constexpr std::array<std::string_view, 10> Agents = { "claude", "codex", "aider", "gemini", "goose", "opencode",
    "cursor-agent", "amp", "copilot", "crush" };

// Reduces an alternatives name to the program it stands for: "vim.basic",
// "vim.tiny", "emacs-gtk", "emacs-nox", "python3.11" stays (the interpreter rules
// read its prefix).
std::string withoutVariant(std::string name)
{
    if (const auto dot = name.find('.'); dot != std::string::npos && dot > 0) {
        const std::string stem = name.substr(0, dot);
        if (among(Editors, stem) || among(ShellPrograms, stem))
            return stem;
    }
    for (std::string_view stem : { "emacs", "vim", "nvim" }) {
        if (name.size() > stem.size() && name.starts_with(stem) && name[stem.size()] == '-')
            return std::string(stem);
    }
    // emacs29, emacs-29.1
    if (name.starts_with("emacs") && name.size() > 5 && std::isdigit(static_cast<unsigned char>(name[5])))
        return "emacs";
    return name;
}

// The words after the options of an interpreter: its script or module, if any.
// Options that take a value in the next word are passed over with it.
bool runsSomething(const std::vector<std::string>& words, bool python)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-i" || word == "--interactive" || word == "-")
            return false;
        if (word == "-c" || word == "-m" || word == "-e" || word == "--eval" || word == "-r" || word == "--require")
            return true;
        if (python && (word == "-W" || word == "-X" || word == "-Q")) {
            ++i;
            continue;
        }
        if (word.starts_with('-'))
            continue;
        // node's own "repl" command, deno's and bun's too
        return word != "repl";
    }
    return false;
}

bool hasInteractiveFlag(const std::vector<std::string>& words)
{
    return std::any_of(words.begin() + (words.empty() ? 0 : 1), words.end(),
        [](const std::string& word) { return word == "-i" || word == "--interactive"; });
}

// A shell's `-c` among its options ("-c", "-lc", "-ec"), before its first operand.
bool hasCommandText(const std::vector<std::string>& words)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-o" || word == "+o" || word == "-O" || word == "+O") {
            ++i;
            continue;
        }
        if (word == "--" || !word.starts_with('-') || word.starts_with("--"))
            return word == "--command";
        if (word.find('c') != std::string::npos)
            return true;
    }
    return false;
}

// The script file a shell runs: its first operand.
std::optional<std::string> scriptOperand(const std::vector<std::string>& words)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-s" || word == "-i")
            return std::nullopt;
        if (word == "--")
            return i + 1 < words.size() ? std::optional(words[i + 1]) : std::nullopt;
        if (word == "-o" || word == "+o" || word == "-O" || word == "+O") {
            ++i;
            continue;
        }
        if (word.starts_with('-') || word.starts_with('+'))
            continue;
        return word.empty() ? std::nullopt : std::optional(word);
    }
    return std::nullopt;
}

// A script that is a file of its own and can be run again: not a pipe or a
// descriptor the shell was handed (`bash /dev/fd/3`, `bash <(…)`).
bool isScriptFile(const std::string& script)
{
    return !script.starts_with("/dev/") && !script.starts_with("/proc/");
}

bool isPackageScript(std::string_view program, const std::vector<std::string>& words)
{
    static constexpr std::array<std::string_view, 6> Runners = { "npm", "pnpm", "yarn", "npx", "pnpx", "bunx" };
    static constexpr std::array<std::string_view, 8> Verbs = { "run", "run-script", "start", "dev", "test", "exec",
        "dlx", "x" };
    const bool runner = among(Runners, program);
    std::vector<std::string_view> operands;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (!words[i].starts_with('-'))
            operands.push_back(words[i]);
    }
    if (operands.empty())
        return false;
    if (program == "npx" || program == "pnpx" || program == "bunx")
        return true;
    if (program == "yarn" || program == "pnpm")
        return operands.front() != "install" && operands.front() != "add";
    if (runner)
        return among(Verbs, operands.front());
    // Runners of other toolchains that keep running with the program below them.
    static constexpr std::array<std::string_view, 7> RunVerbs = { "uv", "poetry", "pipenv", "cargo", "go", "bun",
        "pdm" };
    if (among(RunVerbs, program))
        return operands.front() == "run";
    return program == "nodemon" || program == "timeout";
}

// The position of an interpreter's script among its words; 0 when it runs none.
std::size_t scriptIndex(const std::vector<std::string>& words, bool python)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-c" || word == "-e" || word == "--eval" || word == "-m" || word == "-")
            return 0;
        if (word == "-r" || word == "--require" || (python && (word == "-W" || word == "-X"))) {
            ++i;
            continue;
        }
        if (!word.starts_with('-'))
            return i;
    }
    return 0;
}

// The first word after `from` that is no option, or empty.
std::string_view operandAfter(const std::vector<std::string>& words, std::size_t from)
{
    for (std::size_t i = from + 1; i < words.size(); ++i) {
        if (!words[i].starts_with('-'))
            return words[i];
    }
    return {};
}

bool isSupervisor(std::string_view program, const std::vector<std::string>& words)
{
    // The programs by the name their users type; a node program installed in
    // node_modules/.bin runs as `node …/.bin/nodemon`.
    static constexpr std::array<std::string_view, 14> Supervisors = { "nodemon", "node-dev", "ts-node-dev",
        "concurrently", "npm-run-all", "run-p", "watchexec", "cargo-watch", "air", "reflex", "honcho", "next",
        "nuxt", "nuxi" };
    const bool python = program.starts_with("python");
    std::string_view name = program;
    std::size_t at = 0;
    if (python || program == "node" || program == "nodejs" || program == "bun") {
        for (std::size_t i = 1; i < words.size() && words[i].starts_with('-'); ++i) {
            // node --watch (or --watch-path=…) runs its program again on every change
            if (words[i] == "--watch" || words[i].starts_with("--watch=") || words[i].starts_with("--watch-path"))
                return true;
        }
        at = scriptIndex(words, python);
        if (at == 0)
            return false;
        name = baseName(words[at]);
        for (std::string_view suffix : { ".js", ".cjs", ".mjs", ".py" }) {
            if (name.ends_with(suffix))
                name.remove_suffix(suffix.size());
        }
    }
    if (program == "cargo")
        return operandAfter(words, 0) == "watch";
    // Only the development server supervises; `next start` is the server itself.
    if (name == "next" || name == "nuxt" || name == "nuxi")
        return operandAfter(words, at) == "dev";
    return among(Supervisors, name);
}

} // namespace

std::string programName(std::string_view name, const std::vector<std::string>& arguments)
{
    std::string program(firstWord(name));
    if (program.ends_with(':'))
        program.pop_back(); // "tmux: server"
    if (isGenericInterpreter(program) && !arguments.empty()) {
        std::string_view given = baseName(firstWord(arguments.front()));
        if (given.starts_with('-'))
            given.remove_prefix(1);
        // "python3" running as "python3.11" is still that interpreter.
        if (!given.empty() && !given.starts_with(program) && !program.starts_with(given))
            program = std::string(given);
    }
    if (program.starts_with('-'))
        program.erase(0, 1); // a login shell: "-bash"
    return withoutVariant(program);
}

bool isShellProgram(std::string_view program)
{
    return among(ShellPrograms, program) || program == "login";
}

bool isMultiplexer(std::string_view program)
{
    return program == "tmux" || program == "screen" || program == "zellij" || program == "byobu";
}

Part partOf(std::string_view program, const std::vector<std::string>& arguments)
{
    const std::vector<std::string> words = wordsOf(arguments);
    if (isMultiplexer(program) || among(Editors, program) || among(InteractivePrograms, program)
        || among(Agents, program))
        return Part::interactive;
    if (isShellProgram(program)) {
        if (program == "login" || hasInteractiveFlag(words))
            return Part::interactive;
        if (hasCommandText(words))
            return Part::wrapper;
        if (auto script = scriptOperand(words); script && isScriptFile(*script))
            return Part::wrapper;
        return Part::interactive; // a prompt, a login shell, or commands read from a pipe
    }
    const bool python = program.starts_with("python");
    if (python || program == "node" || program == "nodejs" || program == "deno" || program == "bun"
        || program == "lua" || program == "luajit" || program == "julia" || program == "R" || program == "php"
        || program == "perl" || program == "ruby") {
        // Unreadable arguments say nothing either way.
        if (!words.empty() && (hasInteractiveFlag(words) || !runsSomething(words, python)))
            return Part::interactive;
    }
    if (isSupervisor(program, words))
        return Part::supervisor;
    return isPackageScript(program, words) ? Part::wrapper : Part::program;
}

std::map<int32_t, int32_t> serverTops(const std::vector<Node>& nodes)
{
    std::unordered_map<int32_t, const Node*> byPid;
    std::unordered_map<int32_t, std::vector<int32_t>> children;
    for (const auto& node : nodes) {
        if (byPid.emplace(node.pid, &node).second && node.ppid != node.pid)
            children[node.ppid].push_back(node.pid);
    }
    const auto sameSession = [](const Node& a, const Node& b) {
        return a.session == 0 || b.session == 0 || a.session == b.session;
    };
    const auto isListener = [](const Node& node) {
        return node.member && node.listens && node.part != Part::interactive;
    };
    const auto subtree = [&](int32_t top) {
        std::vector<int32_t> out;
        std::vector<int32_t> stack { top };
        std::set<int32_t> seen;
        while (!stack.empty()) {
            const int32_t pid = stack.back();
            stack.pop_back();
            if (!seen.insert(pid).second)
                continue;
            out.push_back(pid);
            if (auto it = children.find(pid); it != children.end())
                stack.insert(stack.end(), it->second.begin(), it->second.end());
        }
        return out;
    };

    std::map<int32_t, int32_t> tops;
    for (const auto& node : nodes) {
        if (!isListener(node) || byPid.at(node.pid) != &node)
            continue;
        // A listener that one above it in the same session started is part of that one's server.
        bool below = false;
        std::set<int32_t> seen { node.pid };
        for (auto it = byPid.find(node.ppid); it != byPid.end() && it->first > 1 && seen.insert(it->first).second;
             it = byPid.find(it->second->ppid)) {
            if (isListener(*it->second) && sameSession(*it->second, node)) {
                below = true;
                break;
            }
        }
        if (below)
            continue;

        std::vector<int32_t> members;
        for (int32_t pid : subtree(node.pid)) {
            const Node& member = *byPid.at(pid);
            if (member.member && member.part != Part::interactive && sameSession(member, node))
                members.push_back(pid);
        }
        // Up through the wrappers that started this server and nothing else.
        int32_t top = node.pid;
        for (auto it = byPid.find(node.ppid); it != byPid.end() && it->first > 1; it = byPid.find(it->second->ppid)) {
            const Node& parent = *it->second;
            const auto& siblings = children[parent.pid];
            // A subshell that its shell forked (`( … ) &` in a launcher script,
            // which may have ended since) carries the whole script's words:
            // running those again would run it all.
            const auto grand = byPid.find(parent.ppid);
            const bool forked = parent.subshellLeftBehind
                || (!parent.command.empty() && grand != byPid.end() && grand->second->command == parent.command);
            if (!parent.member || forked || std::find(members.begin(), members.end(), parent.pid) != members.end())
                break;
            // A reloader (Django's and Flask's) runs its own command again as its
            // child and ends when that child ends: it goes with the server.
            const Node& below = *byPid.at(top);
            const bool reloader = parent.part == Part::program && !parent.command.empty()
                && parent.command == below.command;
            if (parent.part == Part::wrapper) {
                if (siblings.size() != 1 || siblings.front() != top)
                    break;
                members.push_back(parent.pid);
            } else if (parent.part == Part::supervisor || reloader) {
                // Everything it runs goes and comes back with it, so all of it
                // belongs to this server; one whose tree holds someone's work or
                // another project's processes is not climbed.
                std::vector<int32_t> below;
                bool whole = true;
                for (int32_t pid : subtree(parent.pid)) {
                    const Node& member = *byPid.at(pid);
                    if (!sameSession(member, parent))
                        continue;
                    if (!member.member || member.part == Part::interactive) {
                        whole = false;
                        break;
                    }
                    below.push_back(pid);
                }
                if (!whole)
                    break;
                for (int32_t pid : below) {
                    if (std::find(members.begin(), members.end(), pid) == members.end())
                        members.push_back(pid);
                }
            } else {
                break;
            }
            top = parent.pid;
        }
        for (int32_t pid : members)
            tops.emplace(pid, top);
    }
    return tops;
}

} // namespace tarnel::serverRule
