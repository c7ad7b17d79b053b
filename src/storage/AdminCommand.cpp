/*
 * Checks the program, runs it through the launcher and turns the outcome into either its output or
 * a Failure. Once the launcher has started, its exit status alone decides between the two.
 */
#include "storage/AdminCommand.h"

#include "platform/PrivilegedCommand.h"
#include "base/Utf8.h"

namespace tarnel::AdminCommand {

namespace {

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // A character that isn't blank exists here, so the second search succeeds too and the length
    // is at least 1.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string failureText(Failure::Kind kind, const std::string& text)
{
    if (kind == Failure::Kind::cancelled)
        return "Cancelled.";
    return text.empty() ? "The administrator task failed." : text;
}

} // namespace

Failure::Failure(Kind kind, std::string text, int exitStatus)
    : std::runtime_error(failureText(kind, text))
    , m_kind(kind)
    , m_exitStatus(exitStatus)
{
}

std::string run(const std::string& executable, const std::vector<std::string>& arguments, const std::string&,
    const std::string& launcher)
{
    if (!platform::isSafeForAdministrator(executable))
        throw Failure(Failure::Kind::failed, NotInstalledText);
    const auto result = platform::runPrivileged(executable, arguments, launcher);
    if (!result.started)
        throw Failure(Failure::Kind::failed, "Couldn't start " + launcher + ": " + result.error + ".");
    if (result.exitStatus == 0)
        return toValidUtf8(result.output);
    if (result.exitStatus == 126)
        throw Failure::cancelled();
    // An empty text is replaced in failureText(). The status goes along so that a caller can tell
    // the program's own exit codes apart.
    throw Failure(Failure::Kind::failed, trimmed(toValidUtf8(result.errorOutput)), result.exitStatus);
}

Runner defaultRunner()
{
    return [](const std::string& executable, const std::vector<std::string>& arguments, const std::string& prompt) {
        // The launcher keeps its default here, and run() makes no use of the third argument.
        return run(executable, arguments, prompt);
    };
}

} // namespace tarnel::AdminCommand
