#include "platform/JournalReader.h"

#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace tarnel {
namespace {

struct JournalCloser {
    void operator()(sd_journal* journal) const { sd_journal_close(journal); }
};
using JournalHandle = std::unique_ptr<sd_journal, JournalCloser>;

// The same journals journalctl opens for the same source: this machine's only.
int openJournal(const JournalSource& source, sd_journal** out)
{
    switch (source.kind) {
    case JournalSource::Kind::Default:
        return sd_journal_open(out, SD_JOURNAL_LOCAL_ONLY);
    case JournalSource::Kind::Namespace:
        return sd_journal_open_namespace(out, source.name.c_str(), SD_JOURNAL_LOCAL_ONLY);
    case JournalSource::Kind::Directory:
        return sd_journal_open_directory(out, source.name.c_str(), 0);
    case JournalSource::Kind::Files: {
        std::vector<const char*> paths;
        for (const auto& file : source.files)
            paths.push_back(file.c_str());
        paths.push_back(nullptr);
        return sd_journal_open_files(out, paths.data(), 0);
    }
    }
    return -EINVAL;
}

struct Access {
    int readable = 0;
    int refused = 0;
};

void scanFolder(const std::string& path, Access& access, bool withMachineFolders)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        if (errno == EACCES)
            access.refused += 1;
        return;
    }
    std::vector<std::string> subfolders;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(".journal") || name.ends_with(".journal~")) {
            // The effective ids decide, as they do when the library opens the file.
            if (::faccessat(::dirfd(dir), entry->d_name, R_OK, AT_EACCESS) == 0)
                access.readable += 1;
            else if (errno == EACCES)
                access.refused += 1;
        } else if (withMachineFolders && name.size() >= 32 && name.front() != '.'
            && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
            subfolders.push_back(path + "/" + std::string(name));
        }
    }
    ::closedir(dir);
    for (const auto& folder : subfolders)
        scanFolder(folder, access, false);
}

// The library skips journal files it may not open without a word; look at them
// the way it does, so a read that saw only some of them can say so.
Access accessOf(const JournalSource& source)
{
    Access access;
    sd_id128_t machine {};
    char id[SD_ID128_STRING_MAX] {};
    const bool known = sd_id128_get_machine(&machine) >= 0;
    if (known)
        sd_id128_to_string(machine, id);
    switch (source.kind) {
    case JournalSource::Kind::Default:
    case JournalSource::Kind::Namespace: {
        if (!known)
            break;
        std::string folder = id;
        if (source.kind == JournalSource::Kind::Namespace)
            folder += "." + source.name;
        for (const char* root : { "/var/log/journal/", "/run/log/journal/" })
            scanFolder(root + folder, access, false);
        break;
    }
    case JournalSource::Kind::Directory:
        scanFolder(source.name, access, true);
        break;
    case JournalSource::Kind::Files:
        break; // the library refuses a named file it cannot open
    }
    return access;
}

// Adds the query's matches as journalctl does: the priorities as one term, and
// the match groups as alternatives beside it.
int addMatches(sd_journal* journal, const JournalQuery& query)
{
    if (query.highestPriority > 0 || query.lowestPriority < 7) {
        for (int p = std::max(query.highestPriority, 0); p <= std::min(query.lowestPriority, 7); ++p) {
            const std::string match = "PRIORITY=" + std::to_string(p);
            if (int r = sd_journal_add_match(journal, match.data(), match.size()); r < 0)
                return r;
        }
        if (int r = sd_journal_add_conjunction(journal); r < 0)
            return r;
    }
    bool first = true;
    for (const auto& group : query.matchGroups) {
        if (group.empty())
            continue;
        if (!first) {
            if (int r = sd_journal_add_disjunction(journal); r < 0)
                return r;
        }
        first = false;
        for (const auto& match : group) {
            if (int r = sd_journal_add_match(journal, match.data(), match.size()); r < 0)
                return r;
        }
    }
    return 0;
}

uint64_t monotonicMicros()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

std::string errorText(const char* what, int r)
{
    return std::string(what) + ": " + std::strerror(-r) + ".";
}

} // namespace

JournalReader::JournalReader()
    : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

