/*
 * Judges one sample and puts the findings into words. The apps are first sorted into those in use
 * and those in the background, so that quitting is proposed with care; ten independent rules then
 * add at most one verdict each. A last pass leaves each app with a single quit proposal, and a
 * good verdict summing up the machine is added only when no rule fired. Nothing is remembered
 * between calls: waiting, lingering and urgency order belong to HealthStabilizer.
 */
#include "sampling/HealthStatus.h"

#include "model/ConnectionQuality.h"

#include "model/Snapshot.h"
#include "sampling/InsightNotifications.h"
#include "sampling/Wording.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <numeric>

namespace tarnel {

namespace {

using Action = HealthStatus::Action;
using Level = HealthStatus::Level;

// The apps the rules talk about, all drawn from the sample's apps in order.
struct AppsInPlay {
    // Neither system processes nor this program itself; the lists below are drawn from this one.
    std::vector<const AppUsage*> user;
    // Neither frontmost nor recently in use, so these are the candidates for quitting in the
    // memory, heat, processor and battery rules.
    std::vector<const AppUsage*> background;
    // A frontmost app that isn't in the context's set is in neither this list nor the background
    // one.
    std::vector<const AppUsage*> inUse;
    const AppUsage* busiestInUse = nullptr;
    // Null unless it uses at least one full core.
    const AppUsage* busyBackground = nullptr;
    // Null unless it draws at least 1 W.
    const AppUsage* powerHungryBackground = nullptr;
    // Null unless it holds at least 8% of the machine's memory.
    const AppUsage* biggestBackground = nullptr;
    // Up to two names with their sizes, whether or not they reach the 8%; empty without background
    // apps.
    std::string biggestList;
};

// Returns null for an empty list. On a tie the earlier app stays, because only a strictly higher
// figure replaces it.
template <typename Figure>
const AppUsage* highest(const std::vector<const AppUsage*>& apps, Figure figure)
{
    const AppUsage* best = nullptr;
    for (const auto* app : apps) {
        if (!best || figure(*app) > figure(*best))
            best = app;
    }
    return best;
}

// The result holds pointers into snapshot.apps, so the snapshot must outlive it and its app list
// must not change meanwhile.
AppsInPlay appsInPlay(const Snapshot& snapshot, const HealthStatus::Context& context)
{
    AppsInPlay play;
    for (const auto& app : snapshot.apps) {
        if (app.identity.kind == AppIdentity::Kind::system)
            continue;
        // Both paths must be known to match; an app without a bundle path is kept.
        if (app.identity.bundlePath && context.ownBundlePath && *app.identity.bundlePath == *context.ownBundlePath)
            continue;
        play.user.push_back(&app);
    }
    for (const auto* app : play.user) {
        const bool inUse = context.appsInUse.contains(app->identity.id);
        const bool frontmost = app->identity.bundlePath && context.frontmostBundlePath
            && *app->identity.bundlePath == *context.frontmostBundlePath;
        if (!frontmost && !inUse)
            play.background.push_back(app);
        if (inUse)
            play.inUse.push_back(app);
    }
    play.busiestInUse = highest(play.inUse, [](const AppUsage& a) { return a.cpu; });
    play.busyBackground = highest(play.background, [](const AppUsage& a) { return a.cpu; });
    // Written as a negated comparison so that a NaN figure is dropped as well.
    if (play.busyBackground && !(play.busyBackground->cpu >= 1.0))
        play.busyBackground = nullptr;
    play.powerHungryBackground = highest(play.background, [](const AppUsage& a) { return a.power; });
    if (play.powerHungryBackground && !(play.powerHungryBackground->power >= 1.0))
        play.powerHungryBackground = nullptr;

    // Sorts a copy, so the background list keeps the sample's order.
    auto byMemory = play.background;
    std::stable_sort(byMemory.begin(), byMemory.end(),
        [](const AppUsage* a, const AppUsage* b) { return a->memory > b->memory; });
    // With an unknown total of 0 the limit stays above zero, so an app with no memory can't be
    // named. On a 16 GB machine the limit is 1.28 GB.
    const double total = snapshot.memory.total == 0 ? 1.0 : double(snapshot.memory.total);
    if (!byMemory.empty() && double(byMemory.front()->memory) >= 0.08 * total)
        play.biggestBackground = byMemory.front();
    std::vector<std::string> biggest;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, byMemory.size()); ++i)
        biggest.push_back(byMemory[i]->identity.name + " (" + wording::sizeText(double(byMemory[i]->memory)) + ")");
    play.biggestList = wording::naturalList(biggest);
    return play;
}

