/*
 * Turns the text files below a proc root into typed values. The parse functions work on text
 * alone; the ProcFs methods name a file relative to the root descriptor opened in the constructor,
 * read it and hand the text to one of them. The reason for a failure travels back through an
 * optional ProcError pointer. Callers that poll the same process can pass a HeldFile, which keeps
 * a descriptor open from one pass to the next and is filled only when the root is the kernel's own
 * proc. Folder instead ties several reads to one process through its opened folder.
 */
#include "platform/ProcFs.h"

#include "base/Utf8.h"
#include "platform/ProcFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Accepts the text only when the whole of it is a number that fits T: "12" passes, while "12kB", "
// 12" and an empty text fail.
template <typename T>
bool parseNumber(std::string_view text, T& out)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Hands each piece between runs of spaces to `use` until it returns false.
template <typename Use>
void forEachField(std::string_view text, Use&& use)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\t')
            ++i;
        // The length test keeps blanks at the end of the text from producing an empty field.
        if (i > start && !use(text.substr(start, i - start)))
            return;
    }
}

// Splits on runs of spaces.
std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> out;
    forEachField(text, [&out](std::string_view field) {
        out.push_back(field);
        return true;
    });
    return out;
}

// The value after "key" on the line that starts with it, e.g. "read_bytes: 12".
std::optional<std::string_view> lineValue(std::string_view text, std::string_view key)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // The key is matched as a plain prefix, so it has to carry its own delimiter, such as the
        // colon in "Uid:"; without it a longer name could match too.
        if (line.substr(0, key.size()) == key) {
            std::string_view rest = line.substr(key.size());
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
            return rest;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

// ENOENT means that the path was not there to open, ESRCH that the process ended behind a file
// already open; both count as Gone. Codes outside the listed ones, EMFILE for instance, come out
// as Malformed.
ProcError errorFromErrno(int code)
{
    switch (code) {
    case ENOENT:
    case ESRCH:
        return ProcError::Gone;
    case EACCES:
    case EPERM:
        return ProcError::Denied;
    default:
        return ProcError::Malformed;
    }
}

// Callers that don't care about the reason pass null.
void setError(ProcError* error, ProcError value)
{
    if (error)
        *error = value;
}


// Reads `relative` below the folder `dirFd` into `out` (see below).
bool readAt(int dirFd, const char* relative, std::string& out, ProcError* error);
} // namespace

std::optional<PidStat> parsePidStat(std::string_view line)
{
    // The command name may itself hold spaces and parentheses, so it runs from the first '(' to
    // the last ')'. For "12 (a) b) S 1" the name is "a) b" and the fields start at "S".
    size_t open = line.find('(');
    // memrchr: the line is read for every process on every pass, and the last
    // ')' sits some 250 bytes back from its end.
    const void* last = line.empty() ? nullptr : ::memrchr(line.data(), ')', line.size());
    size_t close = last ? size_t(static_cast<const char*>(last) - line.data()) : std::string_view::npos;
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    PidStat stat;
    stat.comm = std::string(line.substr(open + 1, close - open - 1));
    // Fields from 3 (state) on; index 0 here is field 3. Only the first 36
    // are split (up to exit_signal): every process's stat is parsed on every
    // pass. The first 22 must be there.
    std::array<std::string_view, 36> rest;
    std::size_t count = 0;
    forEachField(line.substr(close + 1), [&](std::string_view field) {
        // Returning false once the array is full stops the split, so count never passes 36 and the
        // index stays in range.
        rest[count++] = field;
        return count < rest.size();
    });
    // Index 21 (rss) is the highest one read without a further check, hence 22 fields. The state
    // has to be exactly one character.
    if (count < 22 || rest[0].size() != 1)
        return std::nullopt;
    stat.state = rest[0][0];
    // An index is the field number of proc's stat minus 3: ppid is field 4 and so index 1, the
    // user ticks are field 14 and so index 11, the start time is field 22 and so index 19. A bad
    // value in one of these rejects the whole line.
    if (!parseNumber(rest[1], stat.ppid) || !parseNumber(rest[6], stat.flags)
        || !parseNumber(rest[11], stat.userTicks) || !parseNumber(rest[12], stat.systemTicks)
        || !parseNumber(rest[19], stat.startTicks))
        return std::nullopt;
    // rss is signed in the kernel's format; a negative value never happens for
    // a live process, but a fixture or a race must not wrap it to a huge size.
    int64_t rss = 0;
    if (!parseNumber(rest[21], rss))
        return std::nullopt;
    stat.residentPages = rss > 0 ? uint64_t(rss) : 0;
    int64_t childUser = 0, childSystem = 0;
    // The ticks of waited-for children are set only when both parts are good and not negative,
    // since a negative one would turn into a huge unsigned sum.
    if (parseNumber(rest[13], childUser) && parseNumber(rest[14], childSystem) && childUser >= 0 && childSystem >= 0)
        stat.childTicks = uint64_t(childUser) + uint64_t(childSystem);
    // These results are ignored on purpose: a field that holds no number does not reject the line.
    parseNumber(rest[2], stat.processGroup);
    parseNumber(rest[3], stat.session);
    parseNumber(rest[4], stat.terminal);
    parseNumber(rest[17], stat.threads);
    // exit_signal is field 38, the last of the 36 kept, so a shorter line simply goes without it.
    if (count > 35)
        parseNumber(rest[35], stat.exitSignal);
    return stat;
}

