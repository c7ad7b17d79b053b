/*
 * Finds a target's plain-text log files and turns their text into entries. discover gathers
 * candidate paths, largely through collect, and passes them to fileInfo, which drops repeats and
 * files of no use. readTail takes the end of one file with readRange, cuts it to complete lines
 * where it can and hands it to parseLines, which strips escape codes, has parseLine pick out dates
 * and levels, and joins undated lines to the entry before them. Nothing is kept between calls: the
 * set of seen paths lives for one discover run, and a Tail carries the offset and line number
 * where reading can go on.
 */
#include "logs/LogFiles.h"

#include "base/AtomicFile.h"
#include "base/XdgDirs.h"
#include "logs/Utf8.h"
#include "projects/ServerRestart.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tarnel {

namespace fs = std::filesystem;

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

LogFileRoots LogFileRoots::standard()
{
    return { { xdg::stateHome(), xdg::cacheHome(), "/var/log" }, xdg::tarnelLogsDir() };
}

namespace LogFiles {
namespace {

constexpr size_t DiscoverLimit = 24;

// Matches the exact name, case included: "vendor" is skipped, "Vendor" is entered. collect asks
// only about subfolders, so a starting folder with such a name is still read.
bool neverEntered(const std::string& name)
{
    static const std::array<std::string_view, 9> folders { "node_modules", ".git", ".build", "DerivedData", "Pods",
        "vendor", "venv", ".venv", "__pycache__" };
    return std::find(folders.begin(), folders.end(), name) != folders.end();
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters stay as
// they are.
std::string lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The extension as the platform reads it: after the last ".", not for a leading dot alone.
std::string extensionOf(const std::string& name)
{
    // "app.log" gives "log" and "app.log.1" gives "1"; ".log", "app." and "app" give nothing.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

bool excludedExtension(const std::string& ext)
{
    static const std::array<std::string_view, 10> list { "gz", "zip", "bz2", "xz", "zst", "db", "sqlite", "plist",
        "png", "jpg" };
    return std::find(list.begin(), list.end(), ext) != list.end();
}

bool includedExtension(const std::string& ext)
{
    static const std::array<std::string_view, 7> list { "log", "txt", "out", "err", "trace", "jsonl", "ndjson" };
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// Entry names of a folder, in listing order; hidden ones only when asked for.
std::vector<std::string> listNames(const fs::path& folder, bool hidden)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A missing or unreadable folder counts as empty, so callers can name folders that may not
    // exist.
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!hidden && name.front() == '.')
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

bool isFolder(const fs::path& path)
{
    // Links are not followed: a link is never entered, so a loop of links cannot trap the scan.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Expects the word in lower case, as parseLine prepares it; a word outside the table gives no
// level.
std::optional<LogLevel> levelWord(std::string_view word)
{
    // Never destroyed: a background read may still use it while the process exits.
    static const auto* words = new std::unordered_map<std::string_view, LogLevel> {
        { "fatal", LogLevel::Fault }, { "panic", LogLevel::Fault }, { "critical", LogLevel::Fault },
        { "crit", LogLevel::Fault }, { "emerg", LogLevel::Fault }, { "error", LogLevel::Error },
        { "err", LogLevel::Error }, { "exception", LogLevel::Error }, { "traceback", LogLevel::Error },
        { "warning", LogLevel::Default }, { "warn", LogLevel::Default }, { "notice", LogLevel::Default },
        { "info", LogLevel::Info }, { "debug", LogLevel::Debug }, { "trace", LogLevel::Debug },
        { "verbose", LogLevel::Debug },
    };
    auto it = words->find(word);
    if (it == words->end())
        return std::nullopt;
    return it->second;
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isBlank(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n')
            continue;
        auto rest = text.substr(i);
        bool space = false;
        for (std::string_view s : { "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                 "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u202f", "\u205f", "\u3000", "\u0085", "\u2028",
                 "\u2029" }) {
            if (rest.starts_with(s)) {
                // The loop's own ++i takes the last byte: a three-byte space at index 4 sets i to
                // 6, and the scan goes on at 7.
                i += s.size() - 1;
                space = true;
                break;
            }
        }
        if (!space)
            return false;
    }
    return true;
}

// One physical line, or several once parseLines has joined undated lines to it; number stays that
// of the first. raw keeps the date and level that parseLine may cut from message.
struct Line {
    std::optional<LogTime> date;
    std::optional<LogLevel> level;
    std::string message;
    std::string raw;
    int64_t number = 0;
};

LogEntry entryOf(Line&& line, const std::string& processName)
{
    LogEntry entry;
    entry.date = line.date;
    entry.level = line.level.value_or(LogLevel::Default);
    // The shape is taken before the message is moved out on the next line; afterwards line.message
    // no longer holds a known value.
    entry.shape = logMessageShape(line.message);
    entry.message = std::move(line.message);
    entry.process = processName;
    entry.raw = std::move(line.raw);
    entry.line = line.number;
    return entry;
}

} // namespace

// depth is how many levels of subfolders may still be entered: 0 reads the folder alone, 2 reaches
// folder/a/b. Paths are chosen by name only; whether they are regular, readable files is left to
// fileInfo.
std::vector<fs::path> collect(const fs::path& folder, int depth)
{
    std::vector<fs::path> found;
    for (const auto& name : listNames(folder, false)) {
        const fs::path entry = folder / name;
        if (isFolder(entry)) {
            if (depth >= 1 && !neverEntered(name)) {
                auto inner = collect(entry, depth - 1);
                found.insert(found.end(), inner.begin(), inner.end());
            }
            continue;
        }
        const std::string low = lowered(name);
        const std::string ext = extensionOf(low);
        // Exclusion has to come first: "app.log.gz" contains ".log" and would pass the test below,
        // while the rotated "app.log.1" is meant to pass it.
        if (excludedExtension(ext))
            continue;
        if (includedExtension(ext) || low.find(".log") != std::string::npos)
            found.push_back(entry);
    }
    return found;
}

std::optional<LogFileInfo> fileInfo(const fs::path& file, std::set<std::string>& seen)
{
    const fs::path standard = fs::absolute(file).lexically_normal();
    // A file reached by two routes (a linked folder, "." or "..") is listed once.
    std::error_code error;
    const fs::path real = fs::weakly_canonical(standard, error);
    if (!seen.insert(error ? standard.string() : real.string()).second)
        return std::nullopt;
    struct stat st {};
    // lstat looks at the path itself, so a link as the last component is refused here, as are
    // folders, sockets and empty files.
    if (::lstat(standard.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::nullopt;
    // /var/log holds files only their owners may read; those are of no use to list.
    if (::access(standard.c_str(), R_OK) != 0)
        return std::nullopt;
    LogFileInfo info;
    info.url = standard;
    info.size = st.st_size;
    // LogTime counts microseconds, so the nanosecond part is divided by 1000: 1 s and 500,000,000
    // ns become 1,500,000.
    info.modified = static_cast<LogTime>(st.st_mtim.tv_sec) * MicrosPerSecond + st.st_mtim.tv_nsec / 1000;
    return info;
}

// A project path decides the search whatever the target's kind; without one, a System target has
// no files, and other targets are matched by name against the log folders.
std::vector<LogFileInfo> discover(const LogTarget& target, const LogFileRoots& roots)
{
    std::vector<fs::path> candidates;
    if (target.projectPath) {
        const fs::path project = *target.projectPath;
        // Depth 0 takes only the files directly in the project, so its source tree is not walked;
        // the usual log folders below are searched two levels deep.
        candidates = collect(project, 0);
        for (const char* folder : { "logs", "log", "tmp/logs", "var/log", ".logs" }) {
            auto found = collect(project / folder, 2);
            candidates.insert(candidates.end(), found.begin(), found.end());
        }
        // The output of this project's servers that Tarnel restarted: "<folder>-<digest>-<port>.log",
        // and the run before as "….log.1".
        if (!roots.serverLogs.empty()) {
            const std::string prefix = ServerControl::logName(project.string()) + "-";
            for (const auto& entry : listNames(roots.serverLogs, false)) {
                if (!entry.starts_with(prefix))
                    continue;
                // With the prefix gone, "8080.log.1" loses ".1", then ".log", and leaves "8080".
                // Requiring digits alone keeps out a file whose name merely begins with the same
                // prefix.
                std::string_view rest = std::string_view(entry).substr(prefix.size());
                if (rest.ends_with(".1"))
                    rest.remove_suffix(2);
                if (!rest.ends_with(".log"))
                    continue;
                rest.remove_suffix(4);
                // all_of is true for an empty range, so a name without a port has to be refused
                // separately.
                if (!rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    candidates.push_back(roots.serverLogs / entry);
            }
        }
    } else if (target.kind == LogTarget::Kind::System) {
        return {};
    } else {
        // An entry name cannot contain "/", so such names could not match. The set also merges
        // equal names.
        std::set<std::string> names;
        for (const auto* name : { &target.name, target.ownerName ? &*target.ownerName : nullptr,
                 target.bundleID ? &*target.bundleID : nullptr }) {
            if (name && !name->empty() && name->find('/') == std::string::npos)
                names.insert(*name);
        }
        for (const auto& root : roots.logFolders) {
            for (const auto& entry : listNames(root, true)) {
                // For the name "nginx", a folder "nginx" is walked and "nginx.log" is taken as a
                // file. collect finds nothing when the matching entry is not a folder, since it
                // cannot be opened as one.
                if (names.contains(entry)) {
                    auto found = collect(root / entry, 2);
                    candidates.insert(candidates.end(), found.begin(), found.end());
                } else if (entry.ends_with(".log") && names.contains(entry.substr(0, entry.size() - 4))) {
                    candidates.push_back(root / entry);
                } else if (target.bundleID && !target.bundleID->empty() && entry.starts_with(*target.bundleID + ".")) {
                    // Folders that extend the bundle ID, such as "org.app.helper" for "org.app",
                    // also belong to the target. The added "." keeps "org.apple" from matching.
                    auto found = collect(root / entry, 1);
                    candidates.insert(candidates.end(), found.begin(), found.end());
                }
            }
        }
    }
    std::set<std::string> seen;
    std::vector<LogFileInfo> files;
    for (const auto& candidate : candidates) {
        if (auto info = fileInfo(candidate, seen))
            files.push_back(std::move(*info));
    }
    // Files with equal times keep the order in which they were found.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
    // Cut only after sorting, so that the oldest files are the ones dropped.
    if (files.size() > DiscoverLimit)
        files.resize(DiscoverLimit);
    return files;
}

// pread takes its own offset, so the descriptor's position neither matters nor moves. The whole
// length is allocated up front, so the caller has to bound it.
std::string readRange(int fd, uint64_t offset, uint64_t length)
{
    std::string data(length, '\0');
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(offset + got));
        // A signal interrupted the call before it read anything; the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // Drops the zero bytes that were never filled: 100 bytes asked for with 40 left in the file
    // gives a string of 40.
    data.resize(got);
    return data;
}

std::optional<Tail> readTail(const fs::path& file, uint64_t byteLimit, size_t entryLimit)
{
    const int fd = openRegularFile(file.c_str());
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    uint64_t fileSize = 0;
    // The size comes from the open descriptor, not the path, so it describes the file being read
    // even if the path now names another.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        fileSize = static_cast<uint64_t>(st.st_size);
    // Written so the unsigned subtraction cannot wrap: 1000 bytes with a limit of 300 start at
    // 700, and 200 bytes start at 0.
    const uint64_t start = fileSize >= byteLimit ? fileSize - byteLimit : 0;
    std::string data = readRange(fd, start, fileSize - start);
    closeQuietly(fd);
    Tail tail;
    tail.fileSize = fileSize;
    if (data.empty()) {
        tail.offset = fileSize;
        return tail;
    }
    const uint64_t readEnd = start + data.size();
    std::string_view view = data;
    if (fileSize > byteLimit) {
        // The read began inside a line, which is dropped, unless it is the only line
        // the read holds: a file whose last line is longer than the read would
        // otherwise show nothing at all, as if it were empty.
        const size_t firstLF = view.find('\n');
        // A second line feed proves that a complete line follows the broken one: "ne\nfull\n"
        // becomes "full\n", while "ne\npart" is kept for the step below.
        if (firstLF != std::string_view::npos && view.find('\n', firstLF + 1) != std::string_view::npos)
            view.remove_prefix(firstLF + 1);
    }
    size_t leftOut = 0;
    const size_t lastLF = view.rfind('\n');
    if (lastLF != std::string_view::npos) {
        // Text after the last line feed may still be being written. It is left out and the offset
        // set to its start: with 12 such bytes and a read ending at 1000, the offset is 988.
        // Without any line feed the whole text is parsed.
        leftOut = view.size() - (lastLF + 1);
        view = view.substr(0, lastLF + 1);
    }
    const std::string text = repairUtf8(view);
    // Numbering starts at 1 on the first line kept here, not at the top of the file. nextLine is
    // set before the entry limit applies, so it also counts lines whose entries are then dropped.
    auto entries = parseLines(text, std::string(lastPathComponent(file.string())), 1, &tail.nextLine);
    if (entries.size() > entryLimit)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(entryLimit));
    tail.entries = std::move(entries);
    // Measured from what was actually read, so it stays a valid position even
    // when the file changed size while we read it.
    tail.offset = readEnd - leftOut;
    tail.readSize = fileSize - start;
    return tail;
}

std::string stripANSI(std::string_view text)
{
    if (text.find('\x1b') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\x1b') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= text.size())
            break; // an escape at the very end
        if (text[i + 1] == '[') {
            size_t j = i + 2;
            // Parameters run until a final byte from 0x40 to 0x7e: in "\x1b[31mERR" the "m" ends
            // the sequence and "ERR" remains. An unterminated sequence swallows the rest of the
            // text.
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e))
                ++j;
            i = j; // past the final byte, or the end when unterminated
            continue;
        }
        // An escape and the one scalar after it.
        size_t j = i + 1;
        const auto lead = static_cast<unsigned char>(text[j]);
        // The lead byte tells how many UTF-8 bytes the character has; a stray continuation byte
        // counts as one. Skipping the whole character avoids leaving half of it in the output.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        i = std::min(j + length, text.size()) - 1;
    }
    return out;
}

// Finds the date first, then a level word after it, then cuts both out of the message. If the
// timestamp in "2024-01-02 03:04:05 [ERROR] disk full" ends at byte 19, the word starts at 21, the
// cut falls after "]" at 27, and "disk full" remains.
LineParse parseLine(std::string_view line)
{
    const auto* b = reinterpret_cast<const unsigned char*>(line.data());
    const size_t n = line.size();
    LineParse result;
    std::optional<size_t> tsStart;
    size_t tsEnd = 0;
    if (n >= 19) {
        if (isDigit(b[0])) {
            if (auto ts = parseLogTimestamp(b, n, 0)) {
                result.date = ts->first;
                tsStart = 0;
                tsEnd = ts->second;
            }
        }
        if (!result.date) {
            // Starts at 1 so that b[p - 1] exists. Only the first digit of a run is tried, so a
            // date is not read from the middle of a longer number, and the bound of 48 limits the
            // work on long lines.
            for (size_t p = 1; p < 48 && p + 19 <= n; ++p) {
                if (!isDigit(b[p]) || isDigit(b[p - 1]))
                    continue;
                if (auto ts = parseLogTimestamp(b, n, p)) {
                    result.date = ts->first;
                    tsStart = p;
                    tsEnd = ts->second;
                    // Takes both brackets into the cut range, so neither is left behind in the
                    // prefix or the message.
                    if (b[p - 1] == '[' && tsEnd < n && b[tsEnd] == ']') {
                        tsStart = p - 1;
                        tsEnd += 1;
                    }
                    break;
                }
            }
        }
    }

    // The level is looked for in the 96 bytes after the date, or from the line's start when there
    // is none, so a word deep in the message does not set it.
    const size_t windowStart = tsStart ? tsEnd : 0;
    const size_t windowEnd = std::min(n, windowStart + 96);
    std::optional<size_t> wordStart;
    size_t wordEnd = 0;
    for (size_t i = windowStart; i < windowEnd; ++i) {
        if (!isLetter(b[i]) || (i > 0 && isLetter(b[i - 1])))
            continue;
        size_t j = i;
        while (j < n && isLetter(b[j]))
            ++j;
        const size_t length = j - i;
        // Nine letters is the longest word in the table, and word has room for them. Whole runs of
        // letters are compared, so "errors" does not match, but "error2" does. The first known
        // word wins, even if a graver one follows.
        if (length >= 1 && length <= 9) {
            char word[10];
            for (size_t k = 0; k < length; ++k)
                word[k] = static_cast<char>(b[i + k] >= 'A' && b[i + k] <= 'Z' ? b[i + k] - 'A' + 'a' : b[i + k]);
            if (auto level = levelWord(std::string_view(word, length))) {
                result.level = level;
                wordStart = i;
                wordEnd = j;
                break;
            }
        }
        // Goes to the word's last letter; the loop then steps past it.
        i = j - 1;
    }

    if (!tsStart) {
        result.message = repairUtf8(line);
        return result;
    }
    size_t cut = tsEnd;
    // Cuts the level word only when at most three bytes separate it from the date, as in " -
    // INFO". A word further on still sets the level but stays in the message, where it is likely
    // part of a sentence.
    if (wordStart && *wordStart <= tsEnd + 3) {
        cut = wordEnd;
        if (*wordStart > 0 && b[*wordStart - 1] == '[' && wordEnd < n && b[wordEnd] == ']')
            cut = wordEnd + 1;
    }
    std::string_view rest = line.substr(std::min(cut, n));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':' || rest.front() == '-' || rest.front() == '|'
               || rest.front() == '\t'))
        rest.remove_prefix(1);
    // Text before the date is kept: "web-1", a date and "started" become "web-1 started".
    const std::string_view prefix = line.substr(0, *tsStart);
    if (prefix.empty())
        result.message = repairUtf8(rest);
    else
        result.message = repairUtf8(trimAsciiWhitespace(prefix)) + " " + repairUtf8(rest);
    return result;
}

// Splits and parses all lines first, because whether to join them depends on how many carry a
// date.
std::vector<LogEntry> parseLines(
    std::string_view text, const std::string& processName, int64_t firstLine, int64_t* nextLine)
{
    std::vector<Line> lines;
    int64_t counter = firstLine;
    size_t timestamped = 0;
    auto handle = [&](std::string_view physical) {
        std::string stripped = stripANSI(physical);
        if (isBlank(stripped)) {
            ++counter;
            return;
        }
        LineParse parsed = parseLine(stripped);
        if (parsed.date)
            ++timestamped;
        lines.push_back(Line { parsed.date, parsed.level, std::move(parsed.message), std::move(stripped), counter });
        ++counter;
    };
    // Line ends: LF, CR, CR LF, U+0085, U+2028 and U+2029.
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t terminator = 0;
        if (c == '\n') {
            terminator = 1;
        } else if (c == '\r') {
            // CR LF must count as one end; taken as two it would add a blank line and shift the
            // numbers after it.
            terminator = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            terminator = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            terminator = 3;
        }
        if (terminator == 0) {
            ++i;
            continue;
        }
        handle(text.substr(start, i - start));
        i += terminator;
        start = i;
    }
    if (start < text.size())
        handle(text.substr(start));
    if (nextLine)
        *nextLine = counter;

