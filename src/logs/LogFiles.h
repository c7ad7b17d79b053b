#pragma once

#include "logs/LogEntry.h"
#include "logs/LogFileInfo.h"
#include "logs/LogTarget.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Where an app's own log folders live. On this system an app keeps its logs in its
// folder under $XDG_STATE_HOME or ~/.cache, and system services in /var/log.
struct LogFileRoots {
    std::vector<std::filesystem::path> logFolders;
    // Where the servers Tarnel restarted write their output.
    std::filesystem::path serverLogs = {};

    // $XDG_STATE_HOME, $XDG_CACHE_HOME and /var/log; Tarnel's own server logs.
    static LogFileRoots standard();
};

// Finding, reading and parsing plain-text log files. Stateless; any thread.
namespace LogFiles {

// Up to `length` bytes of the open file at `offset`; fewer where the file ends sooner or a read fails.
std::string readRange(int fd, uint64_t offset, uint64_t length);

struct Tail {
    std::vector<LogEntry> entries;
    uint64_t offset = 0;   // just past the last complete line read
    uint64_t fileSize = 0;
    uint64_t readSize = 0; // bytes read from the end of the file
    int64_t nextLine = 1;  // the number of the line after the last one read (lines count from 1)
};

struct LineParse {
    std::optional<LogTime> date;
    std::optional<LogLevel> level;
    std::string message;
};

// A target's log files, newest first, at most 24.
std::vector<LogFileInfo> discover(const LogTarget& target, const LogFileRoots& roots);
std::vector<std::filesystem::path> collect(const std::filesystem::path& folder, int depth);
std::optional<LogFileInfo> fileInfo(const std::filesystem::path& file, std::set<std::string>& seen);

// The end of a file: at most `byteLimit` bytes, at most `entryLimit` entries (the last).
// Absent when the file cannot be opened.
std::optional<Tail> readTail(const std::filesystem::path& file, uint64_t byteLimit, size_t entryLimit);

// `nextLine`, when given, receives the number the line after the text's last one would get.
std::vector<LogEntry> parseLines(
    std::string_view text, const std::string& processName, int64_t firstLine, int64_t* nextLine = nullptr);
LineParse parseLine(std::string_view bytes);
std::string stripANSI(std::string_view text);

} // namespace LogFiles

// Closes a descriptor and ignores a failure to close.
void closeQuietly(int fd);

} // namespace tarnel
