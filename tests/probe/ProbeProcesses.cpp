/*
 * Registers three commands. Two sample the running processes and print either a row per process or
 * totals per app; the third runs the network monitor for a set time and prints its report. The
 * process commands share one sampling helper, whose empty result means the usage message is
 * already on stderr and the command need only return 64. Missing optional values are written as
 * null, so a row keeps the same members.
 */
#include "Probe.h"

#include "model/AppUsage.h"
#include "readers/NetworkQualityMonitor.h"
#include "readers/ProcessReader.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <arpa/inet.h>

namespace tarnel::probe {
namespace {

Json identityJson(const AppIdentity& identity)
{
    Json out { { "id", identity.id }, { "name", identity.name }, { "kind", std::string(rawValue(identity.kind)) } };
    // Both branches of the conditional need one type, so the string is wrapped in Json to match
    // the null that Json() makes.
    out["bundlePath"] = identity.bundlePath ? Json(*identity.bundlePath) : Json();
    out["bundleID"] = identity.bundleID ? Json(*identity.bundleID) : Json();
    return out;
}

Json processJson(const ProcessUsage& p)
{
    return Json {
        { "pid", p.pid },
        { "ppid", p.ppid },
        { "uid", p.uid },
        { "name", p.name },
        { "path", p.path },
        { "cpu", p.cpu },
        { "memory", p.memory },
        { "diskRead", p.diskRead },
        { "diskWrite", p.diskWrite },
        { "limited", p.limited },
        { "host", p.host ? Json(*p.host) : Json() },
        { "component", std::string(rawValue(p.component)) },
    };
}

// Two passes `interval` seconds apart give real rates; 0 takes one pass.
std::optional<double> intervalArgument(const std::vector<std::string>& args)
{
    // Used when the option is absent; if it is repeated, the last value counts.
    double interval = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--interval" && i + 1 < args.size()) {
            try {
                // stod throws when the text does not start with a number or is out of range;
                // either case ends as nullopt.
                interval = std::stod(args[++i]);
            } catch (...) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    // Written as a negated range so that NaN, which stod accepts, is refused as well: any
    // comparison with NaN is false.
    if (!(interval >= 0 && interval <= 60))
        return std::nullopt;
    return interval;
}

// Two passes `interval` seconds apart; nullopt after a usage message.
std::optional<ProcessReader::Pass> samplePasses(ProcessReader& reader, const char* command,
    const std::vector<std::string>& args)
{
    auto interval = intervalArgument(args);
    if (!interval) {
        std::fprintf(stderr, "tarnel-probe %s: expected [--interval 0…60]\n", command);
        return std::nullopt;
    }
    // The first pass is dropped; it leaves the reader with earlier values to compare against. Both
    // passes must therefore use the same reader.
    if (*interval > 0) {
        reader.sample(false);
        std::this_thread::sleep_for(std::chrono::duration<double>(*interval));
    }
    return reader.sample(false);
}

const bool processesRegistered = registerCommand({ "processes", "[--interval SECONDS]",
    [](const std::vector<std::string>& args) {
        ProcessReader reader;
        auto sampled = samplePasses(reader, "processes", args);
        if (!sampled)
            return 64;
        const auto& pass = *sampled;
        Json rows = Json::array();
        for (const auto& [process, identity] : pass.processes) {
            Json row = processJson(process);
            row["app"] = identityJson(identity);
            rows.push_back(std::move(row));
        }
        Json out { { "limited", pass.limited }, { "processes", std::move(rows) } };
        std::printf("%s\n", out.dump().c_str());
        return 0;
    } });

const bool appsRegistered = registerCommand({ "apps", "[--interval SECONDS]",
    [](const std::vector<std::string>& args) {
        ProcessReader reader;
        auto sampled = samplePasses(reader, "apps", args);
        if (!sampled)
            return 64;
        const auto& pass = *sampled;
        std::map<std::string, AppUsage> apps;
        for (const auto& [process, identity] : pass.processes) {
            // Processes whose identities share an id are gathered in one entry, which takes its
            // identity from the first of them. try_emplace leaves an existing entry untouched, so
            // three processes with one id create it once and add to it three times.
            auto [it, inserted] = apps.try_emplace(identity.id);
            if (inserted)
                it->second.identity = identity;
            it->second.add(process);
            // Looked up only while no main process is known, so the first match stays.
            if (!it->second.mainPID && reader.grouper().isMainExecutable(identity, process.path))
                it->second.mainPID = process.pid;
        }
        // Sorting pointers avoids copying the usages. They stay valid because the map outlives
        // them and nothing is erased from it.
        std::vector<const AppUsage*> sorted;
        for (const auto& [id, app] : apps)
            sorted.push_back(&app);
        // Largest memory first. std::sort is not stable, so apps with equal memory may come in any
        // order.
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->memory > b->memory; });
        Json rows = Json::array();
        for (const AppUsage* app : sorted) {
            Json pids = Json::array();
            for (const auto& process : app->processes)
                pids.push_back(process.pid);
            rows.push_back(Json {
                { "identity", identityJson(app->identity) },
                { "cpu", app->cpu },
                { "memory", app->memory },
                { "diskRead", app->diskRead },
                { "diskWrite", app->diskWrite },
                { "mainPID", app->mainPID ? Json(*app->mainPID) : Json() },
                { "hosts", Json(std::vector<std::string>(app->hosts.begin(), app->hosts.end())) },
                { "processes", std::move(pids) },
            });
        }
        std::printf("%s\n", Json { { "limited", pass.limited }, { "apps", std::move(rows) } }.dump().c_str());
        return 0;
    } });