// Averages the last 40 values, or as few as 25, and needs more than 0.9. Short dips don't break
// it: 36 values of 1.0 and 4 of 0.5 average 0.95. With fewer than 25 values it stays silent, so a
// fresh start raises no alarm.
bool sustainedLoad(const std::vector<double>& load)
{
    const std::size_t count = std::min<std::size_t>(load.size(), 40);
    if (count < 25)
        return false;
    const double sum = std::accumulate(load.end() - std::ptrdiff_t(count), load.end(), 0.0);
    return sum / double(count) > 0.9;
}

// "The biggest are" lists end in a full stop right after "Biggest: " when no
// background app is left, so they read as a plain sentence instead.
std::string biggestSentence(std::string_view lead, const std::string& list)
{
    if (list.empty())
        return std::string(lead);
    return std::string(lead) + " Biggest: " + list + ".";
}

// Fills the HealthStatus by position, so the order here must follow the order of its fields.
HealthStatus verdict(Level level, std::string title, std::string detail, Action action, std::string_view key)
{
    return { level, std::move(title), std::move(detail), std::move(action), std::string(key) };
}

// Whole percent, halves away from zero, guarded against non-finite input.
int64_t roundedPercent(double fraction)
{
    const double value = fraction * 100;
    if (!std::isfinite(value))
        return 0;
    // The clamp keeps the value within int64_t, as converting an out-of-range double is undefined.
    // A fraction of 0.054 gives 5.
    return int64_t(std::round(std::clamp(value, -1e15, 1e15)));
}

int64_t wholeMilliseconds(std::optional<double> ms)
{
    if (!ms || !std::isfinite(*ms))
        return 0;
    // Cuts the fraction off instead of rounding: 250.9 ms reads as 250.
    return int64_t(std::trunc(std::clamp(*ms, -1e15, 1e15)));
}

