/*
 * Turns one app, process or project, together with the snapshot it was taken from, into a
 * HoverCardSpec: plain data for the texts, figures, notes, lines and buttons of a card. The app
 * and process cards share standardFigures, and the process card depends on the order of its
 * result. A missing snapshot is replaced by an empty one, so the core count and memory total are
 * floored before they divide anything. Buttons do nothing here; they carry a HoverAction with its
 * own copy of the data. The last two functions find a process by pid and work out when it started.
 */
#include "ui/hover/HoverCardContent.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Glossary.h"
#include "platform/ProcFs.h"
#include "ui/kit/Palette.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace tarnel {

namespace {

// The app and process cards leave out ports from this number up: 49151 is still listed, 49152 is
// not.
constexpr int64_t FirstEphemeralPort = 49152;
const char* const Dash = "\u2014";
const char* const OtherUserDetail = "Linux doesn't let apps measure this for another user's process.";

std::string spaced(const NumberAndUnit& figure)
{
    return figure.number + " " + figure.unit;
}

std::string bytes(double value)
{
    return spaced(formatBytes(value, false));
}

// Used as a divisor. An empty snapshot can have no cores, and the floor of 1 keeps the share
// finite.
double coresOf(const Snapshot& snapshot)
{
    return snapshot.cpu.logicalCores < 2 ? 1.0 : static_cast<double>(snapshot.cpu.logicalCores);
}

// The same floor for memory, so a total of 0 can't divide.
double totalOf(const Snapshot& snapshot)
{
    return snapshot.memory.total < 2 ? 1.0 : static_cast<double>(snapshot.memory.total);
}

// The load is counted in cores, so 1.0 is one core fully busy. A load of 2 on 8 cores has a share
// of 0.25: the headline is made from 200 with the per-core setting and from 25 without it, while
// the detail reads "2.00 of 8 cores" and 25% either way. The share itself doesn't depend on the
// setting.
HoverFigure cpuFigure(const Snapshot& snapshot, const HoverSettings& settings, double load)
{
    double share = load / coresOf(snapshot);
    char detail[160];
    // The detail shows the core count as reported, not the floored divisor. Clamping the share at
    // 0 keeps a negative load from printing a negative percentage.
    std::snprintf(detail, sizeof detail, "%.2f of %lld cores \u00b7 %.0f%% of this computer", load,
        static_cast<long long>(snapshot.cpu.logicalCores), 100 * std::max(share, 0.0));
    return { "CPU", "cpu", Palette::cpu(), percentText(100 * (settings.perCore ? load : share)), share,
        std::string(detail) };
}

// The share is a fraction, so 4 GB out of 16 GB gives 0.25. The total in the text is the reported
// one, not the floored divisor.
HoverFigure memoryFigure(const Snapshot& snapshot, uint64_t memory)
{
    double share = static_cast<double>(memory) / totalOf(snapshot);
    return { "Memory", "memorychip", Palette::memory(), bytes(static_cast<double>(memory)), share,
        fractionPercentText(share) + " of this computer's " + bytes(static_cast<double>(snapshot.memory.total)) };
}

// Keeps the title, symbol and color but drops the value and the share. An empty share says the
// figure is unknown, which a 0 would not.
HoverFigure dashed(const HoverFigure& figure, std::optional<std::string> detail)
{
    return { figure.title, figure.symbol, figure.color, Dash, std::nullopt, std::move(detail) };
}

std::string processCount(size_t count)
{
    return countText(static_cast<int64_t>(count), "process", "processes");
}

std::vector<int64_t> shownPorts(const std::vector<int64_t>& ports)
{
    std::vector<int64_t> kept;
    for (int64_t port : ports)
        if (port < FirstEphemeralPort)
            kept.push_back(port);
    return kept;
}

// A kind that isn't in the table is shown just as it came.
std::string kindName(const std::string& kind)
{
    static const std::map<std::string, std::string> names = { { "node", "Node.js" }, { "python", "Python" },
        { "ruby", "Ruby" }, { "java", "Java" }, { "deno", "Deno" }, { "bun", "Bun" }, { "php", "PHP" },
        { "elixir", "Elixir" }, { "dotnet", ".NET" }, { "rust", "Rust" }, { "go", "Go" } };
    auto found = names.find(kind);
    return found != names.end() ? found->second : kind;
}


// The result is negative when the second date is the earlier one, so callers clamp it at 0 before
// they format it.
double secondsBetween(Date from, Date to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// There is no default case, so a compiler can warn when a category is added; the gearshape after
// the switch serves values outside the enum.
std::string roleSymbol(ProcessRole::Category category)
{
    switch (category) {
    case ProcessRole::Category::server: return "server.rack";
    case ProcessRole::Category::database: return "cylinder.split.1x2";
    case ProcessRole::Category::agent: return "sparkle";
    case ProcessRole::Category::tool: return "wrench.and.screwdriver";
    case ProcessRole::Category::build: return "hammer";
    case ProcessRole::Category::watcher: return "eye";
    case ProcessRole::Category::shell: return "terminal";
    case ProcessRole::Category::script: return "scroll";
    }
    return "gearshape";
}

// The order is fixed: CPU, memory, GPU, power, disk, network, at indexes 0 to 5. processCard
// replaces single figures by index, so a change of order here must be made there too. Whether
// power can be measured is asked of the whole app list and not of this one item, so an app that
// draws nothing still shows its number where measuring works.
std::vector<HoverFigure> standardFigures(const Snapshot& snapshot, const HoverSettings& settings, double cpu,
    uint64_t memory, double gpu, double power, double diskRead, double diskWrite, double netIn, double netOut)
{
    // Only the network figures follow the user's choice of bits; the disk calls pass false.
    auto rate = [&](double value, bool bits) { return spaced(formatRate(value, bits)); };
    return {
        cpuFigure(snapshot, settings, cpu),
        memoryFigure(snapshot, memory),
        // Without a per-app graphics figure (no graphics processor, or none that says) the share
        // is not 0 but unknown.
        snapshot.gpu.perAppAvailable
            ? HoverFigure { "GPU", "cube", Palette::gpu(), percentText(100 * gpu), gpu,
                  "Share of the graphics processor's time" }
            : HoverFigure { "GPU", "cube", Palette::gpu(), "\u2014", std::nullopt,
                  "Tarnel can't measure each app's share of the graphics processor on this computer." },
        appPowerMeasured(snapshot.apps)
            ? HoverFigure { "Power", "bolt", Palette::battery(), wattsText(power), std::nullopt,
                  "What the processor draws for its work right now" }
            : HoverFigure { "Power", "bolt", Palette::battery(), "\u2014", std::nullopt,
                  "Tarnel can't measure app power on this computer." },
        { "Disk", "internaldrive", Palette::disk(), rate(diskRead + diskWrite, false), std::nullopt,
            "Reading " + rate(diskRead, false) + " \u00b7 writing " + rate(diskWrite, false) },
        { "Network", "network", Palette::network(), rate(netIn + netOut, settings.bits), std::nullopt,
            "Downloading " + rate(netIn, settings.bits) + " \u00b7 uploading " + rate(netOut, settings.bits) },
    };
}

HoverCardSpec appCard(const AppHoverCardContent& content)
{
    // It is static so that the reference below stays valid, and it is never written to.
    static const Snapshot empty;
    const Snapshot& snapshot = content.snapshot ? *content.snapshot : empty;
    const AppUsage& app = content.app;
    const auto kind = app.identity.kind;
    // The path may be missing. The Origin line, the Path line and the Show in Files button all
    // depend on it.
    const auto path = app.displayPath();

    HoverCardSpec card;
    card.open = HoverAction { HoverAction::ShowAppDetails { app.identity.id } };
    card.title = app.identity.name;
    const char* kindWord = kind == AppIdentity::Kind::app ? "App"
        : kind == AppIdentity::Kind::system              ? "Part of Linux"
                                                         : "Command-line tool";
    card.subtitle = std::string(kindWord) + " \u00b7 " + processCount(app.processes.size());
    card.icon = { true, app.identity.bundlePath, kind, {}, 34 };
    if (kind == AppIdentity::Kind::system)
        card.text = "Processes that are part of Linux. They start and stop on their own as needed; most can't be "
                    "quit, and don't need to be.";
    else if (kind == AppIdentity::Kind::tool) {
        // The glossary is asked by name first, and the general sentence is only for tools it
        // doesn't know. An ordinary app gets no text at all.
        auto explanation = Glossary::processExplanation(app.identity.name);
        card.text = explanation ? std::string(*explanation)
                                : "A program started outside an app: a database, a server, a script or a "
                                  "command you ran.";
    }
    if (!content.running)
        card.notesBefore.push_back({ "moon.zzz", app.identity.name + " isn't running any more.", Palette::secondaryText() });
    card.figures = standardFigures(snapshot, content.settings, app.cpu, app.memory, app.gpu, app.power, app.diskRead,
        app.diskWrite, app.netIn, app.netOut);

    const size_t limited
        = static_cast<size_t>(std::count_if(app.processes.begin(), app.processes.end(), [](auto& p) { return p.limited; }));
    if (limited > 0) {
        std::string text;
        // The single process has to be tested first, because 1 of 1 would also match the next
        // branch and get its plural wording. With 5 processes, 5 limited ones take the second text
        // and 2 take the third, which gives the count.
        if (app.processes.size() == 1)
            text = "It runs as another user, so its disk and power use can't be measured.";
        else if (limited == app.processes.size())
            text = "Its processes run as another user, so their disk and power use isn't counted.";
        else
            text = countText(static_cast<int64_t>(limited), "of its processes run", "of its processes run")
                + " as another user, so their disk and power use isn't counted.";
        card.notesAfter.push_back({ "lock", text, Palette::secondaryText() });
    }

    // A set drops ports that several processes share and sorts the rest. Two workers that both
    // listen on 8080 add it once.
    std::set<int64_t> portSet;
    for (const auto& process : app.processes)
        if (auto found = snapshot.ports.find(process.pid); found != snapshot.ports.end())
            for (int64_t port : found->second)
                if (port < FirstEphemeralPort)
                    portSet.insert(port);
    if (app.identity.bundleID)
        card.lines.push_back({ "Bundle ID", HoverCardSpec::Line::Kind::text, *app.identity.bundleID, {}, std::nullopt });
    // The facts may not be known yet. Version waits for them, while the Origin line below is added
    // without them and carries the empty value along.
    if (content.facts && content.facts->version)
        card.lines.push_back({ "Version", HoverCardSpec::Line::Kind::text, *content.facts->version, {}, std::nullopt });
    if (path)
        card.lines.push_back({ "Origin", HoverCardSpec::Line::Kind::signer, {}, {}, content.facts });
    if (!portSet.empty())
        card.lines.push_back(
            { "Ports", HoverCardSpec::Line::Kind::ports, {}, { portSet.begin(), portSet.end() }, std::nullopt });
    if (path)
        card.lines.push_back({ "Path", HoverCardSpec::Line::Kind::path, *path, {}, std::nullopt });

    // With a single process the list would only repeat the app's own figures.
    if (app.processes.size() >= 2) {
        card.caption = "Using the most memory";
        std::vector<const ProcessUsage*> order;
        for (const auto& process : app.processes)
            order.push_back(&process);
        // Sorting pointers avoids copying whole process records; they point into the content's
        // app, which doesn't change during this call. The sort is stable, so processes with equal
        // memory keep their order and don't swap places for no reason.
        std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->memory > b->memory; });
        for (size_t i = 0; i < order.size() && i < 3; ++i)
            card.processes.push_back({ std::nullopt, order[i]->name, order[i]->pid, {},
                bytes(static_cast<double>(order[i]->memory)) });
    }

