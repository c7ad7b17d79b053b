#pragma once

#include "model/Date.h"
#include "model/Snapshot.h"
#include "ui/hover/HoverAction.h"
#include "ui/hover/HoverFacts.h"
#include "ui/kit/DynamicColor.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One figure tile of a card; its title is its identity within the grid.
struct HoverFigure {
    std::string title;
    std::string symbol;
    DynamicColor color;
    std::string value;
    std::optional<double> share;
    std::optional<std::string> detail;
};

// The settings a card's figures follow.
struct HoverSettings {
    bool perCore = false; // processor figures per core rather than of the whole computer
    bool bits = false;    // network rates in bits
};

struct AppHoverCardContent {
    AppUsage app;
    bool running = true;
    const Snapshot* snapshot = nullptr;
    HoverSettings settings;
    std::optional<HoverBundleFacts> facts;
};

struct ProcessHoverCardContent {
    int32_t pid = 0;
    std::string name;
    std::optional<ProcessUsage> process;
    std::optional<AppUsage> app;
    bool running = false;
    std::optional<Project> project;
    const Snapshot* snapshot = nullptr;
    HoverSettings settings {};
    std::optional<Date> started {};
    Date now {};
};

struct ProjectHoverCardContent {
    Project project;
    bool running = false;
    const Snapshot* snapshot = nullptr;
    HoverSettings settings;
    Date now {};
};

// What a card shows, block by block, in drawing order; the view only lays it out.
struct HoverCardSpec {
    struct Icon {
        bool appIcon = true; // the app's icon, else a badge
        std::optional<std::string> bundlePath;
        AppIdentity::Kind kind = AppIdentity::Kind::app;
        std::string symbol;
        double size = 34;
    };
    struct Note {
        std::string symbol;
        std::string text;
        DynamicColor color { 0, 0 };
    };
    struct Line {
        enum class Kind { text, signer, ports, path };
        std::string label;
        Kind kind = Kind::text;
        std::string text;
        std::vector<int64_t> ports;
        std::optional<HoverBundleFacts> facts;
    };
    struct ProcessLine {
        std::optional<std::string> symbol;
        std::string name;
        int32_t pid = 0;
        std::vector<int64_t> ports;
        std::string value;
    };
    struct Button {
        std::string label;
        DynamicColor color;
        HoverAction action;
    };

    std::string title;
    std::string subtitle;
    Icon icon;
    std::optional<std::string> text;
    std::vector<Note> notesBefore; // before the grid: whether it still runs
    std::vector<HoverFigure> figures;
    std::vector<Note> notesAfter;
    std::vector<Line> lines;
    std::optional<std::string> caption;
    std::vector<ProcessLine> processes;
    std::optional<std::string> more; // "and N more"
    bool listFirst = false;          // the process list comes before the detail lines
    std::vector<Button> leading;
    std::vector<Button> trailing;
    std::optional<HoverAction> open;
};

// The symbol of a process role's category, shared by the cards and the project process lines.
std::string roleSymbol(ProcessRole::Category category);

HoverCardSpec appCard(const AppHoverCardContent& content);
HoverCardSpec processCard(const ProcessHoverCardContent& content);
HoverCardSpec projectCard(const ProjectHoverCardContent& content);

// The six standard figures of an app or a process.
std::vector<HoverFigure> standardFigures(const Snapshot& snapshot, const HoverSettings& settings, double cpu,
    uint64_t memory, double gpu, double power, double diskRead, double diskWrite, double netIn, double netOut);

// The live process with the pid and the app holding it: first in the given app, then anywhere.
std::pair<std::optional<ProcessUsage>, std::optional<AppUsage>> locateProcess(
    int32_t pid, const std::optional<std::string>& appID, const Snapshot& snapshot);

// When a process started: the start the sample recorded, else read from the system now.
std::optional<Date> processStart(const ProcessUsage& process);

} // namespace tarnel
