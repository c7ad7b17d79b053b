/*
 * Turns crash evidence from three sources into CrashReport values: JSON .ips files, "Key: value"
 * crash files and core dump records. The scan drops what is older than its cutoff, sorts the
 * candidates newest first and opens report files one by one until enough of them match the target.
 * Each format has its own reader, and these share the tolerant JSON and text helpers at the top,
 * where a missing or mistyped field becomes an empty optional instead of an exception. Dates are
 * microseconds, with DistantPast standing for an unknown time in .ips and core dump reports. The
 * frames a reader collects, with their system flag, later decide the crash location text and the
 * grouping key.
 */
#include "logs/CrashReport.h"

#include "base/AtomicFile.h"
#include "logs/LogFiles.h"
#include "logs/Utf8.h"
#include "platform/CorePattern.h"
#include "platform/CoredumpRecords.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Bytes read to find the first line of an .ips file. A file with no line break within this prefix
// is skipped by the scan.
constexpr size_t HeaderProbe = 4096;
// Upper bound for reading a whole .ips file. A body cut off here is no longer complete JSON, so
// parse gives up on that report.
constexpr size_t ReportLimit = 16 * 1024 * 1024;

// A non-object, a missing key and a value of another type all give nullopt, so callers can chain
// value_or without meeting a JSON type exception.
std::optional<std::string> textOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Accepts whole numbers alone: a fraction, or a number written as text, gives nullopt.
std::optional<int64_t> integerOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // The library stores non-negative numbers as unsigned, so the upper half of that range must be
    // refused before the cast. Otherwise 18446744073709551615 would come back as -1.
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<int64_t>(v);
    }
    return it->get<int64_t>();
}

// The result points into the given object, so it must not outlive that object or be used after the
// object is changed.
const Json* objectOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return nullptr;
    return &*it;
}

// Like objectOf, this lends a pointer into its argument. An empty array is still returned, so
// callers must check sizes themselves.
const Json* arrayOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return nullptr;
    return &*it;
}

// The range is checked before narrowing. Without that, 4294967297 would turn into the plausible
// pid 1.
std::optional<int32_t> pidOf(std::optional<int64_t> value)
{
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

// A journal field: text, a byte array, or the first value of a repeated field.
std::optional<std::string> journalText(const Json& record, const char* key)
{
    auto it = record.find(key);
    if (it == record.end())
        return std::nullopt;
    const Json* value = &*it;
    // An array that starts with a number is one value given as bytes; otherwise it is a repeated
    // field and its first value is used. So ["a","b"] gives "a", [104,105] gives "hi" and
    // [[104,105],"x"] also gives "hi". An empty array passes on to the byte loop and yields an
    // empty string.
    if (value->is_array() && !value->empty() && !value->front().is_number())
        value = &value->front();
    if (value->is_string())
        return repairUtf8(value->get<std::string>());
    if (value->is_array()) {
        std::string bytes;
        for (const auto& b : *value) {
            // One element outside 0 to 255 rejects the whole field rather than leaving a hole in
            // the text.
            if (!b.is_number_unsigned() || b.get<uint64_t>() > 255)
                return std::nullopt;
            bytes.push_back(static_cast<char>(b.get<uint64_t>()));
        }
        return repairUtf8(bytes);
    }
    // Plain numbers become text too, so numberIn can read a pid or time whichever way the record
    // stores it.
    if (value->is_number_integer())
        return value->dump();
    return std::nullopt;
}

// Converts text whose whole length is one number that fits T. "4242" is accepted, while "4242 ", "
// 4242", "42x" and a value too large for T give nullopt, so callers trim blanks first.
template <typename T>
std::optional<T> numberIn(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    T value {};
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// A known path decides alone, and the name is consulted only when the path is empty. So
// "/opt/app/libfoo.so" is not a system image, but a bare "libfoo.so.1" is. topFrame relies on this
// flag to step over library frames.
bool isSystemImage(const std::string& path, const std::string& name)
{
    if (path.starts_with("/usr/lib/") || path.starts_with("/System/") || path.starts_with("/lib/")
        || path.starts_with("/lib64/") || path.starts_with("/usr/lib64/"))
        return true;
    if (!path.empty())
        return false;
    return name.starts_with("lib") && (name.ends_with(".dylib") || name.find(".so") != std::string::npos);
}

std::optional<std::string> readPrefix(const fs::path& file, size_t limit)
{
    // Crash folders may be writable by anyone: a pipe planted there is passed over.
    return readFilePrefix(file, limit);
}

// Microseconds, cut down from the file system's nanoseconds. A file that cannot be examined gets
// DistantPast, as an undated .ips report does.
LogTime modifiedTime(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return DistantPast;
    return static_cast<LogTime>(st.st_mtim.tv_sec) * MicrosPerSecond + st.st_mtim.tv_nsec / 1000;
}

// Lists the folder itself, without descending, in whatever order the system returns. The extension
// is passed without its dot and compared with the text after the last one, so "App.1.ips" matches
// "ips". A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::pair<fs::path, LogTime>> listReports(const fs::path& folder, std::string_view extension)
{
    std::vector<std::pair<fs::path, LogTime>> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.front() == '.')
            continue;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || std::string_view(name).substr(dot + 1) != extension)
            continue;
        const fs::path path = folder / name;
        found.emplace_back(path, modifiedTime(path));
    }
    ::closedir(dir);
    return found;
}

