#pragma once

#include "cli/CliContext.h"
#include "model/Project.h"
#include "projects/ServerRestart.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The interactive browser: a live list of the servers with one-key actions,
// drawn on the terminal's alternate screen. Always 0.
int runBrowser(CliContext& context);

// One whole screen: header, rows, details of the selected row and the footer
// (the text, in yellow when it is a question, else the key help). `width` is
// the terminal's column count; `home` is shown as "~".
std::string drawBrowser(const std::vector<Project>& projects, std::size_t selection, const std::string& text,
    bool question, std::size_t width, const std::string& home);

// What "r" asks of the selected project: the restart acts on its servers alone (the tops
// the server rule marks: never an editor, a REPL or a launcher that started more), and
// names them by the commands it will run, which it runs as read here. `refusal` says why
// nothing can be restarted instead (no server, or one whose start can't be read).
struct RestartQuestion {
    std::string text;
    std::vector<ServerControl::Launch> launches;
    std::optional<std::string> refusal;
};
RestartQuestion restartQuestion(const Project& project, const std::string& logsFolder);

// The projects a search typed after "/" keeps: those whose name, folder,
// branch, framework or one of whose ports (":3000" or "3000") holds the text,
// whatever its case. An empty search keeps all.
std::vector<Project> matchingProjects(const std::vector<Project>& projects, std::string_view search);

enum class BrowserKey { up, down, open, stop, forceStop, restart, cleanup, search, quit, other };

// One read of up to 8 bytes is one key, compared as a whole.
BrowserKey browserKey(std::string_view bytes);

} // namespace tarnel