JournalReader::~JournalReader()
{
    if (m_wake >= 0)
        ::close(m_wake);
}

void JournalReader::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }
}

JournalReader::Result JournalReader::read(const JournalQuery& query, const Sink& sink, const std::function<void(bool partial)>& caughtUp)
{
    Result result;
    if (isCancelled())
        return result;
    if (query.follow && m_wake < 0)
        return { false, 0, {}, false }; // no way to wake a wait: let the tool follow
    sd_journal* opened = nullptr;
    if (openJournal(query.source, &opened) < 0 || !opened)
        return { false, 0, {}, false };
    JournalHandle journal(opened);

    const Access access = accessOf(query.source);
    result.partial = access.refused > 0;
    if (access.refused > 0 && access.readable == 0)
        return { true, 1, NoPermissionText, true };

    // Whole fields, however long, as journalctl --all writes them.
    sd_journal_set_data_threshold(journal.get(), 0);
    // Asked for before the first read, so that writes during it wake the wait after it.
    const int fd = query.follow ? sd_journal_get_fd(journal.get()) : -1;
    if (query.follow && fd < 0)
        return { false, 0, {}, false };
    if (addMatches(journal.get(), query) < 0)
        return { false, 0, {}, false };
    const int seek = query.sinceSeconds
        ? sd_journal_seek_realtime_usec(journal.get(), static_cast<uint64_t>(std::max<int64_t>(*query.sinceSeconds, 0)) * 1'000'000u)
        : sd_journal_seek_head(journal.get());
    if (seek < 0)
        return { false, 0, {}, false };
    const uint64_t until = query.untilSeconds && !query.follow
        ? static_cast<uint64_t>(std::max<int64_t>(*query.untilSeconds, 0)) * 1'000'000u
        : UINT64_MAX;

    JournalRecord record;
    bool readAny = false;
    bool caught = false;
    char number[24];
    for (;;) {
        if (isCancelled())
            return result;
        const int r = sd_journal_next(journal.get());
        if (r < 0) {
            // Nothing handed on yet: the library cannot read this journal, the tool may.
            if (!readAny)
                return { false, 0, {}, false };
            result.status = 1;
            result.errorText = errorText("Failed to iterate through the journal", r);
            return result;
        }
        if (r == 0) {
            if (!query.follow)
                return result;
            if (!caught) {
                caught = true;
                if (caughtUp)
                    caughtUp(result.partial);
            }
            pollfd fds[2] = { { fd, static_cast<short>(sd_journal_get_events(journal.get())), 0 }, { m_wake, POLLIN, 0 } };
            int timeout = -1;
            uint64_t due = 0;
            if (sd_journal_get_timeout(journal.get(), &due) >= 0 && due != UINT64_MAX) {
                const uint64_t now = monotonicMicros();
                timeout = due > now ? static_cast<int>(std::min<uint64_t>((due - now + 999) / 1000, 60'000)) : 0;
            }
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
                result.status = 1;
                result.errorText = errorText("Failed to wait for the journal", -errno);
                return result;
            }
            if (isCancelled())
                return result;
            sd_journal_process(journal.get());
            continue;
        }
        readAny = true;
        uint64_t realtime = 0;
        if (sd_journal_get_realtime_usec(journal.get(), &realtime) < 0)
            continue;
        if (realtime > until)
            return result;
        record.clear();
        const auto written = std::to_chars(number, number + sizeof number, realtime);
        record.set(JournalRecord::Field::Realtime, std::string_view(number, static_cast<size_t>(written.ptr - number)));
        const void* data = nullptr;
        size_t length = 0;
        sd_journal_restart_data(journal.get());
        // Fields the library cannot unpack are skipped, not the whole entry.
        while (sd_journal_enumerate_available_data(journal.get(), &data, &length) > 0) {
            const std::string_view field(static_cast<const char*>(data), length);
            const size_t equals = field.find('=');
            if (equals == std::string_view::npos)
                continue;
            if (auto which = JournalRecord::fieldOf(field.substr(0, equals)))
                record.set(*which, field.substr(equals + 1));
        }
        sink(record);
    }
}

} // namespace tarnel
