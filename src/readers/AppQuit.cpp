/*
 * Sends SIGTERM or SIGKILL to the processes of one app row and turns the results into either
 * nothing or one sentence to show. quitApp passes each pid it signals through signalSampled, which
 * ties the pid to its sampled start time, and count tallies the errno results in an Outcome. That
 * tally decides between success, a complete failure and a partial one.
 */
#include "readers/AppQuit.h"

#include "platform/ProcessSignal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tarnel {
namespace {

struct Outcome {
    int delivered = 0;
    int gone = 0;
    int failed = 0;
    int lastError = 0;
};

// A pid without a sampled start time, or an empty sampledStart, gives ESRCH with no signal sent,
// so callers treat it as already gone.
int signalSampled(int32_t pid, int signal, const SampledStartTicks& sampledStart,
    const std::filesystem::path& procRoot)
{
    auto start = sampledStart ? sampledStart(pid) : std::nullopt;
    if (!start)
        return ESRCH;
    return signalProcess(pid, *start, signal, procRoot);
}

void count(Outcome& outcome, int result)
{
    if (result == 0)
        ++outcome.delivered;
    else if (result == ESRCH)
        ++outcome.gone;
    else {
        ++outcome.failed;
        // A later failure overwrites an earlier one, so the sentence names only the last error.
        outcome.lastError = result;
    }
}

std::string partialFailure(const std::string& name, const Outcome& outcome)
{
    return "Some of " + name + "'s processes couldn't be quit (" + std::string(std::strerror(outcome.lastError))
        + ").";
}

} // namespace

std::string quitFailureMessage(int code, const std::string& name)
{
    if (code == ESRCH)
        return name + " has already quit.";
    if (code == EPERM)
        return name + " belongs to Linux or another user, so it can't be quit from here.";
    return name + " couldn't be quit (" + std::strerror(code) + ").";
}

std::optional<std::string> quitApp(const AppUsage& app, bool force, const SampledStartTicks& sampledStart,
    const std::filesystem::path& procRoot)
{
    if (app.identity.kind == AppIdentity::Kind::system)
        return std::string("Linux processes can't be quit from here.");
    const std::string& name = app.identity.name;
    const int signal = force ? SIGKILL : SIGTERM;

    if (app.mainPID) {
        int mainResult = signalSampled(*app.mainPID, signal, sampledStart, procRoot);
        if (!force) {
            // The app takes its helpers with it as it quits.
            if (mainResult == 0)
                return std::nullopt;
            // Only ESRCH goes on to the loop below; another error, such as EPERM, ends the attempt
            // with the helpers untouched.
            if (mainResult != ESRCH)
                return quitFailureMessage(mainResult, name);
            // The main process has gone already: quit what is left of the app.
        } else {
            Outcome outcome;
            count(outcome, mainResult);
            for (const auto& process : app.processes)
                if (process.pid != *app.mainPID)
                    count(outcome, signalSampled(process.pid, SIGKILL, sampledStart, procRoot));
            // Gone processes don't spoil a success: 3 delivered, 1 gone and 0 failed returns
            // absent, while 2 delivered and 1 failed gives the partial sentence.
            if (outcome.failed == 0 && outcome.delivered > 0)
                return std::nullopt;
            if (outcome.delivered == 0)
                return quitFailureMessage(outcome.failed ? outcome.lastError : ESRCH, name);
            return partialFailure(name, outcome);
        }
    }

    Outcome outcome;
    for (const auto& process : app.processes)
        if (!app.mainPID || process.pid != *app.mainPID)
            count(outcome, signalSampled(process.pid, signal, sampledStart, procRoot));
    // With no failures either, every process was gone or the row was empty, so the sentence says
    // the app has already quit.
    if (outcome.delivered == 0)
        return quitFailureMessage(outcome.failed ? outcome.lastError : ESRCH, name);
    if (outcome.failed > 0)
        return partialFailure(name, outcome);
    return std::nullopt;
}

} // namespace tarnel
