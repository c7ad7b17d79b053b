#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <sys/types.h>

namespace tarnel {

// Watches one file with inotify on a thread of its own (named `threadName`) and
// reports, on that thread and one event at a time, what happened to it: its content changed (written, extended, truncated), or it went away
// (deleted, also while a writer keeps it open, moved or renamed over, its file
// system unmounted). It reports a change once as it begins, for what was written
// before it watched. The watch holds no descriptor of the file itself.
class InotifyWatch {
public:
    enum class Event { Changed, Gone };
    using Handler = std::function<void(Event)>;

    // Starts watching; `ok()` is false when the file cannot be watched.
    InotifyWatch(const std::filesystem::path& file, const std::string& threadName, Handler handler);
    ~InotifyWatch(); // stops and joins; no call of the handler happens after it
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;

    bool ok() const { return m_inotify >= 0 && m_watch >= 0; }
    void stop();

private:
    void run();
    // The watched path no longer names the file it named when the watch began.
    bool unlinked() const;

    std::filesystem::path m_file;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_inotify = -1;
    int m_watch = -1;
    int m_stopPipe[2] = { -1, -1 };
    Handler m_handler;
    std::thread m_thread;
};

} // namespace tarnel