// Runs the rules in their numbered order. That order isn't the one on screen, which
// HealthStabilizer sets by key, but it decides which verdict keeps its quit proposal when two name
// the same app.
std::vector<HealthStatus> problems(const Snapshot& snapshot, const HealthStatus::Context& context)
{
    const AppsInPlay play = appsInPlay(snapshot, context);
    auto cpuText = [&context](double cores) {
        return wording::cpuText(cores, context.logicalProcessors, context.cpuScale);
    };
    std::vector<HealthStatus> out;

    // 1. Memory running out.
    if (snapshot.memory.pressure == MemoryPressure::critical) {
        // A single app is blamed only if it is a background app of real size; otherwise the text
        // lists the biggest ones and the action opens the memory pane.
        if (const auto* app = play.biggestBackground) {
            out.push_back(verdict(Level::warning, "Memory is running out",
                app->identity.name + " is using " + wording::sizeText(double(app->memory))
                    + ", the most of any app. Quitting it would free that.",
                Action::quit(app->identity.id, app->identity.name), HealthStatus::MemoryCriticalKey));
        } else {
            out.push_back(verdict(Level::warning, "Memory is running out",
                biggestSentence("Apps are competing for memory, so Linux is compressing it and moving some to disk.",
                    play.biggestList),
                Action::show(Pane::memory), HealthStatus::MemoryCriticalKey));
        }
    }

    // 2. Heat.
    if (snapshot.thermal == ThermalState::serious || snapshot.thermal == ThermalState::critical) {
        // Only background apps are considered, so an app the user is working in is never offered
        // for quitting because of heat.
        if (const auto* app = play.busyBackground) {
            out.push_back(verdict(Level::warning, "Your computer is hot and slowing itself down",
                app->identity.name + " is working hardest (" + cpuText(app->cpu)
                    + " CPU). Linux lowers speed until it cools.",
                Action::quit(app->identity.id, app->identity.name), HealthStatus::ThermalKey));
        } else {
            out.push_back(verdict(Level::warning, "Your computer is hot and slowing itself down",
                "No single app stands out. Linux lowers speed until it cools; good airflow helps.",
                Action::show(Pane::cpu), HealthStatus::ThermalKey));
        }
    }

    // 3. Processor flat out.
    if (sustainedLoad(context.recentLoad)) {
        const std::string title = "The processor is working flat out";
        const auto* inUse = play.busiestInUse;
        const auto* background = play.busyBackground;
        // The busier of the two is named, and an equal figure goes to the background app. With 3
        // cores in use against 2 in the background, the user's own app gets a notice and a closer
        // look; the other way round, the background app gets a warning and a quit proposal.
        if (inUse && inUse->cpu >= 1.0 && (!background || background->cpu < inUse->cpu)) {
            out.push_back(verdict(Level::notice, title,
                "Mostly " + inUse->identity.name + " (" + cpuText(inUse->cpu)
                    + "), which you're using. Other apps may feel slow until it finishes.",
                Action::inspect(inUse->identity.id, inUse->identity.name), HealthStatus::CPUBusyKey));
        } else if (background) {
            out.push_back(verdict(Level::warning, title,
                background->identity.name + " is using the most (" + cpuText(background->cpu)
                    + ") and you haven't used it lately. Things may feel slow until it finishes.",
                Action::quit(background->identity.id, background->identity.name), HealthStatus::CPUBusyKey));
        } else {
            out.push_back(verdict(Level::warning, title,
                "Many things are running at once. Things may feel slow until they finish.", Action::show(Pane::cpu),
                HealthStatus::CPUBusyKey));
        }
    }

    // 4. Startup volume almost full.
    if (const auto root = snapshot.disk.rootVolume(); root && root->total >= 1
        && (root->available < 10'000'000'000 || double(root->available) < 0.05 * double(root->total))) {
        // The larger of the two limits decides. Volumes under 200 GB warn below 10 GB, larger ones
        // below 5%, so a 1 TB volume warns below 50 GB. The test for a total of at least 1 keeps
        // an unread volume of size 0 from counting as full.
        out.push_back(verdict(Level::warning, root->name + " is almost full",
            wording::bytesText(double(root->available), true)
                + " left. Linux needs free space to run smoothly and to install updates.",
            Action::show(Pane::disk), HealthStatus::DiskFullKey));
    }

    // 5. Battery low.
    const auto& battery = snapshot.battery;
    // Needs a time estimate: without one there is no warning, however low the charge. 29 minutes
    // warns, 30 doesn't.
    if (battery.present && !battery.onAC && battery.minutesRemaining && *battery.minutesRemaining < 30) {
        const std::string title = "Battery is low: " + wording::hoursAndMinutesText(*battery.minutesRemaining) + " left";
        // Named only if a background app draws 1 W or more; otherwise the advice is just to plug
        // in.
        if (const auto* app = play.powerHungryBackground) {
            out.push_back(verdict(Level::warning, title,
                "Plug in soon. " + app->identity.name + " is drawing the most power (" + wording::wattsText(app->power)
                    + ").",
                Action::quit(app->identity.id, app->identity.name), HealthStatus::BatteryLowKey));
        } else {
            out.push_back(
                verdict(Level::warning, title, "Plug in soon.", Action::show(Pane::battery), HealthStatus::BatteryLowKey));
        }
    }

    // 6. Memory tight: never names a single app, never proposes quitting.
    if (snapshot.memory.pressure == MemoryPressure::warning) {
        // Shares its wording helper with the critical case, which leaves the list out when no
        // background app remains.
        out.push_back(verdict(Level::notice, "Memory is tight",
            biggestSentence("Quitting apps you aren't using will help.", play.biggestList), Action::show(Pane::memory),
            HealthStatus::MemoryTightKey));
    }

    // 7. Idle servers.
    std::vector<const Project*> idle;
    for (const auto& project : snapshot.projects) {
        if (project.isIdleServer)
            idle.push_back(&project);
    }
    if (!idle.empty()) {
        const auto n = int64_t(idle.size());
        uint64_t held = 0;
        std::vector<std::string> names;
        for (const auto* project : idle) {
            for (const auto& process : project->processes) {
                // Only processes that hold a port count towards the memory, so other processes of
                // the same project don't inflate the figure.
                if (!process.ports.empty())
                    held += process.memory;
            }
            // The names stop at three while the count and the memory cover all idle projects: with
            // five, the title says five and the text names the first three.
            if (names.size() < 3)
                names.push_back(project->name);
        }
        const bool one = n == 1;
        out.push_back(verdict(Level::notice,
            wording::countText(n, "dev server") + (one ? " is" : " are") + " idle",
            wording::naturalList(names) + (one ? " has" : " have") + " done nothing for a while and "
                + (one ? "holds" : "hold") + " " + wording::sizeText(double(held)) + ".",
            Action::stopIdleServers(), HealthStatus::ServersIdleKey));
    }

    // 8. A fresh insight: only the newest is judged.
    if (!context.insights.empty()) {
        // Takes the first element as the newest, so the context must deliver insights newest
        // first. It counts as fresh for less than 1800 s, or half an hour.
        const Insight& insight = context.insights.front();
        const double age = std::chrono::duration<double>(context.now - insight.date).count();
        if (age < 1800) {
            // The app may have quit since the insight was made. The pointer then stays null and
            // the action opens a pane instead of pointing at an app that isn't there.
            const AppUsage* app = nullptr;
            for (const auto& candidate : snapshot.apps) {
                if (candidate.identity.id == insight.appID && candidate.identity.kind != AppIdentity::Kind::system) {
                    app = &candidate;
                    break;
                }
            }
            Level level = Level::notice;
            Action action;
            // Quitting is proposed only for a stuck app that is still in the sample and not in
            // use; other insights offer a closer look.
            if (insight.kind == Insight::Kind::stuck && app && !context.appsInUse.contains(insight.appID)) {
                level = Level::warning;
                action = Action::quit(app->identity.id, app->identity.name);
            } else if (app) {
                action = Action::inspect(insight.appID, insight.appName);
            } else {
                action = Action::show(notifications::paneOf(insight.kind));
            }
            // The insight's id is part of the key, so HealthStabilizer tracks two insights as
            // separate problems.
            out.push_back(verdict(level, insight.title, insight.detail, std::move(action),
                std::string(HealthStatus::InsightKeyPrefix) + insight.id.text()));
        }
    }

    // 9. Unsteady connection.
    // A target that answers no pings at all says nothing about the connection.
    if (snapshot.quality && snapshot.quality->internet && !answersNoPings(*snapshot.quality->internet, snapshot.network)) {
        const PingStats& internet = *snapshot.quality->internet;
        const bool slow = internet.latency && *internet.latency > 250;
        // With few pings a single loss would look like a bad line: 1 of 10 is already 10%. From 20
        // on, a loss of 5% or replies above 250 ms count.
        if (internet.sent >= 20 && (internet.loss >= 0.05 || slow)) {
            const auto& router = snapshot.quality->router;
            const std::optional<double> routerLoss = knownLoss(router, snapshot.network);
            // Trouble already visible on the way to the router puts the fault on the near side.
            // The latency limit is 100 ms here against 250 ms for the internet, as the router is
            // much closer. Without router figures the fault is placed beyond it.
            const bool nearSide = router
                && ((routerLoss && *routerLoss >= 0.05) || (router->latency && *router->latency > 100));
            // Loss takes precedence over slowness: 8% loss with 300 ms replies is reported as loss
            // alone.
            std::string sentence = internet.loss >= 0.05
                ? std::to_string(roundedPercent(internet.loss)) + "% of pings are getting lost"
                : "Replies are slow (" + std::to_string(wholeMilliseconds(internet.latency)) + " ms)";
            // The Wi-Fi is to blame only when the way to the router is wireless.
            if (nearSide && routeIsWireless(snapshot.network))
                sentence += " between this computer and the router, so it's the Wi-Fi: moving closer or switching "
                            "bands usually helps.";
            else if (nearSide)
                sentence += " between this computer and the router, so it's the local network rather than the "
                            "internet connection.";
            else if (routeIsWireless(snapshot.network))
                sentence += " beyond the router, so it's the internet connection itself rather than the Wi-Fi.";
            else
                sentence += " beyond the router, so it's the internet connection itself.";
            out.push_back(verdict(Level::notice, "The connection is unsteady", std::move(sentence),
                Action::show(Pane::network), HealthStatus::NetworkUnsteadyKey));
        }
    }

    // 10. Swap under pressure.
    if (snapshot.memory.pressure != MemoryPressure::normal && snapshot.memory.swapUsed > snapshot.memory.total / 4) {
        // Swap counts only above a quarter of the memory, more than 4 GB on a 16 GB machine, and
        // only while memory is under pressure; pages left in swap from earlier don't matter to a
        // machine with room to spare.
        out.push_back(verdict(Level::notice, "Linux is leaning on swap",
            wording::sizeText(double(snapshot.memory.swapUsed))
                + " of memory is parked on disk. It works, but more memory would make this computer quicker.",
            Action::show(Pane::memory), HealthStatus::SwapKey));
    }

    // One quit per app: a later quit for the same app becomes a closer look.
    std::set<std::string> quitting;
    for (auto& status : out) {
        if (!status.action || status.action->kind != Action::Kind::quit)
            continue;
        const std::string id = status.action->appID;
        // The insertion succeeds the first time an app comes up, and that verdict keeps its quit.
        // If memory and processor both blame the same app, memory comes first and the processor
        // verdict becomes an inspection.
        if (quitting.insert(id).second)
            continue;
        // Used when the id isn't among the user apps, so the action still has a name.
        std::string name = "App";
        for (const auto* app : play.user) {
            if (app->identity.id == id) {
                name = app->identity.name;
                break;
            }
        }
        status.action = Action::inspect(id, name);
    }
    return out;
}

// Called only when no rule fired, so it can sum up the machine without contradicting a problem.
HealthStatus goodVerdict(const Snapshot& snapshot)
{
    std::vector<std::string> parts;
    // Clamping lets NaN through, which is why the next line still tests for a finite value.
    const double busy = std::clamp(snapshot.cpu.user + snapshot.cpu.system, 0.0, 1.0);
    parts.push_back("CPU " + wording::fixedText(std::isfinite(busy) ? busy * 100 : 0, 0) + "%");
    const auto& memory = snapshot.memory;
    const double used = double(memory.app + memory.wired + memory.compressed);
    // A total of 0 gives 0% instead of a division by zero. With 9 of 16 GB in use the share is
    // 56.25, shown without decimals.
    const double share = memory.total == 0 ? 0 : std::max(0.0, used / double(memory.total) * 100);
    parts.push_back("memory " + wording::fixedText(share, 0) + "% used");
    const auto& battery = snapshot.battery;
    if (battery.present && !battery.onAC && battery.minutesRemaining)
        parts.push_back(wording::minutesText(*battery.minutesRemaining) + " of battery left");
    // The hotter states don't need a case here, because the heat rule has already turned them into
    // a problem.
    if (snapshot.thermal == ThermalState::fair)
        parts.push_back("running warm");

    std::string detail;
    for (const auto& part : parts) {
        if (!detail.empty())
            detail += " \u00B7 ";
        detail += part;
    }
    // The cast is needed because toupper is undefined for negative char values.
    if (!detail.empty())
        detail[0] = char(std::toupper(static_cast<unsigned char>(detail[0])));
    return { Level::good, std::string(HealthStatus::GoodTitle), std::move(detail), std::nullopt,
        std::string(HealthStatus::GoodKey) };
}

} // namespace

// Never returns an empty list, and a good verdict never stands beside a problem. HealthStabilizer
// builds its own good verdict for the case where problems exist but none is due to show yet.
std::vector<HealthStatus> HealthStatus::evaluate(const Snapshot& snapshot, const Context& context)
{
    auto found = problems(snapshot, context);
    if (found.empty())
        found.push_back(goodVerdict(snapshot));
    return found;
}

} // namespace tarnel