// Matches by process name first, then by executable path when both sides know one. The second test
// helps with core dumps, because Linux cuts a process's short name to 15 characters and a longer
// program name would not compare equal.
bool nameMatches(const std::string& process, const std::optional<std::string>& executable, const LogTarget& target)
{
    if (target.kind == LogTarget::Kind::Project || target.kind == LogTarget::Kind::System)
        return false;
    if (!process.empty()
        && (process == target.name
            || std::find(target.processNames.begin(), target.processNames.end(), process) != target.processNames.end()))
        return true;
    return executable && target.executablePath && *executable == *target.executablePath;
}

// One report that may be read: an .ips file, a /var/crash file or a core dump record.
struct Candidate {
    enum class Kind { Ips, CrashFile, Coredump } kind;
    fs::path path;
    // File modification time for the two file kinds, crash time for a core dump. The cutoff and
    // the first sort in scan use this value.
    LogTime modified = DistantPast;
    size_t coredump = 0; // index of the core dump record
};

} // namespace

// Gives nullopt when the system does collect crashes, so a value means there is something to tell
// the user. Both the pattern and the core file's path pass through repairUtf8, since neither is
// sure to be valid text.
std::optional<std::string> crashCollectionNote(const CorePattern& pattern, const std::optional<std::string>& workingFolder)
{
    if (pattern.collected())
        return std::nullopt;
    std::string note = "This system doesn't collect crash reports: a program that crashes leaves at most a core file";
    if (!pattern.pattern.empty())
        note += " (core_pattern \u201c" + repairUtf8(pattern.pattern) + "\u201d)";
    note += ".";
    // Without a working folder an empty path is handed on, and the search for a core file is still
    // made.
    const std::filesystem::path folder = workingFolder ? std::filesystem::path(*workingFolder) : std::filesystem::path();
    if (auto core = pattern.newestCoreFile(folder))
        note += " The newest one is " + repairUtf8(core->string()) + ".";
    return note;
}

// The values are matched by position, so they must follow the order in which CrashSources declares
// its members.
CrashSources CrashSources::standard() { return { {}, { "/var/crash" }, true, "/usr/bin/journalctl", "/usr/bin/coredumpctl", {} }; }