    // Joining needs at least a third of the non-blank lines to be dated. Of 10 lines, 4 dated ones
    // suffice (12 >= 10) and 3 do not (9 < 10); then each line becomes its own entry.
    const bool joining = timestamped > 0 && 3 * timestamped >= lines.size();
    std::vector<LogEntry> entries;
    entries.reserve(lines.size());
    // The entry still being built, pushed once the next one starts. Undated lines at the very top
    // gather on the first of them, with no date.
    std::optional<Line> pending;
    for (auto& line : lines) {
        if (joining && !line.date && pending) {
            pending->message += '\n';
            pending->message += line.raw;
            pending->raw += '\n';
            pending->raw += line.raw;
            if (line.level) {
                // A joined problem line can raise the entry's level but not lower it: an info line
                // followed by "Exception" becomes an error. Other levels only fill in a missing
                // one.
                if (isProblem(*line.level)) {
                    if (!pending->level || *pending->level < *line.level)
                        pending->level = line.level;
                } else if (!pending->level) {
                    pending->level = line.level;
                }
            }
            continue;
        }
        if (pending)
            entries.push_back(entryOf(std::move(*pending), processName));
        pending = std::move(line);
    }
    if (pending)
        entries.push_back(entryOf(std::move(*pending), processName));
    return entries;
}

} // namespace LogFiles
} // namespace tarnel
