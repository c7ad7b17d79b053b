#pragma once

#include <filesystem>

namespace tarnel {

// What a log window shows: the system log, the crash list, or one log file.
struct LogSource {
    enum class Kind { System, Crashes, File };
    Kind kind = Kind::System;
    std::filesystem::path file; // for File

    static LogSource system() { return {}; }
    static LogSource crashes() { return { Kind::Crashes, {} }; }
    static LogSource fromFile(std::filesystem::path path) { return { Kind::File, std::move(path) }; }

    bool isFile() const { return kind == Kind::File; }
    bool operator==(const LogSource& other) const
    {
        return kind == other.kind && (kind != Kind::File || file == other.file);
    }
};

} // namespace tarnel