// Picks the first frame outside the system libraries, since a crash often surfaces in library code
// called by the program: raise, abort, main gives main. When the frames are all system ones, the
// innermost is used; no frames gives nullopt.
std::optional<CrashReport::Frame> CrashReport::topFrame() const
{
    if (frames.empty())
        return std::nullopt;
    for (const auto& frame : frames) {
        if (!frame.isSystem)
            return frame;
    }
    return frames.front();
}

std::optional<std::string> CrashReport::crashedInText() const
{
    auto top = topFrame();
    if (!top)
        return std::nullopt;
    // A symbol starting with "0x" is a bare offset that means little to a reader, so the image
    // name is used instead. For a real name the offset is cut: "main + 42" becomes "in main".
    if (top->symbol && !top->symbol->starts_with("0x")) {
        const size_t plus = top->symbol->find(" + ");
        return "in " + top->symbol->substr(0, plus);
    }
    return "in " + top->image;
}

// Joins exception, first reason, top image and top symbol. Missing parts stay as empty slots, so a
// report with just a signal gives "SIGSEGV (11)|||". The symbol keeps its offset here, so crashes
// at two places in one function get different keys.
std::string CrashReport::groupKey() const
{
    auto top = topFrame();
    return exception.value_or("") + "|" + (reasons.empty() ? std::string() : reasons.front()) + "|"
        + (top ? top->image : std::string()) + "|" + (top && top->symbol ? *top->symbol : std::string());
}

// Decides from the header line alone whether a report belongs to the target, which spares scan
// from parsing the bodies of other programs' reports.
bool CrashReport::headerMatches(const Json& header, const LogTarget& target)
{
    if (target.kind == LogTarget::Kind::Project || target.kind == LogTarget::Kind::System)
        return false;
    const std::string a = textOf(header, "name").value_or(textOf(header, "app_name").value_or(""));
    // Each name stands in for the other when one is absent. With neither present both are empty.
    const std::string b = textOf(header, "app_name").value_or(a);
    auto inNames = [&](const std::string& n) {
        return std::find(target.processNames.begin(), target.processNames.end(), n) != target.processNames.end();
    };
    // Tools and processes are judged by process name alone; bundle identifiers and app names are
    // left to the remaining kinds.
    if (target.kind == LogTarget::Kind::Tool || target.kind == LogTarget::Kind::Process)
        return a == target.name || inNames(a);
    if (target.bundleID) {
        // The added dot keeps the prefix test on a component boundary: "com.example.app" accepts
        // "com.example.app.helper" but not "com.example.apple". A different identifier does not
        // settle the matter, and the names are still tried below.
        if (auto id = textOf(header, "bundleID"); id && (*id == *target.bundleID || id->starts_with(*target.bundleID + ".")))
            return true;
    }
    return b == target.name || a == target.name || inNames(a);
}

