#pragma once

#include "logs/LogEntry.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class InotifyWatch;

// Follows a growing log file: on every change it reads the new bytes from where it
// stopped, cuts them at the last complete line and hands the parsed entries on.
// A file rewritten in place (shortened, or its first bytes or those before where
// the follow stopped no longer the same) is read again from its start; a file that
// is deleted or moved away is read to its end and then ends the follow with `ended`. Events and reads run one at a time on the
// follower's own thread, labelled "com.brimwell.Tarnel.logfile".
class LogFileFollower {
public:
    static constexpr uint64_t ReadLimit = 4'000'000;
    // A line without a line feed keeps this many bytes, its start, and the rest is
    // passed over up to its end, so a writer that never ends its line cannot make us grow.
    static constexpr size_t RemainderLimit = 1'000'000;

    using Added = std::function<void(std::vector<LogEntry>)>;
    // Kept to compare after every change: the file's first bytes, and those that end
    // where the follow stopped.
    static constexpr size_t MarkBytes = 64;

    enum class Ending { Replaced, Deleted };
    using Ended = std::function<void(Ending)>;

    // `offset`: where the first read stopped; `firstLine`: the number its next line gets, so that
    // followed lines go on counting the file's lines (and come after the first read's).
    static std::shared_ptr<LogFileFollower> make(std::filesystem::path file, uint64_t offset, int64_t firstLine,
        Added added, Ended ended);
    ~LogFileFollower(); // joins the follower's thread: never destroyed on it
    LogFileFollower(const LogFileFollower&) = delete;
    LogFileFollower& operator=(const LogFileFollower&) = delete;

    // Main thread, once.
    void start();
    // Any thread; nothing is handed on after it.
    void stop();
    bool isWatching() const;

private:
    LogFileFollower(std::filesystem::path file, uint64_t offset, int64_t firstLine, Added added, Ended ended);
    void handleEvent(bool gone);
    void readNew();
    bool wasRewritten(uint64_t size) const;
    void keepMarks(std::string_view read);

    std::unique_ptr<InotifyWatch> m_watch;
    // The file as it was when the follow began: a file renamed or deleted while its
    // last lines are unread is still read through it, never the file that took its name.
    int m_fd = -1;
    std::atomic<bool> m_stopped { false };
    uint64_t m_offset;
    std::string m_remainder;
    std::string m_head; // the file's first bytes, up to MarkBytes
    std::string m_tail; // the bytes that end at m_offset, up to MarkBytes
    bool m_passingOver = false; // inside a line past RemainderLimit, whose start is kept
    int64_t m_lineNumber;
    std::filesystem::path m_file;
    Added m_added;
    Ended m_ended;
};

} // namespace tarnel
