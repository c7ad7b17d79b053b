/*
 * Turns command-line options into a log target, a journal source and a time range, then runs one
 * session over them and prints its entries as JSON. Parsing only fills local variables. The
 * session is made afterwards, given its range, reloaded, waited for on the main run loop and
 * stopped before its entries are exported. Status 64 means bad arguments and 1 a read that failed
 * or did not finish.
 */
#include "Probe.h"

#include "base/MainThread.h"
#include "logs/LogSession.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace tarnel::probe {
namespace {

constexpr const char* Usage = "(--pid P | --process NAME | --unit U | --system) [--since EPOCH] [--until EPOCH] "
                              "[--namespace NS | --directory D | --file F] [--journalctl]";

// Accepts text only if all of it is one decimal integer that fits. from_chars skips no spaces,
// takes no plus sign and reports overflow, and the end check refuses leftovers: "-5" gives -5,
// while "12s" and "+5" give nullopt.
std::optional<int64_t> number(const std::string& text)
{
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "tarnel-probe logs: %s\nusage: tarnel-probe logs %s\n", message.c_str(), Usage);
    return 64;
}

// `tarnel-probe logs …`: one bounded read of a target through a log session,
// printed as the session's JSON export, to hold against journalctl's own output.
int runLogs(const std::vector<std::string>& args)
{
    // Each target option overwrites this, so the last one given wins.
    std::optional<LogTarget> target;
    std::optional<int64_t> since;
    std::optional<int64_t> until;
    LogSessionEnvironment env;
    env.fileRoots = {};
    env.crashSources.readCoredumps = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--system") {
            target = LogTarget::system();
            continue;
        }
        if (option == "--journalctl") {
            env.journalInProcess = false;
            continue;
        }
        // Every option handled below takes a value, so a flag without one has to be handled above
        // this check.
        if (i + 1 >= args.size())
            return fail("missing value for " + option);
        const std::string& value = args[++i];
        if (option == "--pid") {
            auto pid = number(value);
            // The range check comes before the cast to int32_t, which would otherwise change a
            // larger number into another pid.
            if (!pid || *pid <= 0 || *pid > INT32_MAX)
                return fail("bad pid: " + value);
            ProcessUsage process;
            process.pid = static_cast<int32_t>(*pid);
            process.name = "process " + value;
            target = LogTarget::forProcess(process, nullptr);
        } else if (option == "--process") {
            LogTarget tool;
            tool.kind = LogTarget::Kind::Tool;
            tool.name = value;
            tool.processNames = { value };
            target = tool;
        } else if (option == "--unit") {
            target = LogTarget::forUnit(value);
        } else if (option == "--since" || option == "--until") {
            auto seconds = number(value);
            if (!seconds)
                return fail("bad time: " + value);
            (option == "--since" ? since : until) = seconds;
        } else if (option == "--namespace") {
            env.journal = JournalSource::inNamespace(value);
        } else if (option == "--directory") {
            env.journal = JournalSource::directory(value);
        } else if (option == "--file") {
            files.push_back(value);
        } else {
            return fail("unknown option " + option);
        }
    }
    if (!target)
        return fail("no target");
    // Applied after the loop because --file may be repeated. It replaces a source set by
    // --namespace or --directory, whatever the order of the options.
    if (!files.empty())
        env.journal = JournalSource::fromFiles(files);

    const LogTime now = logNow();
    // Options are in seconds and log times in microseconds. Without --since the range starts 900
    // seconds before its end, so --until 10000 alone reads from 9100 to 10000.
    const LogTime end = until ? *until * MicrosPerSecond : now;
    const LogTime start = since ? *since * MicrosPerSecond : end - 900 * MicrosPerSecond;
    auto session = LogSession::make(*target, env);
    session->setCustomRange(std::pair { start, end });
    session->reload();
    // Runs the main loop instead of sleeping, so work queued on it can go on during the wait.
    const bool finished = RunLoop::main().runUntil(
        [&] { return session->phase().kind != LogPhase::Kind::Loading; }, std::chrono::minutes(5));
    session->stop();
    if (!finished) {
        std::fprintf(stderr, "tarnel-probe logs: the read did not finish\n");
        return 1;
    }
    if (session->phase().kind == LogPhase::Kind::Failed) {
        std::fprintf(stderr, "tarnel-probe logs: %s\n", session->phase().message.c_str());
        return 1;
    }
    // A stream problem is only a warning: the status stays 0 and stdout still holds nothing but
    // the JSON.
    if (session->streamProblem())
        std::fprintf(stderr, "tarnel-probe logs: %s\n", session->streamProblem()->c_str());
    std::printf("%s\n", session->exportJSON(session->entries()).c_str());
    return 0;
}

const bool registered = registerCommand({ "logs", Usage, runLogs });

} // namespace
} // namespace tarnel::probe