// Reads the file again from its start and takes what follows the first line break as the JSON
// body. The header is the first line already decoded by the caller. Most missing fields just leave
// their part of the report empty; an unreadable file or a body that is not an object gives
// nullopt.
std::optional<CrashReport> CrashReport::parse(const fs::path& file, const Json& header)
{
    auto data = readPrefix(file, ReportLimit);
    if (!data)
        return std::nullopt;
    const size_t lf = data->find('\n');
    if (lf == std::string::npos)
        return std::nullopt;
    // With exceptions turned off, malformed JSON yields a discarded value, which the object test
    // below rejects.
    const Json body = Json::parse(std::string_view(*data).substr(lf + 1), nullptr, false);
    if (!body.is_object())
        return std::nullopt;

    CrashReport report;
    report.url = file.string();
    std::optional<LogTime> date;
    if (auto ts = textOf(header, "timestamp"))
        date = parseLogDate(*ts);
    // The body's capture time is consulted when the header's timestamp is missing or cannot be
    // parsed.
    if (!date) {
        if (auto capture = textOf(body, "captureTime"))
            date = parseLogDate(*capture);
    }
    report.date = date.value_or(DistantPast);

    auto version = textOf(header, "app_version");
    const auto build = textOf(header, "build_version").value_or("");
    // Version "1.2" with build "345" reads "1.2 (345)". A build equal to the version is not
    // repeated, and a build without a version is dropped.
    if (version && !version->empty() && !build.empty() && build != *version)
        version = *version + " (" + build + ")";
    if (version && version->empty())
        version.reset();
    report.version = version;

    const Json* exception = objectOf(body, "exception");
    if (exception) {
        if (auto type = textOf(*exception, "type")) {
            report.exception = *type;
            if (auto signal = textOf(*exception, "signal"))
                report.exception = *type + " (" + *signal + ")";
        }
    }
    // The order of the next blocks matters, because groupKey uses the first reason: these messages
    // come before the exception subtype and the termination details. The JSON object keeps its
    // keys sorted, so the order does not depend on how the file was written.
    if (const Json* asi = objectOf(body, "asi")) {
        for (const auto& [key, value] : asi->items()) {
            if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); }))
                continue;
            for (const auto& text : value)
                report.reasons.push_back(text.get<std::string>());
        }
    }
    if (exception) {
        if (auto subtype = textOf(*exception, "subtype"))
            report.reasons.push_back(*subtype);
    }
    if (const Json* termination = objectOf(body, "termination")) {
        if (auto indicator = textOf(*termination, "indicator"))
            report.reasons.push_back(*indicator);
        if (const Json* reasons = arrayOf(*termination, "reasons")) {
            for (const auto& r : *reasons) {
                if (r.is_string())
                    report.reasons.push_back(r.get<std::string>());
            }
        }
    }
    // Empty texts go now, so that the first entry groupKey sees has content.
    std::erase_if(report.reasons, [](const std::string& r) { return r.empty(); });

    const Json* threads = arrayOf(body, "threads");
    // The code below looks up keys in the elements directly, so one entry that is not an object
    // rules out the whole list.
    if (threads && !std::all_of(threads->begin(), threads->end(), [](const Json& t) { return t.is_object(); }))
        threads = nullptr;
    // Index of the crashed thread. An explicit number wins, and a negative one means no thread;
    // without a number the first thread marked as triggered is taken, else thread 0.
    std::optional<size_t> index;
    if (threads) {
        if (auto faulting = integerOf(body, "faultingThread")) {
            if (*faulting >= 0)
                index = static_cast<size_t>(*faulting);
        } else {
            index = 0;
            for (size_t i = 0; i < threads->size(); ++i) {
                auto triggered = (*threads)[i].find("triggered");
                if (triggered != (*threads)[i].end() && triggered->is_boolean() && triggered->get<bool>()) {
                    index = i;
                    break;
                }
            }
        }
        // Also covers an empty list, where the default of 0 would already be out of range.
        if (index && *index >= threads->size())
            index.reset();
    }
    if (threads && index) {
        const Json& thread = (*threads)[*index];
        std::string label = "Thread " + std::to_string(*index);
        if (auto name = textOf(thread, "name"); name && !name->empty())
            label += " \u00b7 " + *name;
        if (auto queue = textOf(thread, "queue"); queue && !queue->empty())
            label += " \u00b7 " + *queue;
        report.thread = label;
        const Json* images = arrayOf(body, "usedImages");
        if (const Json* frames = arrayOf(thread, "frames")) {
            for (size_t i = 0; i < frames->size() && i < FrameLimit; ++i) {
                const Json& f = (*frames)[i];
                Json empty = Json::object();
                const Json* image = &empty;
                if (auto imageIndex = integerOf(f, "imageIndex");
                    imageIndex && images && *imageIndex >= 0 && static_cast<size_t>(*imageIndex) < images->size())
                    image = &(*images)[static_cast<size_t>(*imageIndex)];
                Frame frame;
                frame.image = textOf(*image, "name").value_or("???");
                const std::string path = textOf(*image, "path").value_or("");
                // Name "main" with location 42 becomes "main + 42"; without a name, offset 31
                // becomes "0x1f". crashedInText depends on both forms, cutting at " + " and
                // recognising the "0x" prefix.
                if (auto symbol = textOf(f, "symbol")) {
                    frame.symbol = *symbol;
                    if (auto location = integerOf(f, "symbolLocation"))
                        frame.symbol = *symbol + " + " + std::to_string(*location);
                } else if (auto offset = integerOf(f, "imageOffset")) {
                    frame.symbol = fmt::format("0x{:x}", static_cast<uint64_t>(*offset));
                }
                frame.isSystem = isSystemImage(path, frame.image);
                report.frames.push_back(std::move(frame));
            }
        }
    }
    if (auto name = textOf(header, "name"))
        report.process = *name;
    else if (auto appName = textOf(header, "app_name"))
        report.process = *appName;
    else
        report.process = file.stem().string();
    report.pid = pidOf(integerOf(body, "pid"));
    return report;
}

