#pragma once

#include "LogTestSupport.h"
#include "logs/LogSession.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tarnel::test {

// One journal JSON line, as journalctl writes it.
inline std::string journalLine(const std::string& message, int priority, LogTime date, int pid = 10,
    const std::string& comm = "demo")
{
    return "{\"__REALTIME_TIMESTAMP\":\"" + std::to_string(date) + "\",\"PRIORITY\":\"" + std::to_string(priority)
        + "\",\"_PID\":\"" + std::to_string(pid) + "\",\"_COMM\":\"" + comm + "\",\"MESSAGE\":\"" + message + "\"}";
}

// A stand-in for journalctl: prints the lines, then runs `then` (sleep, exit …).
// Every run appends a line to runs.txt beside it, so tests can count runs.
inline std::string fakeTool(const TempDir& dir, const std::vector<std::string>& lines, const std::string& then = "exit 0",
    const std::string& name = "journalctl")
{
    std::string script = "#!/bin/sh\necho run >> '" + (dir.path() / "runs.txt").string() + "'\n";
    for (const auto& line : lines)
        script += "printf '%s\\n' '" + line + "'\n";
    script += then + "\n";
    const auto path = dir.write(name, script);
    ::chmod(path.c_str(), 0755);
    return path.string();
}

inline int runCount(const TempDir& dir)
{
    std::ifstream in(dir.path() / "runs.txt");
    int count = 0;
    std::string line;
    while (std::getline(in, line))
        ++count;
    return count;
}

// A session that reads through `tool` (a stand-in is always run; the real journalctl
// only where the journal library cannot serve), batches at once and finds files and crashes only in `dir`.
inline std::shared_ptr<LogSession> makeSession(LogTarget target, const std::string& tool, const TempDir& dir,
    std::function<std::chrono::steady_clock::time_point()> steadyNow = {})
{
    LogSessionEnvironment env;
    env.steadyNow = std::move(steadyNow);
    env.journalctl = tool;
    env.journalInProcess = tool == LogCommand::Journalctl;
    env.fileRoots = { { dir.path() / "state" } };
    env.crashSources = { { dir.path() / "reports" }, {}, false, "/nonexistent", "/nonexistent", {} };
    env.corePattern.clear(); // the machine's own crash handling says nothing here
    env.schedule = [](double, std::function<void()> work) { postToMain(std::move(work)); };
    return LogSession::make(std::move(target), std::move(env));
}

inline LogTarget appTarget()
{
    LogTarget t;
    t.kind = LogTarget::Kind::App;
    t.name = "Demo";
    t.pids = { 10, 11 };
    return t;
}

} // namespace tarnel::test