std::optional<ProcIo> parseProcIo(std::string_view text)
{
    // Read for every process on every pass: the first field of the value is
    // taken in place, without splitting the rest.
    auto number = [&](std::string_view key, uint64_t& out) {
        auto value = lineValue(text, key);
        if (!value)
            return false;
        const size_t end = value->find_first_of(" \t\n");
        // With no blank after the number, end is npos and substr takes the whole value.
        return parseNumber(value->substr(0, end), out);
    };
    ProcIo io;
    // The match is at the start of a line, so "cancelled_write_bytes:" is not taken for
    // "write_bytes:". Both counters must be there, otherwise neither is returned.
    if (!number("read_bytes:", io.readBytes) || !number("write_bytes:", io.writeBytes))
        return std::nullopt;
    return io;
}

std::optional<uint32_t> parseStatusUid(std::string_view text)
{
    auto value = lineValue(text, "Uid:");
    if (!value)
        return std::nullopt;
    auto parts = fields(*value);
    uint32_t uid = 0;
    // The line lists the real, effective, saved and file system user in that order; the first one,
    // the real user, is taken. ProcFs::owner gives the effective one.
    if (parts.empty() || !parseNumber(parts[0], uid))
        return std::nullopt;
    return uid;
}

std::optional<uint64_t> parseStatmResident(std::string_view text)
{
    auto parts = fields(text);
    uint64_t pages = 0;
    // Statm counts in pages: total size first, then resident, then shared. residentBytes() turns
    // the pages into bytes.
    if (parts.size() < 2 || !parseNumber(parts[1], pages))
        return std::nullopt;
    return pages;
}

std::optional<uint64_t> parseStatmUnshared(std::string_view text)
{
    auto parts = fields(text);
    uint64_t resident = 0;
    uint64_t shared = 0;
    if (parts.size() < 3 || !parseNumber(parts[1], resident) || !parseNumber(parts[2], shared))
        return std::nullopt;
    // With 300 resident and 120 shared pages the result is 180. The comparison keeps the unsigned
    // subtraction from wrapping when shared is the larger one.
    return resident > shared ? resident - shared : 0;
}

std::optional<uint64_t> parseSmapsRollupPss(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The colon is part of the comparison, so "Pss_Anon:" and its like are passed over.
        if (line.substr(0, 4) != "Pss:")
            continue;
        auto parts = fields(line.substr(4));
        uint64_t kib = 0;
        // The limit on kib keeps the multiplication below from overflowing: 20 kB gives 20480
        // bytes, and a figure beyond UINT64_MAX / 1024 is refused.
        if (parts.size() != 2 || parts[1] != "kB" || !parseNumber(parts[0], kib) || kib > UINT64_MAX / 1024)
            return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

std::optional<MemoryShare> parseSmapsRollup(std::string_view text)
{
    // The Pss line is required; the two anonymous figures read below are optional and affect only
    // the flag.
    auto pss = parseSmapsRollupPss(text);
    if (!pss)
        return std::nullopt;
    // The kibibytes of one line, when it is there and well formed.
    auto kib = [&](std::string_view key) -> std::optional<uint64_t> {
        auto value = lineValue(text, key);
        if (!value)
            return std::nullopt;
        auto parts = fields(*value);
        uint64_t out = 0;
        if (parts.size() != 2 || parts[1] != "kB" || !parseNumber(parts[0], out))
            return std::nullopt;
        return out;
    };
    const auto anonymousShare = kib("Pss_Anon:");
    const auto anonymous = kib("Anonymous:");
    // A proportional share splits a page among the processes that map it, so equal figures mean
    // that the anonymous memory is not split with others: 800 kB of 800 kB sets the flag, 600 kB
    // of 800 kB does not. If either line is missing or malformed the flag is false.
    return MemoryShare { *pss, anonymousShare && anonymous && *anonymousShare == *anonymous };
}

std::optional<StatmPages> parseStatm(std::string_view text)
{
    auto parts = fields(text);
    StatmPages pages;
    if (parts.size() < 3 || !parseNumber(parts[1], pages.resident) || !parseNumber(parts[2], pages.shared))
        return std::nullopt;
    return pages;
}

std::vector<std::string> parseCmdline(std::string_view bytes)
{
    // Each argument ends with a zero byte, and empty arguments are kept: the bytes a, 0, 0, b, 0
    // give "a", "" and "b". The last zero byte adds no extra entry, and empty input gives an empty
    // list.
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        out.push_back(toValidUtf8(bytes.substr(pos, end - pos)));
        pos = end + 1;
    }
    return out;
}

