#include "projects/LaunchCommand.h"

#include "projects/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnel::launchCommand {

namespace {

std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string text = resolved;
    std::free(resolved);
    return text;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string environmentValue(const ProcessArguments& process, const char* name)
{
    auto it = process.environment.find(name);
    return it == process.environment.end() ? std::string() : it->second;
}

// The first PATH entry that holds the word as a program leading to the file
// (a real path); empty when none does.
std::string throughPath(const std::string& word, const ProcessArguments& process, const std::string& directory,
    const std::string& target)
{
    if (target.empty())
        return {};
    std::string path = environmentValue(process, "PATH");
    if (!process.environment.contains("PATH"))
        path = "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const auto colon = path.find(':', from);
        std::string entry = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (entry.empty())
            entry = ".";
        if (!entry.starts_with('/'))
            entry = directory + "/" + entry;
        const std::string candidate = entry + "/" + word;
        if (isExecutableFile(candidate) && realPath(candidate) == target)
            return candidate;
        if (colon == std::string::npos)
            return {};
        from = colon + 1;
    }
}

// The same for the process's executable.
std::string throughPath(const std::string& word, const ProcessArguments& process, const std::string& directory)
{
    return throughPath(word, process, directory, realPath(process.executable));
}

// The interpreter line of an executable file ("#!/usr/bin/env python3"):
// the interpreter and the one argument the kernel passes with it.
struct Interpreter {
    std::string program;
    std::optional<std::string> argument;
};

