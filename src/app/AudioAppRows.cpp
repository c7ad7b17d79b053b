#include "app/AudioAppRows.h"

#include "model/AppUsage.h"

#include <algorithm>

namespace tarnel {

namespace {

AudioApp wholeApp(const AppUsage& app)
{
    return { app.identity.id, app.identity.name, app.identity.bundlePath, false, 1 };
}

} // namespace

AudioApp audioAppOf(const AppUsage& app, const ProcessUsage& process)
{
    if (process.path.empty() || process.name.empty())
        return wholeApp(app);
    if (app.identity.kind == AppIdentity::Kind::app) {
        // The app's own program plays for it (a browser's helper runs the browser's executable);
        // another program in the app's process tree was started from it.
        const auto main = std::find_if(app.processes.begin(), app.processes.end(),
            [&](const ProcessUsage& p) { return app.mainPID && p.pid == *app.mainPID; });
        if (main == app.processes.end() || main->path.empty() || main->path == process.path)
            return wholeApp(app);
    }
    // Named as the process list names a program of its own.
    return { std::string(ToolAudioPrefix) + process.path, process.name, std::nullopt, false, 1 };
}

AudioApp streamAudioApp(const std::string& streamName, const std::string& processName, int32_t pid)
{
    std::string name = !streamName.empty() ? streamName
        : !processName.empty()              ? processName
        : pid > 0                           ? "Process " + std::to_string(pid)
                                            : "Unknown program";
    return { "stream:" + name, name, std::nullopt, false, 1 };
}

} // namespace tarnel
