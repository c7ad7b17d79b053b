#include "platform/ProcessArguments.h"

#include "base/Utf8.h"
#include "platform/ProcFiles.h"

namespace tarnel {

namespace {

// Splits at NUL bytes; a trailing NUL ends the last word instead of starting an empty one.
std::vector<std::string_view> nulWords(std::string_view bytes)
{
    std::vector<std::string_view> words;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        words.push_back(bytes.substr(0, end));
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return words;
}

} // namespace

ProcessArguments parseProcessArguments(std::string_view executable, std::string_view cmdline,
    std::string_view environ)
{
    ProcessArguments result;
    result.executable = toValidUtf8(executable);
    for (auto word : nulWords(cmdline))
        result.arguments.push_back(toValidUtf8(word));
    for (auto entry : nulWords(environ)) {
        if (entry.empty())
            break;
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        result.environment[toValidUtf8(entry.substr(0, equals))] = toValidUtf8(entry.substr(equals + 1));
    }
    return result;
}

std::optional<ProcessArguments> processArguments(pid_t pid, const std::filesystem::path& procRoot)
{
    const auto dir = procRoot / std::to_string(pid);
    auto cmdline = readProcFile(dir / "cmdline");
    // A kernel thread or a zombie has an empty argument area: nothing to read.
    if (!cmdline || cmdline->empty())
        return std::nullopt;
    auto environ = readProcFile(dir / "environ");
    std::string exe = readProcLink(dir / "exe").value_or(std::string());
    return parseProcessArguments(exe, *cmdline, environ.value_or(std::string()));
}

} // namespace tarnel
