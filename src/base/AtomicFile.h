#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnel {

// Replaces `path` with `data` so that a reader sees the old file or the new one,
// never a mix, even across a crash: a temp file in the same folder, fsync,
// rename over the target, fsync of the folder. Creates missing parent folders.
std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view data,
    std::filesystem::perms mode = std::filesystem::perms(0644));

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