    card.leading.push_back({ "Show Details\u2026", Palette::accent(), { HoverAction::ShowAppDetails { app.identity.id } } });
    if (path)
        card.leading.push_back({ "Show in Files", Palette::secondaryText(), { HoverAction::ShowInFiles { *path } } });
    // Parts of Linux never get a Quit button, nor does an app that has already ended. The action
    // holds the app as it is now, not as it may be when the button is pressed.
    if (content.running && kind != AppIdentity::Kind::system)
        card.trailing.push_back({ "Quit\u2026", Palette::hot(), { HoverAction::QuitApp { app } } });
    return card;
}

// The process, its app and its project can each be missing, and the card is put together from
// those present. The process sample gives the figures when there is one; otherwise the project's
// record supplies CPU and memory, and the rest are dashes.
HoverCardSpec processCard(const ProcessHoverCardContent& content)
{
    static const Snapshot empty;
    const Snapshot& snapshot = content.snapshot ? *content.snapshot : empty;
    const auto& process = content.process;
    const auto& app = content.app;

    // This is only set when the project is present and lists the pid, which is why the Stop action
    // further down can use content.project without a test.
    std::optional<ProjectProcess> projectProcess;
    if (content.project)
        for (const auto& p : content.project->processes)
            if (p.pid == content.pid) {
                projectProcess = p;
                break;
            }
    const std::string path = process ? process->path : std::string();
    std::vector<int64_t> ports;
    // An entry in the snapshot wins even if the filter leaves nothing of it. The project's own
    // ports are used only when the snapshot has no entry for this pid.
    if (auto found = snapshot.ports.find(content.pid); found != snapshot.ports.end())
        ports = shownPorts(found->second);
    else if (projectProcess)
        ports = shownPorts(projectProcess->ports);

    HoverCardSpec card;
    if (app)
        card.open = HoverAction { HoverAction::ShowAppDetails { app->identity.id } };
    card.title = content.name;
    card.subtitle = "PID " + std::to_string(content.pid);
    // A project outranks the app, so a process that belongs to both is described by its project.
    if (content.project)
        card.subtitle += " \u00b7 in " + content.project->name;
    else if (app) {
        switch (app->identity.kind) {
        case AppIdentity::Kind::system: card.subtitle += " \u00b7 part of Linux"; break;
        case AppIdentity::Kind::app: card.subtitle += " \u00b7 part of " + app->identity.name; break;
        case AppIdentity::Kind::tool:
            // When a tool and its process have the same name, "part of" would only repeat the
            // title, so the process is called a command-line tool instead.
            card.subtitle += app->identity.name == content.name ? " \u00b7 command-line tool"
                                                                : " \u00b7 part of " + app->identity.name;
            break;
        }
    }
    if (app)
        card.icon = { true, app->identity.bundlePath, app->identity.kind, {}, 32 };
    else
        card.icon = { false, std::nullopt, AppIdentity::Kind::tool,
            projectProcess && projectProcess->isShell ? "terminal" : "gearshape", 32 };
    if (auto explanation = Glossary::processExplanation(content.name))
        card.text = std::string(*explanation);
    if (!content.running)
        card.notesBefore.push_back({ "moon.zzz", "This process has quit.", Palette::secondaryText() });

    if (process) {
        card.figures = standardFigures(snapshot, content.settings, process->cpu, process->memory, process->gpu,
            process->power, process->diskRead, process->diskWrite, process->netIn, process->netOut);
        if (process->limited) {
            // Indexes 3 and 4 are power and disk. CPU and memory keep their values, since Linux
            // shows those for other users' processes too.
            card.figures[3] = dashed(card.figures[3], OtherUserDetail);
            card.figures[4] = dashed(card.figures[4], OtherUserDetail);
        }
    } else {
        // The zeros are never shown as measurements: these figures only lend their titles, symbols
        // and colors to the dashed ones.
        auto standard = standardFigures(snapshot, content.settings, 0, 0, 0, 0, 0, 0, 0, 0);
        card.figures = {
            projectProcess ? cpuFigure(snapshot, content.settings, projectProcess->cpu) : dashed(standard[0], std::nullopt),
            projectProcess ? memoryFigure(snapshot, projectProcess->memory) : dashed(standard[1], std::nullopt),
            dashed(standard[2], "Share of the graphics processor's time"),
            dashed(standard[3], OtherUserDetail),
            dashed(standard[4], OtherUserDetail),
            dashed(standard[5], std::nullopt),
        };
    }

    if (process && process->limited)
        card.notesAfter.push_back({ "lock",
            "Runs as another user: Linux only lets Tarnel read its CPU and memory, so its disk and power use can't "
            "be measured.",
            Palette::secondaryText() });
    if (projectProcess) {
        // A known role is described even for a shell; the shell note is only used when there is no
        // role.
        if (projectProcess->role)
            card.notesAfter.push_back({ roleSymbol(projectProcess->role->category),
                projectProcess->role->title + ". " + projectProcess->role->detail, Palette::secondaryText() });
        else if (projectProcess->isShell)
            card.notesAfter.push_back({ "terminal",
                "A shell. Stopping the project leaves it, and its terminal tab, open.", Palette::secondaryText() });
    }

    // The name is looked up by the card's worker; the line comes once it is known.
    if (process)
        if (auto owner = knownOwnerText(process->uid))
            card.lines.push_back({ "Runs as", HoverCardSpec::Line::Kind::text, *owner, {}, std::nullopt });
    // A start later than now, as after a clock change, counts as 0 seconds instead of a negative
    // time.
    if (content.started)
        card.lines.push_back({ "Running for", HoverCardSpec::Line::Kind::text,
            durationText(std::max(0.0, secondsBetween(*content.started, content.now))), {}, std::nullopt });
    if (!ports.empty())
        card.lines.push_back({ "Ports", HoverCardSpec::Line::Kind::ports, {}, ports, std::nullopt });
    if (!path.empty())
        card.lines.push_back({ "Path", HoverCardSpec::Line::Kind::path, path, {}, std::nullopt });

    if (app)
        card.leading.push_back(
            { "Show App Details\u2026", Palette::accent(), { HoverAction::ShowAppDetails { app->identity.id } } });
    if (!path.empty())
        card.leading.push_back({ "Show in Files", Palette::secondaryText(), { HoverAction::ShowInFiles { path } } });
    // A project's process gets Stop, unless it is a shell, which gets no button. Quit is for
    // processes outside the project's list, and it needs the sampled record to act on.
    if (content.running) {
        if (projectProcess && !projectProcess->isShell)
            card.trailing.push_back({ "Stop Process\u2026", Palette::projects(),
                { HoverAction::StopProjectProcess { *projectProcess, *content.project } } });
        else if (!projectProcess && process)
            card.trailing.push_back({ "Quit Process\u2026", Palette::hot(),
                { HoverAction::QuitProcess { *process, app ? app->identity.name : content.name } } });
    }
    return card;
}

