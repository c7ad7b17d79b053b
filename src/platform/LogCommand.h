#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarnel {

// Runs the log tool once as a child process and hands each line of its standard
// output to a sink while it runs; collects standard error; returns the exit status
// and that text when the child has ended. One command per run; cancel() may be
// called from any thread, before, during or after run(), any number of times.
class LogCommand {
public:
    struct Result {
        int status = -1; // the exit code; -1 when a signal ended the child or it never started
        std::string errorText;
    };
    enum class Priority { UserInitiated, Utility };
    using LineSink = std::function<void(std::string_view line)>;

    static constexpr const char* Journalctl = "/usr/bin/journalctl";
    // Standard error past this many bytes is read and dropped.
    static constexpr size_t ErrorTextLimit = 32768;
    // A line longer than this is dropped whole rather than held in memory.
    static constexpr size_t LineLimit = 16 * 1024 * 1024;

    // Blocks until the child has ended and its standard error is read.
    Result run(const std::string& program, const std::vector<std::string>& args, Priority priority,
        const LineSink& sink);
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_lock;
    pid_t m_pid = 0;
    bool m_cancelled = false;
};

} // namespace tarnel
