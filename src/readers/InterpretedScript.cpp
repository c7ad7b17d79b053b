/*
 * Works out from a process's program, kernel name and arguments which script it is running.
 * mayRunScript decides without the arguments whether a script is possible, and scriptArgument then
 * looks for it. For a known interpreter it walks the options by that family's rules until a script
 * or module turns up; for another program it looks for the path that a #! line leaves behind. Code
 * given on the command line yields no result.
 */
#include "readers/InterpretedScript.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnel {
namespace {

enum class Family { none, python, node, ruby, perl, php, shell, lua, other };

std::string_view baseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "python3.11" → "python": the name without its version digits and dots.
std::string_view withoutVersion(std::string_view name)
{
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.'))
        name.remove_suffix(1);
    return name;
}

// The name must match a table entry exactly once the version is gone: "/usr/bin/lua5.4" gives
// "lua", while "python3-config" keeps its ending and gives Family::none.
Family familyOf(std::string_view program)
{
    const std::string_view name = withoutVersion(baseName(program));
    struct Known {
        std::string_view name;
        Family family;
    };
    static constexpr std::array known {
        Known { "python", Family::python }, Known { "pypy", Family::python }, Known { "node", Family::node },
        Known { "nodejs", Family::node }, Known { "bun", Family::node }, Known { "ruby", Family::ruby },
        Known { "perl", Family::perl }, Known { "php", Family::php }, Known { "bash", Family::shell },
        Known { "sh", Family::shell }, Known { "dash", Family::shell }, Known { "zsh", Family::shell },
        Known { "ksh", Family::shell }, Known { "mksh", Family::shell }, Known { "fish", Family::shell },
        Known { "lua", Family::lua }, Known { "luajit", Family::lua }, Known { "tclsh", Family::other },
        Known { "Rscript", Family::other },
    };
    for (const Known& k : known)
        if (name == k.name)
            return k.family;
    return Family::none;
}

struct Options {
    std::vector<std::string_view> valued; // options followed by a value
    std::vector<std::string_view> inline_; // options whose value is code on the line: no script
};

// The same option differs between families, hence one table each: "-c" carries code for Python and
// the shells but takes a plain value for PHP, and "-r" names a library for Ruby but carries code
// for PHP.
const Options& optionsOf(Family family)
{
    static const Options python { { "-X", "-W", "-Q", "--check-hash-based-pycs" }, { "-c" } };
    static const Options node { { "-r", "--require", "--import", "--loader", "--experimental-loader", "--env-file",
                                    "--title", "--inspect-port", "--conditions", "-C", "--input-type" },
        { "-e", "--eval", "-p", "--print" } };
    static const Options ruby { { "-I", "-r", "-E", "-C", "--encoding" }, { "-e" } };
    static const Options perl { { "-I", "-M", "-m" }, { "-e", "-E" } };
    static const Options php { { "-c", "-d", "-z", "-S", "-t" }, { "-r", "-B", "-R", "-E" } };
    static const Options shell { { "-o", "-O", "+o", "+O", "--rcfile", "--init-file" }, { "-c" } };
    static const Options lua { { "-l" }, { "-e" } };
    static const Options other { {}, { "-e" } };
    switch (family) {
    case Family::python: return python;
    case Family::node: return node;
    case Family::ruby: return ruby;
    case Family::perl: return perl;
    case Family::php: return php;
    case Family::shell: return shell;
    case Family::lua: return lua;
    case Family::other:
    case Family::none: break;
    }
    return other;
}

bool contains(const std::vector<std::string_view>& list, std::string_view item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The kernel keeps a command's first 15 bytes as its name.
bool namedAfter(std::string_view comm, std::string_view path)
{
    constexpr size_t KernelNameLength = 15;
    const std::string_view name = baseName(path);
    // Both sides are cut, so the name "generate-report" matches "/opt/generate-reports-daily". An
    // empty name matches nothing.
    return !comm.empty() && name.substr(0, KernelNameLength) == comm.substr(0, KernelNameLength);
}

} // namespace

// An unknown program qualifies when the process's name differs from it, the trace a #! line
// leaves: "/usr/bin/awk" passes with the name "report" but not with "awk".
bool mayRunScript(std::string_view program, std::string_view comm)
{
    return !program.empty() && (familyOf(program) != Family::none || !namedAfter(comm, program));
}

std::optional<ScriptArgument> scriptArgument(
    std::string_view program, std::string_view comm, const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const Family family = familyOf(program);
    // Only the arguments 1 and 2 are tried. In "awk -f /opt/report" with the process named
    // "report", the script is at 2; needing both a slash and the matching name keeps ordinary
    // arguments out.
    if (family == Family::none) {
        // Started through a #! line: the kernel passes the script's path, as it was run,
        // after the interpreter (and the one option a #! line may give), and names the
        // process after the script.
        for (size_t i = 1; i < std::min<size_t>(arguments.size(), 3); ++i)
            if (arguments[i].find('/') != std::string::npos && namedAfter(comm, arguments[i]))
                return ScriptArgument { arguments[i], false };
        return std::nullopt;
    }
    const Options& options = optionsOf(family);
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // What follows "--" is the script even when it begins with a dash, so this test comes
        // before the option handling.
        if (argument == "--") {
            if (i + 1 < arguments.size() && !arguments[i + 1].empty())
                return ScriptArgument { arguments[i + 1], false };
            return std::nullopt;
        }
        if (argument.empty() || argument == "-")
            return std::nullopt; // the script comes on standard input
        // For a shell, "+o" and the like are options too; elsewhere a leading plus belongs to a
        // file name.
        if (argument[0] != '-' && !(family == Family::shell && argument[0] == '+'))
            return ScriptArgument { argument, false };
        // Both "-mhttp.server" and "-m http.server" give "http.server"; the true marks a module
        // name rather than a path.
        if (family == Family::python && argument.starts_with("-m"))
            return argument.size() > 2 ? std::optional(ScriptArgument { argument.substr(2), true })
                : i + 1 < arguments.size() ? std::optional(ScriptArgument { arguments[i + 1], true })
                                           : std::nullopt;
        if (family == Family::php && argument == "-f")
            return i + 1 < arguments.size() ? std::optional(ScriptArgument { arguments[i + 1], false }) : std::nullopt;
        // Cutting at the equals sign lets "--eval=code" match "--eval".
        const std::string_view name = std::string_view(argument).substr(0, argument.find('='));
        if (contains(options.inline_, name))
            return std::nullopt;
        // Python and the shells take short options together ("-uc" runs code, "-ue" does not).
        if ((family == Family::python || family == Family::shell) && argument.size() > 2 && argument[1] != '-'
            && argument.find('c') != std::string::npos)
            return std::nullopt;
        // Steps over the value so that it is not taken for the script: in "python3 -W ignore
        // app.py" the walk goes from "-W" straight to "app.py". With an equals sign the value is
        // already in this argument.
        if (contains(options.valued, name) && argument.find('=') == std::string::npos)
            ++i;
    }
    return std::nullopt;
}

} // namespace tarnel