// Builds the card from the project's own process list; the snapshot only provides the core count
// and the memory total for the shares.
HoverCardSpec projectCard(const ProjectHoverCardContent& content)
{
    static const Snapshot empty;
    const Snapshot& snapshot = content.snapshot ? *content.snapshot : empty;
    const Project& project = content.project;

    HoverCardSpec card;
    card.open = HoverAction { HoverAction::ShowPane { Pane::projects } };
    card.title = project.name;
    card.subtitle = (project.kind ? kindName(*project.kind) + " project" : std::string("Project")) + " \u00b7 "
        + processCount(project.processes.size());
    card.icon = { false, std::nullopt, AppIdentity::Kind::tool, "folder", 32 };

    if (!content.running) {
        card.notesBefore.push_back({ "moon.zzz", "Nothing runs in this project any more.", Palette::secondaryText() });
    } else {
        HoverCardSpec::Note note;
        const auto since = project.status.date();
        // The time is counted from the date the status carries, up to the content's now. A status
        // without a date leaves the text empty.
        const std::string d = since ? durationText(std::max(0.0, secondsBetween(*since, content.now))) : "";
        switch (project.status.kind()) {
        case ProjectStatus::Kind::idle: note = { "moon.fill", "Idle for " + d + ".", Palette::secondaryText() }; break;
        case ProjectStatus::Kind::barelyUsed:
            note = { "moon.fill", "Up for " + d + " and barely used.", Palette::secondaryText() };
            break;
        case ProjectStatus::Kind::none: note = { "circle.fill", "Running, quiet right now.", Palette::tertiaryText() }; break;
        case ProjectStatus::Kind::working: note = { "bolt.fill", "Working right now.", Palette::battery() }; break;
        }
        const auto ports = project.ports();
        // The offer to free something needs both an idle server and at least one port to name,
        // since the sentence mentions the ports.
        if (project.isIdleServer && !ports.empty()) {
            uint64_t freed = 0;
            // Only the server processes are added up, so the amount can be less than the project's
            // whole memory figure.
            for (const auto& p : project.serverProcesses())
                freed += p.memory;
            std::string amount = bytes(static_cast<double>(freed));
            // A no-break space between number and unit keeps the two on one line when the note
            // wraps. It takes two bytes in UTF-8, so it is appended as a string and not as a char.
            std::string noBreak;
            for (char c : amount)
                noBreak += c == ' ' ? std::string("\u00a0") : std::string(1, c);
            std::vector<std::string> portTexts;
            for (int64_t port : ports)
                portTexts.push_back(std::to_string(port));
            note.text += " Stopping it frees " + noBreak + " and " + (ports.size() == 1 ? "port" : "ports") + " "
                + naturalList(portTexts) + ".";
            // The sentence was added to the text the switch chose, but the symbol and color from
            // the switch are replaced.
            note.symbol = "moon.fill";
            note.color = Palette::projects();
        }
        card.notesBefore.push_back(note);
    }

    double cpu = 0;
    uint64_t memory = 0;
    // A process without a start time is skipped. With starts at 10:00, unknown and 9:30 the result
    // is 9:30; if none is known it stays empty and the Up figure shows a dash.
    std::optional<Date> earliest;
    for (const auto& p : project.processes) {
        cpu += p.cpu;
        memory += p.memory;
        if (p.started && (!earliest || *p.started < *earliest))
            earliest = p.started;
    }
    // The summed load is in cores as well: 3 on 12 cores is a share of 0.25.
    const double share = cpu / coresOf(snapshot);
    card.figures = {
        { "CPU", "cpu", Palette::cpu(), percentText(100 * (content.settings.perCore ? cpu : share)), share,
            fixedText(100 * std::max(share, 0.0), 0) + "% of this computer's processing power" },
        memoryFigure(snapshot, memory),
        { "Up", "clock", Palette::projects(),
            earliest ? durationText(std::max(0.0, secondsBetween(*earliest, content.now))) : std::string(Dash),
            std::nullopt, "How long its oldest process has been running" },
    };

    card.caption = "Processes";
    card.listFirst = true;
    // At most six rows, in the project's own order. Nine processes give six rows and "and 3 more".
    for (size_t i = 0; i < project.processes.size() && i < 6; ++i) {
        const auto& p = project.processes[i];
        card.processes.push_back({ p.isShell ? "terminal" : "gearshape", p.name, p.pid, p.ports,
            bytes(static_cast<double>(p.memory)) });
    }
    // The test also guards the subtraction, which is unsigned and would wrap around below six.
    if (project.processes.size() > 6)
        card.more = "and " + std::to_string(project.processes.size() - 6) + " more";
    card.lines.push_back({ "Path", HoverCardSpec::Line::Kind::path, project.path, {}, std::nullopt });

    card.leading.push_back({ "Open in Terminal", Palette::accent(), { HoverAction::OpenTerminal { project.path } } });
    card.leading.push_back({ "Show in Files", Palette::secondaryText(), { HoverAction::ShowInFiles { project.path } } });
    // Without server processes there is nothing to stop, so the button is left out even while the
    // project runs.
    if (content.running && !project.serverProcesses().empty())
        card.trailing.push_back({ "Stop Project\u2026", Palette::projects(), { HoverAction::StopProject { project } } });
    return card;
}