// Reads the first thread's frames out of the message text, up to FrameLimit. Text without the
// heading gives an empty list and leaves the caller's label untouched.
std::vector<CrashReport::Frame> CrashReport::parseStackTrace(std::string_view text, std::optional<std::string>* threadLabel)
{
    // systemd-coredump writes "Stack trace of thread N:" and then lines like
    // "#0  0x00007f3c1a2b3c4d raise (libc.so.6 + 0x3c4d)"; the crashing thread comes first.
    std::vector<Frame> frames;
    const size_t header = text.find("Stack trace of thread ");
    if (header == std::string_view::npos)
        return frames;
    std::string_view rest = text.substr(header);
    const size_t colon = rest.find(':');
    const size_t eol = rest.find('\n');
    // 22 is the length of "Stack trace of thread ". The colon must come before the line's end, or
    // text from a later line would enter the label.
    if (threadLabel && colon != std::string_view::npos && colon < eol)
        *threadLabel = "Thread " + std::string(rest.substr(22, colon - 22));
    rest = eol == std::string_view::npos ? std::string_view {} : rest.substr(eol + 1);
    while (!rest.empty() && frames.size() < FrameLimit) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.starts_with("#"))
            break; // the next thread, or the end of the trace
        // "#N  ADDRESS FUNCTION (IMAGE + 0xOFFSET)"
        const size_t open = line.rfind(" (");
        const size_t close = line.rfind(')');
        Frame frame;
        std::string_view function;
        // The last " (" is the one that opens the image part, since a C++ function name may hold
        // brackets of its own. In "foo (int) (app + 0x1f)" the image is "app" and the function
        // stays "foo (int)".
        if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
            std::string_view inside = line.substr(open + 2, close - open - 2);
            const size_t plus = inside.find(" + ");
            frame.image = std::string(inside.substr(0, plus));
            std::string_view head = line.substr(0, open);
            // Skip "#N" and the address.
            for (int field = 0; field < 2; ++field) {
                // Each pass drops one word and the blanks after it, first "#N" and then the
                // address. The remainder is kept whole, so a name with spaces such as "operator
                // new" survives.
                const size_t space = head.find(' ');
                head = space == std::string_view::npos ? std::string_view {} : head.substr(space);
                while (!head.empty() && head.front() == ' ')
                    head.remove_prefix(1);
            }
            function = head;
            // For "n/a (app + 0x1f)" the symbol becomes "0x1f", which crashedInText then replaces
            // with the image name.
            if (!function.empty() && function != "n/a")
                frame.symbol = std::string(function);
            else if (plus != std::string_view::npos)
                frame.symbol = std::string(inside.substr(plus + 3));
        }
        // A line that does not fit the pattern still counts as a frame, so the ones after it keep
        // their place in the stack.
        if (frame.image.empty())
            frame.image = "???";
        // The trace names images without a folder, so the file name decides: "libc.so.6" counts as
        // system, "app" does not.
        frame.isSystem = isSystemImage("", frame.image);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Handles two record shapes. The journal's one can carry a stack trace in its message; the short
