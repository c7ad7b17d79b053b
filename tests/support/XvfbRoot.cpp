/*
 * Starts an Xvfb server, points DISPLAY at it and writes root window properties by running xprop.
 * The destructor puts the saved variables back and then stops the server.
 */
#include "support/XvfbRoot.h"

#include "support/Spawn.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tarnel::test {

std::optional<std::string> XvfbRoot::missingTool()
{
    for (const char* tool : { "/usr/bin/Xvfb", "/usr/bin/xprop", "/usr/bin/xwininfo" })
        if (!std::filesystem::exists(tool))
            return std::string(tool) + " missing";
    return std::nullopt;
}

XvfbRoot::XvfbRoot()
{
    m_server = spawnXvfb({ "-nolisten", "tcp", "-noreset" }, m_display);
    // Without a server the environment stays as it was and m_saved stays empty, so the destructor
    // has nothing to undo.
    if (m_server <= 0)
        return;
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE" }) {
        const char* value = std::getenv(name);
        // An empty optional marks a variable that was not set, which differs from one set to
        // nothing.
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    setenv("DISPLAY", m_display.c_str(), 1);
}

XvfbRoot::~XvfbRoot()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    if (m_server > 0)
        stopChild(m_server);
}

void XvfbRoot::setRoot(const std::string& property, const std::string& format, const std::string& value)
{
    runQuiet({ "/usr/bin/xprop", "-display", m_display, "-root", "-f", property, format, "-set", property, value });
}

void XvfbRoot::focusRoot()
{
    setRoot("_NET_ACTIVE_WINDOW", "32c", std::to_string(rootWindow()));
}

long XvfbRoot::rootWindow()
{
    const std::string command = "/usr/bin/xwininfo -display " + m_display + " -root 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char line[512];
    long id = 0;
    // "Window id: " has 11 characters, so strtol() starts at the number, accepts its 0x in base 16
    // and stops at the first character that is no hex digit.
    while (fgets(line, sizeof line, pipe))
        if (const char* at = strstr(line, "Window id: "))
            id = strtol(at + 11, nullptr, 16);
    pclose(pipe);
    return id;
}

} // namespace tarnel::test
