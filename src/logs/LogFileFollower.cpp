#include "logs/LogFileFollower.h"

#include "base/AtomicFile.h"
#include "logs/LogFiles.h"
#include "logs/Utf8.h"
#include "platform/InotifyWatch.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarnel {
std::shared_ptr<LogFileFollower> LogFileFollower::make(std::filesystem::path file, uint64_t offset,
    int64_t firstLine, Added added, Ended ended)
{
    return std::shared_ptr<LogFileFollower>(
        new LogFileFollower(std::move(file), offset, firstLine, std::move(added), std::move(ended)));
}

LogFileFollower::LogFileFollower(
    std::filesystem::path file, uint64_t offset, int64_t firstLine, Added added, Ended ended)
    : m_offset(offset)
    , m_lineNumber(firstLine)
    , m_file(std::move(file))
    , m_added(std::move(added))
    , m_ended(std::move(ended))
{
}

LogFileFollower::~LogFileFollower()
{
    m_stopped = true;
    m_watch.reset();
    closeQuietly(m_fd);
}

void LogFileFollower::start()
{
    m_fd = openRegularFile(m_file.c_str());
    if (m_fd < 0)
        return;
    m_head = LogFiles::readRange(m_fd, 0, std::min<uint64_t>(m_offset, MarkBytes));
    const uint64_t tail = std::min<uint64_t>(m_offset, MarkBytes);
    m_tail = LogFiles::readRange(m_fd, m_offset - tail, tail);
    // The watch's thread calls back into this object; the destructor joins that
    // thread before anything here goes away.
    auto watch = std::make_unique<InotifyWatch>(m_file, "com.brimwell.Tarnel.logfile",
        [this](InotifyWatch::Event event) { handleEvent(event == InotifyWatch::Event::Gone); });
    // A file that cannot be watched leaves the window with what the whole read found.
    if (watch->ok())
        m_watch = std::move(watch);
}

void LogFileFollower::stop()
{
    m_stopped = true;
    if (m_watch)
        m_watch->stop();
}

bool LogFileFollower::isWatching() const { return m_watch != nullptr && !m_stopped; }

void LogFileFollower::handleEvent(bool gone)
{
    if (m_stopped)
        return;
    if (gone) {
        // What was written before it went is still there to read through the descriptor.
        readNew();
        m_stopped = true;
        struct stat st {};
        struct stat named {};
        const bool unlinked = m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
        const bool deleted = unlinked && ::stat(m_file.c_str(), &named) != 0 && errno == ENOENT;
        // A deleted file's space is freed once nothing holds it open.
        closeQuietly(std::exchange(m_fd, -1));
        if (m_ended)
            m_ended(deleted ? Ending::Deleted : Ending::Replaced);
        return;
    }
    readNew();
}

void LogFileFollower::readNew()
{
    const int fd = m_fd;
    if (fd < 0)
        return;
    struct stat st {};
    const uint64_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (wasRewritten(size)) {
        // Shortened or rewritten: start over, dropping the partial line we held.
        m_offset = 0;
        m_remainder.clear();
        m_passingOver = false;
        m_head.clear();
        m_tail.clear();
    }
    // One event may stand for many writes (inotify merges them), so read up to the
    // size seen now, a chunk at a time; later writes bring an event of their own.
    while (m_offset < size && !m_stopped) {
        std::string data(std::min(size - m_offset, ReadLimit), '\0');
        ssize_t n = 0;
        do {
            n = ::pread(fd, data.data(), data.size(), static_cast<off_t>(m_offset));
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            break;
        data.resize(static_cast<size_t>(n));
        m_offset += static_cast<uint64_t>(n);
        keepMarks(data);
        std::string_view incoming = data;
        if (m_passingOver) {
            // The rest of a line too long to keep: its start, kept, ends where it ends.
            const size_t lineEnd = incoming.find('\n');
            if (lineEnd == std::string_view::npos)
                continue;
            m_remainder += '\n';
            incoming.remove_prefix(lineEnd + 1);
            m_passingOver = false;
        }
        m_remainder += incoming;
        const size_t lastLF = m_remainder.rfind('\n');
        if (lastLF == std::string::npos) {
            if (m_remainder.size() > RemainderLimit) {
                // Its start, with the line's time and level, stands for the whole line.
                m_remainder.resize(RemainderLimit);
                m_passingOver = true;
            }
            continue;
        }
        const std::string text = repairUtf8(std::string_view(m_remainder).substr(0, lastLF + 1));
        m_remainder.erase(0, lastLF + 1);
        auto entries =
            LogFiles::parseLines(text, std::string(lastPathComponent(m_file.string())), m_lineNumber, &m_lineNumber);
        if (!entries.empty() && !m_stopped)
            m_added(std::move(entries));
    }
}

// A file opened for writing with O_TRUNC and written again may have grown past
// where the follow stopped before it looks: its size alone does not tell. The bytes
// it began with, or those before the follow's offset, that are no longer the same do.
bool LogFileFollower::wasRewritten(uint64_t size) const
{
    if (size < m_offset)
        return true;
    if (!m_tail.empty() && LogFiles::readRange(m_fd, m_offset - m_tail.size(), m_tail.size()) != m_tail)
        return true;
    return !m_head.empty() && LogFiles::readRange(m_fd, 0, m_head.size()) != m_head;
}

void LogFileFollower::keepMarks(std::string_view read)
{
    if (read.size() >= MarkBytes)
        m_tail.assign(read.substr(read.size() - MarkBytes));
    else {
        m_tail += read;
        if (m_tail.size() > MarkBytes)
            m_tail.erase(0, m_tail.size() - MarkBytes);
    }
    if (m_head.size() < MarkBytes)
        m_head = LogFiles::readRange(m_fd, 0, std::min<uint64_t>(m_offset, MarkBytes));
}

} // namespace tarnel
