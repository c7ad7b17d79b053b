/*
 * Turns a process's argument list into text in two ways: displayCommand shortens it for reading,
 * while shellQuotedCommand keeps each word so that a shell can start the program again. When a
 * shell runs a script given with "-c", both start from that script's text. Blanks and letters are
 * judged by whole Unicode characters, decoded by decodeScalar, so a word in another script is not
 * quoted without need. Apart from one cached locale, no state is kept.
 */
#include "projects/CommandLine.h"

#include "projects/ServerRule.h"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstdint>

namespace tarnel {

namespace {

// Decodes one scalar; returns its length (at least 1, so a bad byte is stepped over)
// and U+FFFD for ill-formed input.
std::size_t decodeScalar(std::string_view text, char32_t& scalar)
{
    // The text must not be empty. The first byte gives the length; a stray continuation byte gives
    // 0 and is stepped over.
    const auto b0 = static_cast<uint8_t>(text[0]);
    std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (length == 0 || length > text.size()) {
        scalar = 0xFFFD;
        return 1;
    }
    if (length == 1) {
        scalar = b0;
        return 1;
    }
    // Keeps the value bits of the first byte, then adds six per following byte. E2 82 AC has
    // length 3: 0x02, then 0x82, then 0x20AC.
    char32_t value = b0 & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if ((b & 0xC0) != 0x80) {
            scalar = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    scalar = value;
    return length;
}

bool isUnicodeBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims blanks and tabs (the Unicode space separators), never line breaks.
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty()) {
        char32_t c;
        const auto n = decodeScalar(text, c);
        if (!isUnicodeBlank(c))
            break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        // Step back to the start of the last scalar.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
            --start;
        char32_t c;
        decodeScalar(text.substr(start), c);
        if (!isUnicodeBlank(c))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::vector<std::string> normalised(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words;
    for (const auto& argument : arguments) {
        auto trimmed = trimBlanks(argument);
        if (!trimmed.empty())
            words.emplace_back(trimmed);
    }
    return words;
}

std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Needs "-c" as the second word: "bash -c 'npm start'" matches, while "bash -e -c 'npm start'"
// does not and is treated word by word.
bool isShellScript(const std::vector<std::string>& words)
{
    return words.size() >= 3 && isShellName(lastComponent(words[0])) && words[1] == "-c";
}

bool holdsBlank(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        i += decodeScalar(text.substr(i), c);
        if (isUnicodeBlank(c))
            return true;
    }
    return false;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    // The search goes on after the inserted text, so a replacement that contains the searched text
    // is not replaced again. An empty search text would match forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool isUnicodeAlphanumeric(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // glibc's C.UTF-8 classifies all of Unicode; made once and never freed.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!utf8)
        return false; // quoting is always safe
    return ::iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

} // namespace

bool isShellName(std::string_view name)
{
    // Every shell by its executable (Debian's /bin/sh is dash), a login shell's
    // "-bash" as well, and the terminal multiplexers.
    if (name.starts_with('-'))
        name.remove_prefix(1);
    return serverRule::isShellProgram(name) || serverRule::isMultiplexer(name);
}

std::optional<std::string> scriptFileArgument(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || !isShellName(lastComponent(arguments.front())))
        return std::nullopt;
    const std::string_view shell = lastComponent(arguments.front());
    // These count as shells by name, but their arguments do not name a script.
    if (shell == "tmux" || shell == "screen" || shell == "login")
        return std::nullopt;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Script text or standard input, not a file.
        if (word == "-c" || word == "-s" || word == "-i")
            return std::nullopt;
        if (word == "--") {
            if (i + 1 < arguments.size() && !arguments[i + 1].empty())
                return arguments[i + 1];
            return std::nullopt;
        }
        // "-o pipefail": the option's value is not a script.
        if (word == "-o" || word == "+o" || word == "-O" || word == "+O") {
            // Steps onto the value and the loop steps past it, so "bash -o pipefail run.sh" gives
            // "run.sh".
            ++i;
            continue;
        }
        if (word.starts_with('-') || word.starts_with('+'))
            continue;
        if (word.empty())
            return std::nullopt;
        return word;
    }
    return std::nullopt;
}