std::optional<Interpreter> interpreterLine(const std::string& path)
{
    if (!isExecutableFile(path))
        return std::nullopt;
    // Non-blocking, so a FIFO planted in the script's place cannot hold the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    char buffer[256]; // what the kernel reads of it
    ssize_t size = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::read(fd, buffer, sizeof buffer) : -1;
    ::close(fd);
    if (size < 3 || buffer[0] != '#' || buffer[1] != '!')
        return std::nullopt;
    std::string_view line(buffer + 2, std::size_t(size - 2));
    line = line.substr(0, line.find('\n'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto trim = [&](std::string_view text) {
        while (!text.empty() && blank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && (blank(text.back()) || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    };
    line = trim(line);
    std::size_t end = 0;
    while (end < line.size() && !blank(line[end]))
        ++end;
    if (end == 0)
        return std::nullopt;
    Interpreter interpreter { std::string(line.substr(0, end)), std::nullopt };
    if (const auto rest = trim(line.substr(end)); !rest.empty())
        interpreter.argument = std::string(rest);
    return interpreter;
}

bool isShellScript(const std::vector<std::string>& words)
{
    return words.size() >= 3 && isShellName(lastComponent(words[0])) && words[1] == "-c";
}

bool isSystemFolder(std::string_view folder)
{
    for (std::string_view system : { "/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin", "/usr/local/sbin" }) {
        if (folder == system)
            return true;
    }
    return false;
}

// "PATH=... VIRTUAL_ENV=... " for the variables the process has.
std::string assignments(const ProcessArguments& process)
{
    std::string text;
    for (const char* name : { "PATH", "VIRTUAL_ENV" }) {
        auto it = process.environment.find(name);
        if (it != process.environment.end())
            text += std::string(name) + "=" + singleQuoted(it->second) + " ";
    }
    return text;
}

} // namespace

bool namesExecutable(const ProcessArguments& process, const std::string& directory)
{
    if (process.arguments.empty() || process.executable.empty())
        return false;
    std::string_view word = process.arguments.front();
    // A login shell's "-bash".
    if (word.starts_with('-'))
        word.remove_prefix(1);
    if (word.empty())
        return false;
    if (lastComponent(word) == lastComponent(process.executable))
        return true;
    const std::string executable = realPath(process.executable);
    if (executable.empty())
        return false;
    if (word.find('/') != std::string_view::npos) {
        const std::string path = word.starts_with('/') ? std::string(word) : directory + "/" + std::string(word);
        return realPath(path) == executable;
    }
    return !throughPath(std::string(word), process, directory).empty();
}

std::optional<std::vector<std::string>> scriptWords(const ProcessArguments& process, const std::string& directory)
{
    const auto& words = process.arguments;
    // The kernel runs `./serve.py` as its interpreter line followed by the
    // script's path as it was given (with a slash: the shell passes a script
    // found on the PATH by its whole path), and env, when the line names it,
    // runs the program it names with the same words.
    for (std::size_t at = 1; at <= 2 && at < words.size(); ++at) {
        const std::string& script = words[at];
        if (script.find('/') == std::string::npos)
            continue;
        const std::string path = script.starts_with('/') ? script : directory + "/" + script;
        const auto line = interpreterLine(path);
        if (!line)
            continue;
        const bool direct = words[0] == line->program
            && (at == 1 ? !line->argument : line->argument && words[1] == *line->argument);
        const bool throughEnv = at == 1 && lastComponent(line->program) == "env" && line->argument
            && line->argument->find_first_of(" \t") == std::string::npos && words[0] == *line->argument;
        if (!direct && !throughEnv)
            continue;
        std::vector<std::string> typed(words.begin() + std::ptrdiff_t(at), words.end());
        // Found on the PATH: typed by its name.
        const std::string name(lastComponent(script));
        if (script.starts_with('/') && !throughPath(name, process, directory, realPath(path)).empty())
            typed.front() = name;
        return typed;
    }
    return std::nullopt;
}

std::string programWord(const ProcessArguments& process, const std::string& directory)
{
    const std::string& word = process.arguments.front();
    if (word.find('/') != std::string::npos)
        return word;
    if (auto found = throughPath(word, process, directory); !found.empty())
        return found;
    return process.executable.empty() ? word : process.executable;
}

std::optional<std::string> packageRunnerCommand(const ProcessArguments& child)
{
    const std::string runner = environmentValue(child, "npm_command");
    const std::string event = environmentValue(child, "npm_lifecycle_event");
    const std::string script = environmentValue(child, "npm_lifecycle_script");
    if (runner.empty() || event.empty())
        return std::nullopt;
    // The child runs the script through `sh -c TEXT`; its words are real.
    const std::vector<std::string>& words = child.arguments;
    const std::string text = isShellScript(words) ? words[2] : std::string();
    if (runner == "exec") {
        if (text.empty())
            return std::nullopt;
        return "npx " + text;
    }
    if (runner != "run" && runner != "run-script")
        return std::nullopt;
    std::string command = "npm run " + shellWord(event);
    // "npm run dev -- --port 3001" runs the script text with the words after it.
    if (!script.empty() && text.size() > script.size() + 1 && text.starts_with(script + " "))
        command += " -- " + text.substr(script.size() + 1);
    return command;
}

std::optional<std::string> command(const ProcessArguments& process, const std::string& directory,
    const std::vector<ProcessArguments>& children)
{
    if (!namesExecutable(process, directory)) {
        // The title is whatever the program chose, not how it was started: only a
        // child's facts can still tell.
        for (const auto& child : children) {
            if (auto text = packageRunnerCommand(child))
                return assignments(process) + *text;
        }
        return std::nullopt;
    }
    const auto& words = process.arguments;
    // The process's PATH goes with it where a login profile could lose what it
    // found: a virtualenv, or a program outside the system's folders (a version
    // manager's node, a project's own tools). A plain system program needs none.
    const std::string program = programWord(process, directory);
    const std::string_view folder = std::string_view(program).substr(0, program.rfind('/'));
    const bool keepPath = process.environment.contains("VIRTUAL_ENV") || isShellScript(words)
        || (program.find('/') != std::string::npos && !isSystemFolder(folder));
    if (!keepPath) {
        std::string text;
        for (std::size_t i = 0; i < words.size(); ++i)
            text += (i > 0 ? " " : "") + shellWord(i == 0 ? program : words[i]);
        return text;
    }
    if (isShellScript(words)) {
        // Script text is not one simple command: the variables are exported for all of it.
        std::string exported = assignments(process);
        return exported.empty() ? words[2] : "export " + exported.substr(0, exported.size() - 1) + "\n" + words[2];
    }
    std::string text = assignments(process);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += shellWord(i == 0 ? program : words[i]);
    }
    return text;
}

} // namespace tarnel::launchCommand
