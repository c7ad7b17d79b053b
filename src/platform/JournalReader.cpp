#include "platform/JournalReader.h"

#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>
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

bool limitsPriority(const JournalQuery& query) { return query.highestPriority > 0 || query.lowestPriority < 7; }

// The journal's index serves a priority range well when it leaves out the common
// levels (a read of errors); when it keeps them, joining it to the other matches
// costs more than testing each entry's priority here.
bool journalMatchesPriority(const JournalQuery& query)
{
    return limitsPriority(query) && (query.lowestPriority < 6 || query.matchGroups.empty());
}

// The entry's priority is in the query's range: the same test as the journal's
// exact PRIORITY=n matches.
bool priorityInRange(const JournalRecord& record, const JournalQuery& query)
{
    if (!record.has(JournalRecord::Field::Priority))
        return false;
    const std::string& text = record.get(JournalRecord::Field::Priority);
    if (text.size() != 1 || text[0] < '0' || text[0] > '7')
        return false;
    const int priority = text[0] - '0';
    return priority >= query.highestPriority && priority <= query.lowestPriority;
}

// Adds the query's matches as journalctl does: the priorities as one term, and
// the match groups as alternatives beside it.
int addMatches(sd_journal* journal, const JournalQuery& query)
{
    if (journalMatchesPriority(query)) {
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

// The processor time of the calling thread: a measure of work that a busy machine
// does not stretch.
uint64_t threadMicros()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t wallMicros()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Where the journal stands: its cursor, and the writer's sequence (the id of the
// files' numbering, the entry's number in it) read from it.
struct Position {
    std::string cursor;
    std::string sequenceId;
    uint64_t sequence = 0;
};

bool positionOf(sd_journal* journal, Position& position)
{
    char* cursor = nullptr;
    if (sd_journal_get_cursor(journal, &cursor) < 0 || !cursor)
        return false;
    position.cursor = cursor;
    std::free(cursor);
    position.sequenceId.clear();
    position.sequence = 0;
    bool numbered = false;
    std::string_view rest = position.cursor;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view part = rest.substr(0, end);
        if (part.starts_with("s="))
            position.sequenceId = part.substr(2);
        else if (part.starts_with("i="))
            numbered = std::from_chars(part.data() + 2, part.data() + part.size(), position.sequence, 16).ec == std::errc {};
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    return numbered && !position.sequenceId.empty();
}

// Following a journal by its entries' sequence, not their dates. The library walks
// entries of different writers (another machine's files, an earlier install's) in
// date order, so once it has passed an entry dated after now it would pass over every
// entry written later with a true date. Each writer dated ahead is followed on from
// its newest entry read, the others from `anchor`, the last entry read that was not
// dated ahead; an entry already read on one path is not handed on again.
struct FollowState {
    struct Ahead {
        uint64_t sequence = 0;
        std::string cursor;
    };
    std::optional<std::string> anchor;
    std::map<std::string, Ahead> ahead; // by sequence id

    bool seen(const Position& position) const
    {
        auto it = ahead.find(position.sequenceId);
        return it != ahead.end() && position.sequence <= it->second.sequence;
    }
    // An entry read on a path: a writer's entry dated ahead, or any entry of a writer
    // once dated ahead, raises its newest; one along the anchor not dated ahead moves it.
    void note(const Position& position, uint64_t realtime, uint64_t now, bool alongAnchor)
    {
        if (alongAnchor && realtime <= now)
            anchor = position.cursor;
        auto it = ahead.find(position.sequenceId);
        if (realtime <= now && it == ahead.end())
            return;
        if (it == ahead.end())
            ahead.emplace(position.sequenceId, Ahead { position.sequence, position.cursor });
        else if (position.sequence > it->second.sequence)
            it->second = { position.sequence, position.cursor };
    }
};

// Entries read between two looks at the time past the least count before a reopening.
constexpr size_t ReopenCheck = 128;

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
    const Result CannotServe { false, 0, {}, false };
    Result result;
    if (isCancelled())
        return result;
    if (query.follow && m_wake < 0)
        return CannotServe; // no way to wake a wait: let the tool follow

    // Opens the journal with the query's matches; -1 as the descriptor when it cannot.
    auto open = [&](JournalHandle& journal, int& fd) {
        sd_journal* opened = nullptr;
        if (openJournal(query.source, &opened) < 0 || !opened)
            return false;
        journal.reset(opened);
        // Whole fields, however long, as journalctl --all writes them.
        sd_journal_set_data_threshold(opened, 0);
        // Asked for before the first read, so that writes during it wake the wait after it.
        fd = query.follow ? sd_journal_get_fd(opened) : -1;
        return (!query.follow || fd >= 0) && addMatches(opened, query) >= 0;
    };
    JournalHandle journal;
    int fd = -1;
    if (!open(journal, fd))
        return CannotServe;

    const Access access = accessOf(query.source);
    result.partial = access.refused > 0;
    if (access.refused > 0 && access.readable == 0)
        return { true, 1, NoPermissionText, true };
    const bool systemJournal = query.source.kind == JournalSource::Kind::Default
        || query.source.kind == JournalSource::Kind::Namespace;
    if (systemJournal && access.readable == 0)
        return { true, 1, NoFilesText, false };

    const int seek = query.sinceSeconds
        ? sd_journal_seek_realtime_usec(journal.get(), static_cast<uint64_t>(std::max<int64_t>(*query.sinceSeconds, 0)) * 1'000'000u)
        : sd_journal_seek_head(journal.get());
    if (seek < 0)
        return CannotServe;
    const uint64_t until = query.untilSeconds && !query.follow
        ? static_cast<uint64_t>(std::max<int64_t>(*query.untilSeconds, 0)) * 1'000'000u
        : UINT64_MAX;

    const bool testPriority = limitsPriority(query) && !journalMatchesPriority(query);
    JournalRecord record;
    bool readAny = false;
    bool caught = false;
    size_t sinceOpen = 0;
    uint64_t openedAt = threadMicros();
    uint64_t reopenCost = 0; // the processor time the last opening afresh took
    std::string resumeAt; // a cursor: after a reopen, the entry read last comes round once more
    char number[24];
    // Hands on the entry the journal stands at, dated `realtime`.
    auto emit = [&](uint64_t realtime) {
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
        if (testPriority && !priorityInRange(record, query))
            return;
        sink(record);
    };
    auto failed = [&](const char* what, int r) {
        result.status = 1;
        result.errorText = errorText(what, r);
        return result;
    };

    FollowState follow;
    Position position;
    enum class From { Here, Cursor, Start };
    // Once caught up, entries come a few at a time, each read with its position:
    // along the anchor (`alongAnchor`), or along a writer dated ahead, which hands on
    // only that writer's entries. Negative on an error.
    auto readOn = [&](From from, const std::string& cursor, bool alongAnchor) -> int {
        int r = 0;
        if (from == From::Cursor)
            r = sd_journal_seek_cursor(journal.get(), cursor.c_str());
        else if (from == From::Start)
            r = query.sinceSeconds ? sd_journal_seek_realtime_usec(journal.get(),
                    static_cast<uint64_t>(std::max<int64_t>(*query.sinceSeconds, 0)) * 1'000'000u)
                                   : sd_journal_seek_head(journal.get());
        if (r < 0)
            return r;
        bool atCursor = from == From::Cursor;
        size_t seenInARow = 0;
        for (;;) {
            if (isCancelled())
                return 0;
            r = sd_journal_next(journal.get());
            if (r <= 0)
                return r;
            if (atCursor) {
                atCursor = false;
                if (sd_journal_test_cursor(journal.get(), cursor.c_str()) > 0)
                    continue;
            }
            uint64_t realtime = 0;
            if (sd_journal_get_realtime_usec(journal.get(), &realtime) < 0 || !positionOf(journal.get(), position))
                continue;
            const uint64_t now = wallMicros();
            if (!alongAnchor && realtime <= now && !follow.ahead.contains(position.sequenceId))
                continue; // the anchor's path hands these on
            const bool seen = follow.seen(position);
            if (!seen)
                emit(realtime);
            follow.note(position, realtime, now, alongAnchor);
            if (!seen) {
                seenInARow = 0;
                continue;
            }
            // Along the anchor, an entry read before and dated after now comes after
            // every entry written with a true date: nothing new lies beyond it.
            if (realtime > now && (alongAnchor || ++seenInARow > 1000))
                return 0;
        }
    };
    // Caught up: the journal stands at the last entry read. Entries at the end dated
    // after now are each their writer's newest, and the first one before them not
    // dated ahead is where the other writers go on from.
    auto takeStock = [&] {
        if (!readAny)
            return;
        const uint64_t now = wallMicros();
        for (;;) {
            uint64_t realtime = 0;
            if (sd_journal_get_realtime_usec(journal.get(), &realtime) < 0 || !positionOf(journal.get(), position))
                return;
            if (realtime <= now) {
                follow.anchor = position.cursor;
                return;
            }
            if (!follow.ahead.contains(position.sequenceId))
                follow.ahead.emplace(position.sequenceId, FollowState::Ahead { position.sequence, position.cursor });
            if (sd_journal_previous(journal.get()) <= 0)
                return;
        }
    };
    // After a wake: what was written since, by each path.
    auto readNewEntries = [&]() -> int {
        if (follow.ahead.empty())
            return readOn(From::Here, {}, true);
        std::vector<std::string> aheadFrom;
        for (const auto& [id, ahead] : follow.ahead)
            aheadFrom.push_back(ahead.cursor);
        for (const auto& from : aheadFrom) {
            if (int r = readOn(From::Cursor, from, false); r < 0)
                return r;
        }
        const std::optional<std::string> anchor = follow.anchor;
        return anchor ? readOn(From::Cursor, *anchor, true) : readOn(From::Start, {}, true);
    };

    for (;;) {
        if (isCancelled())
            return result;
        // The library maps the files in windows that it keeps while the journal is
        // open, so a long read would hold most of the file in memory. Opening it
        // afresh at the last entry read every so often lets go of them. Where that
        // is slow (a journal of many files) it comes less often, so that it never
        // takes more than a small share of the reading thread's work.
        if (!caught && sinceOpen >= ReopenEvery && sinceOpen % ReopenCheck == 0
            && threadMicros() - openedAt >= ReadPerReopen * reopenCost) {
            sinceOpen = 0;
            const uint64_t started = threadMicros();
            char* cursor = nullptr;
            if (sd_journal_get_cursor(journal.get(), &cursor) >= 0 && cursor) {
                resumeAt = cursor;
                std::free(cursor);
                JournalHandle fresh;
                int freshFd = -1;
                if (open(fresh, freshFd) && sd_journal_seek_cursor(fresh.get(), resumeAt.c_str()) >= 0) {
                    journal = std::move(fresh);
                    fd = freshFd;
                } else {
                    resumeAt.clear();
                }
            }
            openedAt = threadMicros();
            reopenCost = openedAt - started;
        }
        const int r = caught ? 0 : sd_journal_next(journal.get());
        if (r < 0) {
            // Nothing handed on yet: the library cannot read this journal, the tool may.
            if (!readAny)
                return CannotServe;
            return failed("Failed to iterate through the journal", r);
        }
        if (r > 0 && !resumeAt.empty()) {
            const bool again = sd_journal_test_cursor(journal.get(), resumeAt.c_str()) > 0;
            resumeAt.clear();
            if (again)
                continue;
        }
        if (r == 0) {
            if (!query.follow)
                return result;
            if (!caught) {
                caught = true;
                takeStock();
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
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                return failed("Failed to wait for the journal", -errno);
            if (isCancelled())
                return result;
            sd_journal_process(journal.get());
            if (int e = readNewEntries(); e < 0)
                return failed("Failed to iterate through the journal", e);
            continue;
        }
        readAny = true;
        sinceOpen += 1;
        uint64_t realtime = 0;
        if (sd_journal_get_realtime_usec(journal.get(), &realtime) < 0)
            continue;
        if (realtime > until)
            return result;
        emit(realtime);
    }
}

} // namespace tarnel