std::string parseCgroupPath(std::string_view text)
{
    // Holds the path of the version 1 systemd hierarchy as a fallback. It is returned only after
    // the whole text has been searched for a version 2 line.
    std::string named;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // The unified hierarchy always has number 0 and no controller names, so "0::/user.slice"
        // gives "/user.slice" at once, whatever came before.
        if (line.substr(0, 3) == "0::")
            return std::string(line.substr(3));
        size_t first = line.find(':');
        if (first == std::string_view::npos)
            continue;
        size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        // The middle part between the first two colons names the controllers; a path that contains
        // colons itself stays whole, because only two are searched for.
        if (line.substr(first + 1, second - first - 1) == "name=systemd")
            named = std::string(line.substr(second + 1));
    }
    return named;
}

std::optional<uint64_t> parseBootTime(std::string_view text)
{
    // The key ends in a space because the lines of stat have no colon after the name.
    auto value = lineValue(text, "btime ");
    uint64_t seconds = 0;
    if (!value || fields(*value).empty() || !parseNumber(fields(*value)[0], seconds))
        return std::nullopt;
    return seconds;
}

std::optional<MachineIdle> parseMachineIdle(std::string_view text)
{
    // The space matters: the first line has to be the sum over the processors, not "cpu0".
    if (!text.starts_with("cpu "))
        return std::nullopt;
    auto end = text.find('\n');
    const auto numbers = fields(text.substr(4, end == std::string_view::npos ? text.npos : end - 4));
    MachineIdle idle;
    // user nice system idle iowait irq softirq steal: the last five
    for (std::size_t i = 3; i < 8; ++i) {
        uint64_t value = 0;
        if (i >= numbers.size() || !parseNumber(numbers[i], value))
            return std::nullopt;
        // For "cpu 10 0 5 100 4 1 2 0" the sum is 100 + 4 + 1 + 2 + 0 = 107. A line with fewer
        // than eight numbers is refused.
        idle.ticks += value;
    }
    while (end != std::string_view::npos) {
        const std::string_view rest = text.substr(end + 1);
        // Counts the lines "cpu0", "cpu1" and so on. The digit test leaves out other names that
        // begin with cpu.
        if (rest.size() > 3 && rest.starts_with("cpu") && rest[3] >= '0' && rest[3] <= '9')
            ++idle.processors;
        end = text.find('\n', end + 1);
    }
    // A result therefore has at least one processor, and a caller may divide by the count.
    if (idle.processors == 0)
        return std::nullopt;
    return idle;
}

std::optional<int32_t> parseLastPid(std::string_view text)
{
    // The newline at the end has to go first, or the last field would not parse as a number.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    const size_t space = text.rfind(' ');
    int32_t pid = 0;
    // "0.52 0.58 0.59 3/1290 48127" gives 48127. Text without any space is refused, as it can't be
    // a loadavg line.
    if (space == std::string_view::npos || !parseNumber(text.substr(space + 1), pid) || pid < 0)
        return std::nullopt;
    return pid;
}

