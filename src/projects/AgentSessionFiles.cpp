/*
 * Picks single values, such as a title or the first user message, out of transcripts that hold one
 * JSON object per line. readHead and readTail load a bounded piece of a file; the lookups then
 * work on that text alone. They walk its lines through forEachObjectLine, which tries a plain
 * substring filter before the costlier JSON parse. Unreadable files give empty text and broken
 * lines are skipped, so a lookup that finds nothing returns nullopt.
 */
#include "projects/AgentSessionFiles.h"

#include "base/AtomicFile.h"
#include "base/Utf8.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace tarnel {

namespace {

using Json = nlohmann::json;

// Reads at most maxBytes from the start or the end of the file; one that cannot be opened gives an
// empty string. startedInside tells the caller that bytes before the window were left out, so its
// first line may be partial: with 1000 bytes and a limit of 300, reading starts at 700.
std::string readWindow(const std::string& path, std::size_t maxBytes, bool fromEnd, bool& startedInside)
{
    startedInside = false;
    const int fd = openRegularFile(path.c_str());
    if (fd < 0)
        return {};
    off_t start = 0;
    if (fromEnd) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size > 0 && static_cast<uint64_t>(size) > maxBytes)
            start = size - static_cast<off_t>(maxBytes);
        ::lseek(fd, start, SEEK_SET);
        startedInside = start != 0;
    }
    std::string bytes(maxBytes, '\0');
    std::size_t filled = 0;
    while (filled < maxBytes) {
        const ssize_t got = ::read(fd, bytes.data() + filled, maxBytes - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // A failed read discards what was already gathered, so callers get nothing rather than
            // a piece of unknown extent.
            filled = 0;
            break;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return toValidUtf8(bytes);
}

// Calls visit for each non-empty line that passes the filter and parses to an
// object; stops when visit returns true.
void forEachObjectLine(std::string_view text, const std::function<bool(std::string_view)>& filter,
    const std::function<bool(const Json&)>& visit)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || !filter(line))
            continue;
        // With exceptions off, malformed text yields a discarded value, which is not an object, so
        // a line cut short by the window is dropped here.
        const Json object = Json::parse(line, nullptr, false);
        if (!object.is_object())
            continue;
        if (visit(object))
            return;
    }
}

std::optional<std::string> text(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The first `count` user-perceived characters. Without a grapheme library we keep
// combining marks and joiners with the character before them, which covers accents
// and most emoji sequences.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // The mask keeps the lead byte's payload bits. For é (C3 A9) the length is 2, so C3 & 1F
        // gives 3, and the loop makes (3 << 6) | 29 = E9, all in hex but the shift.
        char32_t scalar = b < 0x80 ? b : (b & (0x7F >> length));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            scalar = (scalar << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool extends = (scalar >= 0x300 && scalar <= 0x36F) || scalar == 0x200D
            || (scalar >= 0xFE00 && scalar <= 0xFE0F) || (scalar >= 0x1F3FB && scalar <= 0x1F3FF)
            || (scalar >= 0x20D0 && scalar <= 0x20FF);
        if (!extends) {
            // The cut waits for the next starting character, so marks that follow the last counted
            // one stay with it.
            if (characters == count)
                return text.substr(0, i);
            ++characters;
        }
        i += length;
    }
    return text;
}

} // namespace

std::string readHead(const std::string& path, std::size_t maxBytes)
{
    bool inside = false;
    return readWindow(path, maxBytes, false, inside);
}

std::string readTail(const std::string& path, std::size_t maxBytes)
{
    bool inside = false;
    std::string text = readWindow(path, maxBytes, true, inside);
    if (inside) {
        const auto newline = text.find('\n');
        if (newline != std::string::npos)
            text.erase(0, newline + 1);
    }
    return text;
}

std::optional<std::string> sessionTitle(std::string_view transcript)
{
    std::optional<std::string> aiTitle;
    std::optional<std::string> custom;
    forEachObjectLine(
        transcript,
        [](std::string_view line) {
            return line.find("\"custom-title\"") != std::string_view::npos
                || line.find("\"ai-title\"") != std::string_view::npos;
        },
        [&](const Json& object) {
            // A custom title outranks an AI one wherever it stands: the first non-empty one ends
            // the scan, while a later aiTitle replaces an earlier one.
            if (auto title = text(object, "customTitle"); title && !title->empty()) {
                custom = title;
                return true;
            }
            if (auto title = text(object, "aiTitle"); title && !title->empty())
                aiTitle = title;
            return false;
        });
    return custom ? custom : aiTitle;
}

std::optional<std::string> firstUserMessage(std::string_view transcript)
{
    std::optional<std::string> result;
    forEachObjectLine(
        transcript, [](std::string_view line) { return line.find("\"type\":\"user\"") != std::string_view::npos; },
        [&](const Json& object) {
            auto message = object.find("message");
            if (message == object.end() || !message->is_object())
                return false;
            auto content = text(*message, "content");
            // Content that is not a plain string, such as an array, is passed over and the search
            // goes on.
            if (!content)
                return false;
            const auto start = content->find_first_not_of(" \t\r\n");
            if (start == std::string::npos)
                return false;
            const auto end = content->find_last_not_of(" \t\r\n");
            std::string trimmed = content->substr(start, end - start + 1);
            if (trimmed.starts_with('<'))
                return false;
            result = firstCharacters(trimmed.substr(0, trimmed.find('\n')), 60);
            return true;
        });
    return result;
}

std::optional<std::string> jsonLineValue(std::string_view key, std::string_view transcript)
{
    const std::string quoted = "\"" + std::string(key) + "\"";
    const std::string name(key);
    std::optional<std::string> result;
    forEachObjectLine(
        transcript, [&](std::string_view line) { return line.find(quoted) != std::string_view::npos; },
        [&](const Json& object) {
            // The filter also matches the key inside nested objects, but only a top-level string
            // counts; otherwise the scan continues.
            result = text(object, name.c_str());
            return result.has_value();
        });
    return result;
}

// Accepts 1 to 64 ASCII letters, digits and hyphens. Dots and slashes are refused, so a path such
// as ../x does not pass.
bool isValidSessionID(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

} // namespace tarnel