// Looks in the named app first and then through all apps, so a process that now sits under another
// app is still found. The results are copies and outlive the snapshot; either both are set or
// neither is.
std::pair<std::optional<ProcessUsage>, std::optional<AppUsage>> locateProcess(
    int32_t pid, const std::optional<std::string>& appID, const Snapshot& snapshot)
{
    if (appID) {
        for (const auto& app : snapshot.apps) {
            if (app.identity.id != *appID)
                continue;
            for (const auto& process : app.processes)
                if (process.pid == pid)
                    return { process, app };
            // The first app with this ID settles the quick search; if the pid isn't in it, the
            // full search below takes over.
            break;
        }
    }
    for (const auto& app : snapshot.apps)
        for (const auto& process : app.processes)
            if (process.pid == pid)
                return { process, app };
    return { std::nullopt, std::nullopt };
}

// Linux counts a process's start in clock ticks since boot, so the date is the boot time plus the
// ticks turned into seconds. The result is empty when the process can no longer be read or the
// boot time is unknown.
std::optional<Date> processStart(const ProcessUsage& process)
{
    static ProcFs proc;
    uint64_t ticks = process.startTicks;
    // Zero stands for a start that was not sampled.
    if (ticks == 0) {
        // No start in the sample: read it now, which may find a newer process under a reused pid.
        auto stat = proc.stat(process.pid);
        if (!stat)
            return std::nullopt;
        ticks = stat->startTicks;
    }
    auto boot = proc.bootTime();
    if (!boot)
        return std::nullopt;
    // With a boot at 1700000000 and 100 ticks a second, 250000 ticks are 2500 seconds, which gives
    // 1700002500. Dividing as doubles keeps the fraction: 12345 ticks are 123.45 seconds.
    return dateFromSecondsSince1970(
        static_cast<double>(*boot) + static_cast<double>(ticks) / static_cast<double>(ProcFs::clockTicksPerSecond()));
}

} // namespace tarnel
