#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnel {

// What a save does with an entry already at the path.
enum class ExistingEntry {
    replace, // the entry itself goes (a symbolic link too, never what it points at)
    keep,    // the save fails with file_exists: any entry, a dangling link included, takes the name
};

// Replaces `path` with `data` so that a reader sees the old file or the new one,
// never a mix, even across a crash: a temp file in the same folder, fsync,
// rename over the target, fsync of the folder. The file is written with `mode`
// (the user's alone unless the caller says otherwise) and never through a link;
// missing parent folders are made 0700.
std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view data,
    std::filesystem::perms mode = std::filesystem::perms(0600), ExistingEntry existing = ExistingEntry::replace);
// The same into a folder that must exist already: a save to a place the user chose.
std::error_code saveFileAtomically(const std::filesystem::path& path, std::string_view data,
    std::filesystem::perms mode = std::filesystem::perms(0600), ExistingEntry existing = ExistingEntry::replace);

// Moves `from` to `to` only while nothing (a dangling link included) has the
// name `to`, atomically where the file system allows it; errno says why not.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Files found by name are read at most this far unless the caller says otherwise.
constexpr std::size_t ReadFileLimit = 16 * 1024 * 1024;

// Reads a whole regular file of at most maxBytes; failure is reported through
// `error`. A FIFO, device or folder in the file's place is refused without
// blocking (std::errc::invalid_argument), and so is a larger file
// (std::errc::file_too_large).
std::string readFile(const std::filesystem::path& path, std::error_code& error, std::size_t maxBytes = ReadFileLimit);

// At most the first maxBytes of a regular file (a file's head); nothing when it
// cannot be opened or read, or is no regular file.
std::optional<std::string> readFilePrefix(const std::filesystem::path& path, std::size_t maxBytes);

// Opens a file found by name for reading only when it is a regular file: the
// open cannot block on a FIFO someone planted there. Returns -1 with errno set
// (EINVAL for anything but a regular file).
int openRegularFile(const char* path);

} // namespace tarnel