std::optional<uint64_t> parseTasksMade(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        // npos is the largest size_t, so min turns a missing newline into the end of the text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with("processes ")) {
            uint64_t made = 0;
            // The prefix "processes " is 10 characters long. The number after it counts the tasks
            // made since boot, not those running now.
            return parseNumber(line.substr(10), made) ? std::optional(made) : std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<uint64_t> parseTasksAlive(std::string_view text)
{
    // "0.52 0.58 0.59 3/1290 48127"
    const auto numbers = fields(text);
    if (numbers.size() < 4)
        return std::nullopt;
    // In "3/1290" the part before the slash is the runnable tasks and the part after it all that
    // exist; the second is wanted.
    const std::size_t slash = numbers[3].find('/');
    uint64_t alive = 0;
    if (slash == std::string_view::npos || !parseNumber(numbers[3].substr(slash + 1), alive))
        return std::nullopt;
    return alive;
}

// Tasks ended since boot are those made minus those alive: 5000 made and 1290 alive give 3710. The
// two numbers come from different files, so loadavg is read before and after stat, and the result
// counts only if the last pid and the number alive are the same in both readings. The caller must
// pass the texts in the order they were read.
std::optional<uint64_t> parseEndedTasks(std::string_view loadavgBefore, std::string_view stat, std::string_view loadavgAfter)
{
    const auto last = parseLastPid(loadavgBefore);
    const auto alive = parseTasksAlive(loadavgBefore);
    const auto made = parseTasksMade(stat);
    // Each value is tested before it is dereferenced, and alive above made is refused because the
    // unsigned difference would wrap.
    if (!last || !alive || !made || *alive > *made || parseLastPid(loadavgAfter) != last
        || parseTasksAlive(loadavgAfter) != alive)
        return std::nullopt;
    return *made - *alive;
}

// "12345.67 54321.00\n" (seconds since boot, then idle time) → 12345.67.
std::optional<double> parseUptime(std::string_view text)
{
    const size_t end = text.find_first_of(" \n");
    const std::string_view first = text.substr(0, end);
    double seconds = 0;
    const auto [at, ec] = std::from_chars(first.data(), first.data() + first.size(), seconds);
    // The negated comparison also refuses NaN, which from_chars accepts as text and for which
    // every ordering comparison is false.
    if (ec != std::errc() || at != first.data() + first.size() || !(seconds >= 0))
        return std::nullopt;
    return seconds;
}

ProcFs::ProcFs(std::filesystem::path root)
    : m_root(std::move(root))
{
    // Later reads go through this descriptor, so they stay with the folder opened here even if
    // something else is mounted at the path. If the open fails it stays negative, and the methods
    // answer with no value or an empty list.
    m_rootFd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statfs info {};
    // The file system type tells the kernel's proc from an ordinary folder of copied files.
    // Several shortcuts below hold for the real one only.
    m_isProc = m_rootFd >= 0 && ::fstatfs(m_rootFd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
    // "self" names this process by its pid in the namespace the proc shows.
    char self[32] = {};
    // readlinkat writes no terminating zero; the cleared array and the one byte held back provide
    // it.
    m_ownNamespace = m_isProc && ::readlinkat(m_rootFd, "self", self, sizeof self - 1) > 0
        && std::string_view(self) == std::to_string(::getpid());
    // A process has a pid in its own namespace and in each above it.
    std::string status;
    if (m_ownNamespace && readAt(m_rootFd, "self/status", status, nullptr)) {
        const std::size_t at = status.find("\nNSpid:");
        if (at != std::string::npos) {
            // The match begins at the newline before the name, so the search for the line's end
            // starts one character later. The match itself is 7 characters long.
            const std::size_t end = std::min(status.find('\n', at + 1), status.size());
            m_topNamespace = fields(std::string_view(status).substr(at + 7, end - at - 7)).size() == 1;
        }
    }
}

ProcFs::~ProcFs()
{
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

std::vector<int32_t> ProcFs::listPids() const
{
    std::vector<int32_t> pids;
    if (m_rootFd < 0)
        return pids;
    // Opening "." anew gives this listing a read position of its own. A duplicate of m_rootFd
    // would share one, and a second listing would begin where the first had stopped.
    int fd = ::openat(m_rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return pids;
    // On success the stream owns fd and closedir closes it; only on failure is it still ours to
    // close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return pids;
    }
    pids.reserve(1024);
    while (dirent* entry = ::readdir(dir)) {
        int32_t pid = 0;
        // Names such as "self" or "meminfo" are not wholly numeric and drop out here.
        if (parseNumber(std::string_view(entry->d_name), pid) && pid >= 0)
            pids.push_back(pid);
    }
    ::closedir(dir);
    // readdir promises no order, so the ascending order of the result comes from this sort.
    std::sort(pids.begin(), pids.end());
    return pids;
}

namespace {

// Reads the whole of the open file `fd` from its start into `out`.
bool readWhole(int fd, std::string& out, ProcError* error)
{
    // A read that fails midway leaves the earlier pieces in out, so callers have to look at the
    // result before the text.
    out.clear();
    char buffer[4096];
    for (;;) {
        // The offset is what has been gathered so far, so a held file is read from its start on
        // each call without seeking, and its own position is never used.
        ssize_t got = ::pread(fd, buffer, sizeof buffer, off_t(out.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // A process that exits between open and read gives ESRCH.
            setError(error, errorFromErrno(errno));
            return false;
        }
        if (got == 0)
            break;
        out.append(buffer, size_t(got));
        // proc files hand over everything that fits in one read; a short read
        // is the end, which saves a second call per file on every pass.
        if (size_t(got) < sizeof buffer)
            break;
    }
    setError(error, ProcError::None);
    return true;
}

// Reads the file that `relative()` names below the folder `dirFd` into
// `out`, through `held` while it is open; a file opened here stays in `held`
// when `keep` allows. A held file that fails is opened again only when
// `reopen`. The name is made only for an open: a held file, read for every
// process on every pass, needs none.
template <typename Name>
bool readHeld(int dirFd, const Name& relative, int& held, bool keep, std::string& out, ProcError* error,
    bool reopen = true)
{
    if (held >= 0) {
        // The first failure goes into a local, because a fresh open may still succeed and the
        // caller should then see no error.
        ProcError failure = ProcError::None;
        if (readWhole(held, out, &failure)) {
            setError(error, ProcError::None);
            return true;
        }
        ::close(held);
        // The number is forgotten right after the close; the system may give it to another file at
        // once, and a later pass must not read or close that one.
        held = -1;
        // Gone: the process it was opened for ended; the pid may belong to a
        // new one by now, which only a fresh open reaches.
        if (failure != ProcError::Gone || !reopen) {
            setError(error, failure);
            return false;
        }
    }
    out.clear();
    if (dirFd < 0) {
        setError(error, ProcError::Gone);
        return false;
    }
    int fd = ::openat(dirFd, relative(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errorFromErrno(errno));
        return false;
    }
    const bool read = readWhole(fd, out, error);
    // Only a file that was read successfully is worth holding; otherwise the descriptor is closed
    // before returning.
    if (read && keep)
        held = fd;
    else
        ::close(fd);
    return read;
}

// Reads `relative` below the folder `dirFd` into `out`.
bool readAt(int dirFd, const char* relative, std::string& out, ProcError* error)
{
    // With keep false this stays -1, so the file is opened and closed within the call.
    int none = -1;
    return readHeld(dirFd, [relative] { return relative; }, none, false, out, error);
}

// When the read failed, error already holds the reason and is left alone. Malformed is set only
// for text that arrived but did not parse.
template <typename T>
std::optional<T> parsedText(bool read, const std::string& text, ProcError* error,
    std::optional<T> (*parse)(std::string_view))
{
    if (!read)
        return std::nullopt;
    auto parsed = parse(text);
    if (!parsed)
        setError(error, ProcError::Malformed);
    return parsed;
}

// T has to be written out by callers only for clarity; it also follows from the parse function's
// result type.
template <typename T>
std::optional<T> parsedAt(int dirFd, const char* relative, ProcError* error,
    std::optional<T> (*parse)(std::string_view))
{
    std::string text;
    const bool read = readAt(dirFd, relative, text, error);
    return parsedText(read, text, error, parse);
}

std::optional<PidStat> statAt(int dirFd, const char* relative, ProcError* error)
{
    return parsedAt<PidStat>(dirFd, relative, error, &parsePidStat);
}

std::optional<ProcIo> ioAt(int dirFd, const char* relative, ProcError* error)
{
    return parsedAt<ProcIo>(dirFd, relative, error, &parseProcIo);
}

std::optional<std::string> cgroupAt(int dirFd, const char* relative, ProcError* error)
{
    std::string text;
    if (!readAt(dirFd, relative, text, error))
        return std::nullopt;
    // Text without a matching line gives an empty path, which is a value and not a failure.
    return parseCgroupPath(text);
}

std::optional<std::vector<std::string>> cmdlineAt(int dirFd, const char* relative, ProcError* error)
{
    std::string bytes;
    if (!readAt(dirFd, relative, bytes, error))
        return std::nullopt;
    // An empty list means that the file was read and held no arguments; nullopt means that it
    // could not be read.
    return parseCmdline(bytes);
}

// The owner of a process's folder is its effective user.
std::optional<uint32_t> ownerAt(int dirFd, const char* relative, ProcError* error)
{
    struct stat info {};
    // An empty name asks for the owner of dirFd itself. Folder::owner and the held-file form of
    // ProcFs::owner depend on this.
    int flags = *relative ? 0 : AT_EMPTY_PATH;
    if (dirFd < 0 || ::fstatat(dirFd, relative, &info, flags) != 0) {
        // A negative dirFd is sorted out first, since in that case no call was made and errno
        // would be left over from something else.
        setError(error, dirFd < 0 ? ProcError::Gone : errorFromErrno(errno));
        return std::nullopt;
    }
    setError(error, ProcError::None);
    return info.st_uid;
}

std::optional<std::string> exeAt(int dirFd, const char* relative, ProcError* error)
{
    if (dirFd < 0) {
        setError(error, ProcError::Gone);
        return std::nullopt;
    }
    std::string target(4096, '\0');
    ssize_t got = ::readlinkat(dirFd, relative, target.data(), target.size());
    if (got < 0) {
        setError(error, errorFromErrno(errno));
        return std::nullopt;
    }
    // readlinkat returns the length and adds no zero byte, so the string is cut to what was
    // written.
    target.resize(size_t(got));
    constexpr std::string_view Deleted = " (deleted)";
    // The size test is strict, so a target that consists of the mark alone is not cut down to
    // nothing.
    if (target.size() > Deleted.size() && target.compare(target.size() - Deleted.size(), Deleted.size(), Deleted) == 0)
        target.resize(target.size() - Deleted.size());
    setError(error, ProcError::None);
    return target;
}

// "<pid>/<name>" relative to the root.
struct PidPath {
    // A 32-bit pid takes at most 11 characters with its sign, so the buffer has ample room for the
    // slash and the file names used here, the longest being "smaps_rollup".
    PidPath(int32_t pid, const char* name) { std::snprintf(text, sizeof text, "%d/%s", pid, name); }
    char text[64];
};

} // namespace

std::optional<PidStat> ProcFs::stat(int32_t pid, ProcError* error) const
{
    // The temporary PidPath lives until the whole call has returned, so passing a pointer into it
    // is fine here and in the methods below.
    return statAt(m_rootFd, PidPath(pid, "stat").text, error);
}

std::optional<ProcIo> ProcFs::io(int32_t pid, ProcError* error) const
{
    return ioAt(m_rootFd, PidPath(pid, "io").text, error);
}

std::optional<PidStat> ProcFs::stat(int32_t pid, HeldFile& held, bool keep, ProcError* error, bool reopen) const
{
    // One buffer per thread, kept from one process's file to the next.
    thread_local std::string text;
    // Declared outside the lambda because the lambda returns a pointer into it, which has to stay
    // valid until the open. It stays empty when the held file serves the read.
    std::optional<PidPath> path;
    // keep counts only on the kernel's proc. With reopen false, a held file whose process has
    // ended gives Gone instead of moving on to a new process with the same pid.
    const bool read = readHeld(m_rootFd, [&] { return path.emplace(pid, "stat").text; }, held.m_fd,
        keep && m_isProc, text, error, reopen);
    return parsedText<PidStat>(read, text, error, &parsePidStat);
}

std::optional<ProcIo> ProcFs::io(int32_t pid, HeldFile& held, bool keep, ProcError* error) const
{
    thread_local std::string text;
    std::optional<PidPath> path;
    const bool read = readHeld(m_rootFd, [&] { return path.emplace(pid, "io").text; }, held.m_fd,
        keep && m_isProc, text, error);
    return parsedText<ProcIo>(read, text, error, &parseProcIo);
}

std::optional<uint64_t> ProcFs::runTime(int32_t pid, HeldFile& held, bool keep, ProcError* error) const
{
    thread_local std::string text;
    std::optional<PidPath> path;
    if (!readHeld(m_rootFd, [&] { return path.emplace(pid, "schedstat").text; }, held.m_fd, keep && m_isProc, text,
            error))
        return std::nullopt;
    const std::string_view line(text);
    uint64_t nanoseconds = 0;
    // The first field of schedstat is the time spent on a processor: "123456 789 12" gives 123456.
    // Zero is reported as no value, and error then stays None because the read itself worked.
    if (!parseNumber(line.substr(0, line.find(' ')), nanoseconds) || nanoseconds == 0)
        return std::nullopt;
    return nanoseconds;
}

ProcFs::HeldFile& ProcFs::HeldFile::operator=(HeldFile&& other) noexcept
{
    // Without this test, assigning a holder to itself would close its descriptor and lose it.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        // Emptying the source leaves one owner, so the descriptor is not closed twice.
        other.m_fd = -1;
    }
    return *this;
}

void ProcFs::HeldFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Back to -1, so a second close() does nothing and isOpen() has no stale number to go by.
    m_fd = -1;
}

std::optional<uint32_t> ProcFs::uid(int32_t pid, ProcError* error) const
{
    return parsedAt<uint32_t>(m_rootFd, PidPath(pid, "status").text, error, &parseStatusUid);
}

std::optional<uint32_t> ProcFs::owner(int32_t pid, ProcError* error) const
{
    // 11 characters for the longest 32-bit pid and the zero byte fit into 16.
    char name[16];
    std::snprintf(name, sizeof name, "%d", pid);
    return ownerAt(m_rootFd, name, error);
}

std::optional<uint32_t> ProcFs::owner(int32_t pid, const HeldFile& opened, ProcError* error) const
{
    if (opened.isOpen()) {
        // The files of a process that may not be dumped (a program with file capabilities such
        // as ping, an agent that asked not to be: ssh-agent, gpg-agent) belong to root whoever
        // runs it; only its folder keeps the effective user.
        auto fileOwner = ownerAt(opened.m_fd, "", error);
        // An empty optional also differs from 0, so a failed lookup returns here with its error
        // set. Only an owner of 0 is looked up again at the folder.
        if (fileOwner != 0u)
            return fileOwner;
    }
    return owner(pid, error);
}

std::optional<uint64_t> ProcFs::descriptorCount(int32_t pid, ProcError* error) const
{
    struct stat info {};
    // The flags are 0, so this looks at the fd folder itself and does not walk through its
    // entries.
    if (m_rootFd < 0 || ::fstatat(m_rootFd, PidPath(pid, "fd").text, &info, 0) != 0) {
        setError(error, m_rootFd < 0 ? ProcError::Gone : errorFromErrno(errno));
        return std::nullopt;
    }
    setError(error, ProcError::None);
    // The kernel's proc can report the number of open descriptors as the size of this folder,
    // which saves listing it. The size of an ordinary folder means something else, so there the
    // answer is 0.
    return m_isProc ? static_cast<uint64_t>(info.st_size) : 0;
}

std::optional<uint64_t> ProcFs::residentBytes(int32_t pid, ProcError* error) const
{
    auto pages = parsedAt<uint64_t>(m_rootFd, PidPath(pid, "statm").text, error, &parseStatmResident);
    if (!pages)
        return std::nullopt;
    // With pages of 4096 bytes, 300 resident pages come to 1228800 bytes.
    return *pages * pageSize();
}

std::optional<uint64_t> ProcFs::ownMemoryBytes(int32_t pid, ProcError* error) const
{
    auto share = ownMemory(pid, error);
    if (!share)
        return std::nullopt;
    return share->pss;
}

std::optional<MemoryShare> ProcFs::ownMemory(int32_t pid, ProcError* error) const
{
    // Kept apart from the caller's error, because a refusal here need not be final: the statm
    // fallback may still succeed.
    ProcError rollupError = ProcError::None;
    if (auto share = parsedAt<MemoryShare>(m_rootFd, PidPath(pid, "smaps_rollup").text, &rollupError, &parseSmapsRollup)) {
        if (error)
            *error = ProcError::None;
        return share;
    }
    // A process that is gone has no statm either, so only the other failures, such as Denied, go
    // on to the fallback.
    if (rollupError == ProcError::Gone) {
        if (error)
            *error = rollupError;
        return std::nullopt;
    }
    // Reading smaps_rollup takes more rights than statm does, so for other users' processes this
    // coarser figure, resident minus shared pages, is often the one available.
    auto pages = parsedAt<uint64_t>(m_rootFd, PidPath(pid, "statm").text, error, &parseStatmUnshared);
    if (!pages)
        return std::nullopt;
    // Statm says nothing about how anonymous memory is shared, so the flag stays false.
    return MemoryShare { *pages * pageSize(), false };
}

std::optional<StatmPages> ProcFs::statm(int32_t pid, ProcError* error) const
{
    return parsedAt<StatmPages>(m_rootFd, PidPath(pid, "statm").text, error, &parseStatm);
}

std::optional<std::string> ProcFs::exe(int32_t pid, ProcError* error) const
{
    return exeAt(m_rootFd, PidPath(pid, "exe").text, error);
}

std::optional<std::vector<std::string>> ProcFs::cmdline(int32_t pid, ProcError* error) const
{
    return cmdlineAt(m_rootFd, PidPath(pid, "cmdline").text, error);
}

std::optional<std::string> ProcFs::cgroup(int32_t pid, ProcError* error) const
{
    return cgroupAt(m_rootFd, PidPath(pid, "cgroup").text, error);
}

std::optional<std::string> ProcFs::cwd(int32_t pid) const
{
    if (m_rootFd < 0)
        return std::nullopt;
    return readProcLinkAt(m_rootFd, PidPath(pid, "cwd").text);
}

std::optional<FileId> ProcFs::cwdId(int32_t pid) const
{
    struct stat info {};
    // With flags 0 the link is followed, so the device and inode are those of the folder itself.
    // They identify it even when two processes see it under different paths.
    if (m_rootFd < 0 || ::fstatat(m_rootFd, PidPath(pid, "cwd").text, &info, 0) != 0)
        return std::nullopt;
    return FileId { uint64_t(info.st_dev), uint64_t(info.st_ino) };
}

std::optional<std::string> ProcFs::cwd(int32_t pid, HeldFile& held, bool keep) const
{
    if (held.isOpen()) {
        // An empty name reads the link that the descriptor itself stands for, without building a
        // path from the pid.
        if (auto target = readProcLinkAt(held.m_fd, ""))
            return target;
        // The held link no longer answers, so it is dropped and the pid is looked up afresh below.
        held.close();
    }
    if (!keep || !m_isProc)
        return cwd(pid);
    // The link itself, not the folder it names: a read through it asks the
    // process for its folder of the moment.
    const int fd = ::openat(m_rootFd, PidPath(pid, "cwd").text, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto target = readProcLinkAt(fd, "");
    // Only a link that could be read is handed to the holder; otherwise fd would be kept for
    // nothing.
    if (target)
        held.m_fd = fd;
    else
        ::close(fd);
    return target;
}

// Reads through the opened folder stay with the process that had the pid at this moment. If it
// ends and the pid is given out again, they fail rather than describe the newcomer.
ProcFs::Folder::Folder(const ProcFs& proc, int32_t pid)
{
    char name[16];
    std::snprintf(name, sizeof name, "%d", pid);
    if (proc.m_rootFd >= 0)
        m_fd = ::openat(proc.m_rootFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ProcFs::Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// If the constructor could not open the folder, m_fd is negative and the helpers behind these
// methods answer Gone.
std::optional<PidStat> ProcFs::Folder::stat(ProcError* error) const { return statAt(m_fd, "stat", error); }
std::optional<ProcIo> ProcFs::Folder::io(ProcError* error) const { return ioAt(m_fd, "io", error); }
std::optional<uint32_t> ProcFs::Folder::owner(ProcError* error) const { return ownerAt(m_fd, "", error); }
std::optional<std::string> ProcFs::Folder::exe(ProcError* error) const { return exeAt(m_fd, "exe", error); }
std::optional<std::string> ProcFs::Folder::cgroup(ProcError* error) const { return cgroupAt(m_fd, "cgroup", error); }

std::optional<uint64_t> ProcFs::bootTime() const
{
    // With no error pointer, an unreadable file and a malformed one look the same to the caller.
    return parsedAt<uint64_t>(m_rootFd, "stat", nullptr, &parseBootTime);
}

std::optional<MachineIdle> ProcFs::machineIdle() const
{
    return parsedAt<MachineIdle>(m_rootFd, "stat", nullptr, &parseMachineIdle);
}

MachineCounts ProcFs::machineCounts() const
{
    // Both holders start out empty, so each file is opened for this call; within it, the second
    // reading of stat can use the descriptor of the first.
    HeldFile stat;
    HeldFile loadavg;
    return machineCounts(stat, loadavg);
}

MachineCounts ProcFs::machineCounts(HeldFile& stat, HeldFile& loadavg) const
{
    MachineCounts counts;
    // Only the kernel's proc makes a file afresh on every read.
    const bool keep = m_isProc;
    const auto readStat = [&](std::string& out) {
        return readHeld(m_rootFd, [] { return "stat"; }, stat.m_fd, keep, out, nullptr);
    };
    const auto readLoads = [&](std::string& out) {
        return readHeld(m_rootFd, [] { return "loadavg"; }, loadavg.m_fd, keep, out, nullptr);
    };
    std::string loadsBefore;
    // This reading has to come before stat, since parseEndedTasks compares it with the one taken
    // after. Without m_topNamespace it is skipped, and the second reading of stat further down
    // does the checking.
    const bool beforeRead = m_topNamespace && readLoads(loadsBefore);
    const bool statRead = readStat(counts.stat);
    const bool loadsRead = readLoads(counts.loadavg);
    if (statRead)
        counts.idle = parseMachineIdle(counts.stat);
    // On a proc that does not show our own namespace the last pid would not match the pids listed
    // there, so it is left out. An ordinary folder of files is taken at its word.
    if (loadsRead && !(m_isProc && !m_ownNamespace))
        counts.lastPid = parseLastPid(counts.loadavg);
    // Without the kernel's proc or one of the two files there is nothing to compare, and
    // endedTasks stays unset.
    if (!m_isProc || !statRead || !loadsRead)
        return counts;
    if (beforeRead) {
        // The bracketed attempt can fail merely because a task started or ended in between. The
        // code then goes on to the second check.
        counts.endedTasks = parseEndedTasks(loadsBefore, counts.stat, counts.loadavg);
        if (counts.endedTasks)
            return counts;
    }
    // The kernel counts a task made and alive in one step; the counts are
    // read at one moment only when none was made between the two readings.
    std::string again;
    // A failed second reading leaves the values gathered so far as they are, without endedTasks.
    if (!readStat(again))
        return counts;
    const auto made = parseTasksMade(counts.stat);
    const auto alive = parseTasksAlive(counts.loadavg);
    // Here stat brackets loadavg: the same number of tasks made before and after means that none
    // started while the number alive was read. With 5000 in both and 1290 alive, 3710 have ended.
    if (made && alive && *alive <= *made && parseTasksMade(again) == made)
        counts.endedTasks = *made - *alive;
    // The caller gets the later text of stat, while idle was taken from the first reading.
    counts.stat = std::move(again);
    return counts;
}

// getsid(0) would answer for the calling process, so only positive pids take the short way. Any
// error but ESRCH, such as EPERM, still means that the process exists. Other namespaces and
// ordinary folders are looked up by name.
bool ProcFs::exists(int32_t pid) const
{
    // For the processes of our own namespace the kernel is asked directly (the
    // cheapest call that names a process and checks no right); a lookup in the
    // folder costs a few times that.
    if (m_isProc && m_ownNamespace && pid > 0)
        return ::getsid(pid) >= 0 || errno != ESRCH;
    char name[16];
    std::snprintf(name, sizeof name, "%d", pid);
    return m_rootFd >= 0 && ::faccessat(m_rootFd, name, F_OK, 0) == 0;
}

std::optional<double> ProcFs::uptimeSeconds() const
{
    // A fraction of a second is kept, since the first field has decimals.
    return parsedAt<double>(m_rootFd, "uptime", nullptr, &parseUptime);
}

std::optional<int32_t> ProcFs::lastPid() const
{
    // The kernel counts the pids of the reading process's own namespace.
    if (m_isProc && !m_ownNamespace)
        return std::nullopt;
    return parsedAt<int32_t>(m_rootFd, "loadavg", nullptr, &parseLastPid);
}

uint64_t ProcFs::clockTicksPerSecond()
{
    // Asked once and kept, as the value does not change while the program runs; 100 serves when
    // sysconf gives no answer.
    static const uint64_t ticks = [] {
        long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? uint64_t(value) : uint64_t(100);
    }();
    return ticks;
}

uint64_t ProcFs::pageSize()
{
    // The factor between the page counts of statm or stat and bytes. It is also read once, with
    // 4096 when sysconf fails.
    static const uint64_t size = [] {
        long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? uint64_t(value) : uint64_t(4096);
    }();
    return size;
}

} // namespace tarnel