bool isLoopback(const std::string& text)
{
    in_addr address {};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

Json pingJson(const std::optional<PingStats>& stats)
{
    if (!stats)
        return Json();
    Json history = Json::array();
    // A sample without a round-trip time becomes null instead of being skipped, so the array keeps
    // its length and order.
    for (const auto& rtt : stats->history)
        history.push_back(rtt ? Json(*rtt) : Json());
    return Json {
        { "host", stats->host },
        { "latency", stats->latency ? Json(*stats->latency) : Json() },
        { "jitter", stats->jitter ? Json(*stats->jitter) : Json() },
        { "loss", stats->loss },
        { "sent", stats->sent },
        { "history", std::move(history) },
    };
}

// `quality --target A --seconds N [--router B]`: runs the monitor against
// loopback targets only; the machine's own router is never read or pinged.
const bool qualityRegistered = registerCommand({ "quality", "--target 127.0.0.1 --seconds N [--router 127.0.0.x]",
    [](const std::vector<std::string>& args) {
        std::string target;
        std::optional<std::string> router;
        double seconds = 3;
        // Reads options and values in pairs. The condition stops before an unpaired last argument,
        // which the odd-size check after the loop then refuses.
        for (size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--target")
                target = args[i + 1];
            else if (args[i] == "--router")
                router = args[i + 1];
            else if (args[i] == "--seconds") {
                try {
                    seconds = std::stod(args[i + 1]);
                } catch (...) {
                    // Unreadable text becomes a value the check below refuses. Clearing target for
                    // an unknown option works the same way, so all bad input ends in one usage
                    // message.
                    seconds = -1;
                }
            } else {
                target.clear();
                break;
            }
        }
        // Has to run before the monitor is made, since it keeps the pings on loopback. A missing
        // --target leaves an empty string, which isLoopback refuses, and !(seconds > 0) also
        // catches NaN.
        if (args.size() % 2 != 0 || !isLoopback(target) || (router && !isLoopback(*router)) || !(seconds > 0)
            || seconds > 120) {
            std::fprintf(stderr, "tarnel-probe quality: expected --target 127.x.x.x --seconds 1…120 "
                                 "[--router 127.x.x.x] (loopback addresses only)\n");
            return 64;
        }
        auto platform = NetworkQualityMonitor::Platform::system();
        // Replaces the system's route lookup, so the monitor is told of the --router address or of
        // no router at all. router is captured by value, giving the function its own copy wherever
        // the platform object is moved.
        platform.readRoute = [router]() -> std::optional<Ipv4Gateway> {
            return Ipv4Gateway { "lo", router };
        };
        NetworkQualityMonitor monitor(target, std::move(platform));
        monitor.start();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        auto method = monitor.method();
        monitor.stop();
        // stop() runs on the monitor's thread; give it a moment to publish.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto report = monitor.report();
        Json out {
            { "method", method ? Json(methodName(*method)) : Json("unavailable") },
            { "router", pingJson(report.router) },
            { "internet", pingJson(report.internet) },
            { "wifi", report.wifi ? Json { { "rssi", report.wifi->rssi }, { "noise", report.wifi->noise } } : Json() },
        };
        std::printf("%s\n", out.dump().c_str());
        return 0;
    } });

} // namespace
} // namespace tarnel::probe