bool runsScriptFile(const std::vector<std::string>& arguments)
{
    return scriptFileArgument(arguments).has_value();
}

std::optional<std::string> displayCommand(const std::vector<std::string>& arguments,
    const std::string& projectFolder, const std::string& home)
{
    auto words = normalised(arguments);
    if (words.empty())
        return std::nullopt;
    std::string text;
    if (isShellScript(words)) {
        text = words[2];
    } else if (words.size() == 1 && holdsBlank(words[0])) {
        // A single word with blanks is taken as a title the process wrote: "worker (idle)" shows
        // as "worker". Without " (" the whole title stays.
        const auto cut = words[0].find(" (");
        text = words[0].substr(0, cut);
    } else {
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::string word = words[i];
            if (i == 0 && word.starts_with('/'))
                word = std::string(lastComponent(word));
            // For the reader only: quotes inside the word are not escaped.
            if (holdsBlank(word))
                word = "\"" + word + "\"";
            if (i > 0)
                text += ' ';
            text += word;
        }
    }
    // The project folder goes first because it often lies below home. With home "/home/me" and
    // project "/home/me/shop", "/home/me/shop/dev.js" becomes "./dev.js"; in the other order it
    // would already read "~/shop/dev.js" and no longer match.
    if (!projectFolder.empty())
        replaceAll(text, projectFolder + "/", "./");
    if (!home.empty())
        replaceAll(text, home, "~");
    return text;
}

std::optional<std::string> shellQuotedCommand(const std::string& executable,
    const std::vector<std::string>& arguments)
{
    // The words exactly as the process holds them: an empty or blank argument is
    // an argument too ("--host ''"), so none is dropped or trimmed.
    const auto& words = arguments;
    if (words.empty() || trimBlanks(words.front()).empty())
        return std::nullopt;
    // Already text for a shell; quoting it would turn the whole script into one word.
    if (isShellScript(words))
        return words[2];
    // A process that wrote its own title over its arguments: the text is whatever
    // the program chose, not how it was started.
    if (words.size() == 1 && holdsBlank(words[0]))
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        // A bare or relative name, or a login shell's "-bash", may not lead to the program again,
        // so the executable's path takes its place: "node" and "my app.js" give "/usr/bin/node 'my
        // app.js'".
        if (i == 0 && !word.starts_with('/') && !executable.empty())
            word = executable;
        if (i > 0)
            text += ' ';
        text += shellWord(word);
    }
    return text;
}

bool needsShellQuoting(std::string_view text)
{
    constexpr std::string_view Safe = "-_./:=@%+,";
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        i += decodeScalar(text.substr(i), c);
        // The range test comes before the cast: U+012D cut to one byte would be 0x2D, the "-".
        if (c < 0x80 && Safe.find(static_cast<char>(c)) != std::string_view::npos)
            continue;
        if (!isUnicodeAlphanumeric(c))
            return true;
    }
    return false;
}

std::string safeFileName(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t n = decodeScalar(text.substr(i), c);
        // A malformed byte becomes one "-" of its own, as do slashes and dots: "../a" gives
        // "---a".
        if (c == '-' || c == '_' || (c != 0xFFFD && isUnicodeAlphanumeric(c)))
            out.append(text.substr(i, n));
        else
            out += '-';
        i += n;
    }
    return out;
}

std::string singleQuoted(std::string_view word)
{
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
        // written and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string shellWord(std::string_view word)
{
    // needsShellQuoting is false for empty text, and a bare empty word would vanish from the
    // command line.
    return word.empty() || needsShellQuoting(word) ? singleQuoted(word) : std::string(word);
}

} // namespace tarnel
