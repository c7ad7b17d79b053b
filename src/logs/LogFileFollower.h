#pragma once

#include "logs/LogEntry.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

class InotifyWatch;

// Follows a growing log file: on every change it reads the new bytes from where it
// stopped, cuts them at the last complete line and hands the parsed entries on.
// A shortened file is read again from its start; a file that is deleted or moved
// away ends the follow with `replaced`. Events and reads run one at a time on the
// follower's own thread, labelled "com.brimwell.Tarnel.logfile".
class LogFileFollower {
public:
    static constexpr uint64_t ReadLimit = 4'000'000;
    // A line without a line feed keeps this many bytes, its start, and the rest is
    // passed over up to its end, so a writer that never ends its line cannot make us grow.
    static constexpr size_t RemainderLimit = 1'000'000;

    using Added = std::function<void(std::vector<LogEntry>)>;
    using Replaced = std::function<void()>;

    // `offset`: where the first read stopped; `firstLine`: the number its next line gets, so that
    // followed lines go on counting the file's lines (and come after the first read's).
    static std::shared_ptr<LogFileFollower> make(std::filesystem::path file, uint64_t offset, int64_t firstLine,
        Added added, Replaced replaced);
    ~LogFileFollower(); // joins the follower's thread: never destroyed on it
    LogFileFollower(const LogFileFollower&) = delete;
    LogFileFollower& operator=(const LogFileFollower&) = delete;

    // Main thread, once.
    void start();
    // Any thread; nothing is handed on after it.
    void stop();
    bool isWatching() const;

private:
    LogFileFollower(std::filesystem::path file, uint64_t offset, int64_t firstLine, Added added, Replaced replaced);
    void handleEvent(bool gone);
    void readNew();

    std::unique_ptr<InotifyWatch> m_watch;
    // The file as it was when the follow began: a file renamed or deleted while its
    // last lines are unread is still read through it, never the file that took its name.
    int m_fd = -1;
    std::atomic<bool> m_stopped { false };
    uint64_t m_offset;
    std::string m_remainder;
    bool m_passingOver = false; // inside a line past RemainderLimit, whose start is kept
    int64_t m_lineNumber;
    std::filesystem::path m_file;
    Added m_added;
    Replaced m_replaced;
};

} // namespace tarnel