// one yields process, time, pid and signal but no frames, and must have an "exe" field.
std::optional<CrashReport> CrashReport::fromCoredump(const Json& record)
{
    if (!record.is_object())
        return std::nullopt;
    CrashReport report;
    // The journal's record (COREDUMP_* fields) or coredumpctl's short form.
    const bool journal = record.contains("COREDUMP_PID") || record.contains("COREDUMP_EXE")
        || record.contains("COREDUMP_COMM");
    if (journal) {
        const auto exe = journalText(record, "COREDUMP_EXE");
        const auto comm = journalText(record, "COREDUMP_COMM");
        report.process = comm.value_or(exe ? std::string(lastPathComponent(*exe)) : std::string());
        // The time of the dump is preferred, and the journal entry's own time is the fallback.
        // Both are used as microseconds without conversion.
        auto when = numberIn<int64_t>(journalText(record, "COREDUMP_TIMESTAMP"));
        if (!when)
            when = numberIn<int64_t>(journalText(record, "__REALTIME_TIMESTAMP"));
        report.date = when.value_or(DistantPast);
        report.pid = numberIn<int32_t>(journalText(record, "COREDUMP_PID"));
        report.version = journalText(record, "COREDUMP_PACKAGE_VERSION");
        if (report.version && report.version->empty())
            report.version.reset();
        auto signalName = journalText(record, "COREDUMP_SIGNAL_NAME");
        auto signal = journalText(record, "COREDUMP_SIGNAL");
        if (signalName)
            report.exception = signal ? *signalName + " (" + *signal + ")" : *signalName;
        else if (signal)
            report.exception = "signal " + *signal;
        if (auto message = journalText(record, "MESSAGE"))
            report.frames = parseStackTrace(*message, &report.thread);
        const auto cursor = journalText(record, "__CURSOR");
        // There is no file to point to, so the journal cursor identifies the report. Without it,
        // pid and date do, as in "coredump:4242@1700000000000000".
        report.url = "coredump:" + cursor.value_or(std::to_string(report.pid.value_or(0)) + "@" + std::to_string(report.date));
    } else {
        const auto exe = textOf(record, "exe");
        if (!exe)
            return std::nullopt;
        report.process = std::string(lastPathComponent(*exe));
        report.date = integerOf(record, "time").value_or(DistantPast);
        report.pid = pidOf(integerOf(record, "pid"));
        if (auto sig = integerOf(record, "sig")) {
            // The C library returns the name without "SIG", or null for a number it does not know:
            // 11 gives "SIGSEGV (11)" and 200 gives "signal 200".
            const char* name = sigabbrev_np(static_cast<int>(*sig));
            report.exception = name ? fmt::format("SIG{} ({})", name, *sig) : fmt::format("signal {}", *sig);
        }
        report.url = "coredump:" + std::to_string(report.pid.value_or(0)) + "@" + std::to_string(report.date);
    }
    return report;
}

