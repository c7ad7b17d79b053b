#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Bounded readers and JSON-lines parsers for the coding agents' session files.
// Files that can't be opened read as empty text; nothing is reported.

// The first maxBytes bytes of the file, as UTF-8 with replacement.
std::string readHead(const std::string& path, std::size_t maxBytes);

// The last maxBytes bytes, starting at a line start when the window begins inside the file.
std::string readTail(const std::string& path, std::size_t maxBytes);

// A transcript's title: a non-empty custom title anywhere wins, else the last AI title.
std::optional<std::string> sessionTitle(std::string_view text);

// The first line of the first plain typed user message, at most 60 characters.
std::optional<std::string> firstUserMessage(std::string_view text);

// The text under a top-level key of the first line that has it.
std::optional<std::string> jsonLineValue(std::string_view key, std::string_view text);

// A session id as the agents write them; anything else never becomes part of a path.
bool isValidSessionID(std::string_view id);

} // namespace tarnel