// Collects the "Key: value" lines into a map first, then builds the report from it. A key that
// occurs twice keeps its later value.
std::optional<CrashReport> CrashReport::parseCrashFile(const fs::path& file)
{
    // Only the fields before the core image are read; the image itself can be huge.
    auto data = readPrefix(file, 1024 * 1024);
    if (!data)
        return std::nullopt;
    std::map<std::string, std::string> fields;
    std::string current;
    std::string_view rest = *data;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
        if (line.empty())
            continue;
        if (line.front() == ' ' || line.front() == '\t') {
            // Continuation lines lose one leading blank and are joined with line breaks, so a
            // field whose text starts on the next line begins with a line break. The size is
            // checked before appending, so a field may pass 64 KiB by one line; further lines are
            // ignored.
            if (!current.empty() && fields[current].size() < 64 * 1024) {
                fields[current] += '\n';
                fields[current] += std::string(line.substr(1));
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        current = std::string(line.substr(0, colon));
        if (current == "CoreDump")
            break;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        fields[current] = std::string(value);
    }
    auto field = [&](const char* key) -> std::optional<std::string> {
        auto it = fields.find(key);
        if (it == fields.end())
            return std::nullopt;
        return repairUtf8(it->second);
    };
    const auto exe = field("ExecutablePath");
    // A file with neither of these fields is not taken for a crash report, whatever its extension.
    if (!exe && !fields.contains("ProblemType"))
        return std::nullopt;
    CrashReport report;
    report.url = file.string();
    report.process = exe ? std::string(lastPathComponent(*exe)) : file.stem().string();
    if (auto date = field("Date")) {
        std::tm tm {};
        if (const char* end = strptime(date->c_str(), "%a %b %d %H:%M:%S %Y", &tm); end) {
            // The text holds no daylight saving flag, so mktime is told to work it out for local
            // time. Leaving 0 would shift summer dates by an hour. A date that does not parse
            // leaves the report's default.
            tm.tm_isdst = -1;
            const std::time_t t = mktime(&tm);
            if (t != static_cast<std::time_t>(-1))
                report.date = static_cast<LogTime>(t) * MicrosPerSecond;
        }
    }
    if (auto package = field("Package")) {
        // "name version [origin]": the version is the second word.
        const size_t space = package->find(' ');
        if (space != std::string::npos) {
            std::string version = package->substr(space + 1);
            version = version.substr(0, version.find(' '));
            if (!version.empty())
                report.version = version;
        }
    }
    const auto signalName = field("SignalName");
    const auto signal = field("Signal");
    if (signalName)
        report.exception = signal ? *signalName + " (" + *signal + ")" : *signalName;
    else if (signal)
        report.exception = "signal " + *signal;
    if (auto title = field("Title"); title && !title->empty())
        report.reasons.push_back(*title);
    if (auto top = field("StacktraceTop")) {
        std::string_view lines = *top;
        while (!lines.empty() && report.frames.size() < FrameLimit) {
            const size_t end = lines.find('\n');
            std::string_view line = lines.substr(0, end);
            lines = end == std::string_view::npos ? std::string_view {} : lines.substr(end + 1);
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            if (line.empty())
                continue;
            // "function (args) from /path/lib.so" or "function (args) at file.c:12"
            Frame frame;
            const size_t paren = line.find(" (");
            std::string function(line.substr(0, paren));
            if (!function.empty() && function != "??")
                frame.symbol = function;
            std::string path;
            // Frames from a shared library name its path after " from "; the others are credited
            // to the program's own executable when that is known.
            if (const size_t from = line.rfind(" from "); from != std::string_view::npos)
                path = std::string(line.substr(from + 6));
            else if (exe)
                path = *exe;
            frame.image = path.empty() ? "???" : std::string(lastPathComponent(path));
            frame.isSystem = isSystemImage(path, frame.image);
            report.frames.push_back(std::move(frame));
        }
        // The top of the crashed thread's stack, which the report does not number: no thread is named.
    }
    if (auto status = field("ProcStatus")) {
        // The leading line break keeps "PPid:" and "TracerPid:" from matching. It is present
        // because continuation lines were joined that way above.
        const size_t at = status->find("\nPid:");
        if (at != std::string::npos) {
            std::string value = status->substr(at + 5);
            // Blanks around the number must go, since numberIn refuses them: a tab, "4242" and a
            // line break are reduced to "4242".
            value = value.substr(value.find_first_not_of(" \t") == std::string::npos ? 0 : value.find_first_not_of(" \t"));
            value = value.substr(0, value.find_first_of(" \t\n"));
            report.pid = numberIn<int32_t>(value);
        }
    }
    return report;
}

// Gathers candidates from the three sources by time, then reads and matches them newest first.
// Projects and systems have no process of their own to match, so they get an empty list.
std::vector<CrashReport> CrashReport::scan(const LogTarget& target, size_t limit, double days, const CrashSources& sources)
{
    if (target.kind == LogTarget::Kind::Project || target.kind == LogTarget::Kind::System)
        return {};
    // Days may be fractional: 0.5 reaches back 43200000000 microseconds.
    const LogTime cutoff = logNow() - static_cast<LogTime>(days * 86400.0 * 1e6);
    std::vector<Candidate> candidates;
    for (const auto& folder : sources.reportFolders) {
        for (auto& [path, modified] : listReports(folder, "ips")) {
            if (modified >= cutoff)
                candidates.push_back({ Candidate::Kind::Ips, path, modified, 0 });
        }
    }
    for (const auto& folder : sources.crashFolders) {
        for (auto& [path, modified] : listReports(folder, "crash")) {
            if (modified >= cutoff)
                candidates.push_back({ Candidate::Kind::CrashFile, path, modified, 0 });
        }
    }
    std::vector<Json> records;
    if (sources.readCoredumps) {
        CoredumpRecords reader { sources.journalctl, sources.coredumpctl, sources.journalSource };
        // The reader takes whole seconds, coarser than LogTime, so the records' dates are compared
        // with the exact cutoff again below.
        records = reader.read(floorDiv(cutoff, MicrosPerSecond));
    }
    std::vector<CrashReport> coredumps;
    std::vector<std::optional<std::string>> coredumpExes;
    for (const auto& record : records) {
        if (auto report = fromCoredump(record); report && report->date >= cutoff) {
            // The index is taken before the push, so it names the slot the report is about to
            // fill. The reports and their executables are pushed together and must stay in step,
            // because the candidate holds one index for both.
            candidates.push_back({ Candidate::Kind::Coredump, {}, report->date, coredumps.size() });
            coredumps.push_back(std::move(*report));
            coredumpExes.push_back(record.contains("exe") ? textOf(record, "exe") : journalText(record, "COREDUMP_EXE"));
        }
    }
    // Newest first, so that stopping at the limit keeps the latest matches. Candidates with equal
    // times stay in the order .ips, crash file, core dump.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });

    std::vector<CrashReport> accepted;
    for (const auto& candidate : candidates) {
        // The limit counts accepted reports, not candidates, so other programs' crashes do not use
        // it up. A limit of 0 gives an empty list.
        if (accepted.size() >= limit)
            break;
        switch (candidate.kind) {
        case Candidate::Kind::Ips: {
            // A short read is enough for the header; the full file is read once the header
            // matches. The breaks in this case leave the switch and go on to the next candidate.
            auto head = readPrefix(candidate.path, HeaderProbe);
            if (!head)
                break;
            const size_t lf = head->find('\n');
            if (lf == std::string::npos)
                break;
            const Json header = Json::parse(std::string_view(*head).substr(0, lf), nullptr, false);
            if (header.is_object() && headerMatches(header, target)) {
                if (auto report = parse(candidate.path, header))
                    accepted.push_back(std::move(*report));
            }
            break;
        }
        case Candidate::Kind::CrashFile:
            // A crash file has no separate header, so it is parsed before it is matched, and by
            // process name alone.
            if (auto report = parseCrashFile(candidate.path);
                report && nameMatches(report->process, std::nullopt, target))
                accepted.push_back(std::move(*report));
            break;
        case Candidate::Kind::Coredump: {
            const auto& report = coredumps[candidate.coredump];
            if (nameMatches(report.process, coredumpExes[candidate.coredump], target))
                accepted.push_back(report);
            break;
        }
        }
    }
    // Files were ordered by modification time, which can differ from the crash time inside the
    // report, so the result is sorted again by the latter.
    std::stable_sort(accepted.begin(), accepted.end(), [](const CrashReport& a, const CrashReport& b) { return a.date > b.date; });
    return accepted;
}

} // namespace tarnel
