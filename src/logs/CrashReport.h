#pragma once

#include "logs/LogTarget.h"
#include "logs/LogTime.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// Where crash reports are looked for: folders of .ips reports, folders of crash
// reports in the system's own format (/var/crash), and the journal, where
// systemd-coredump records every core dump.
struct CrashSources {
    std::vector<std::filesystem::path> reportFolders;
    std::vector<std::filesystem::path> crashFolders;
    bool readCoredumps = true;
    std::string journalctl = "/usr/bin/journalctl";
    std::string coredumpctl = "/usr/bin/coredumpctl";
    std::vector<std::string> journalSource; // journalctl options naming the journal

    // What this system keeps: /var/crash and the journal's core dump records. No
    // folder of .ips reports exists by default; one can be named in reportFolders.
    static CrashSources standard();
};

struct CorePattern;

// What the log window says where crash reports would be when the kernel hands crashes to
// no collector: none when it does. `workingFolder`: where the program ran (a project's
// folder), looked in for the core file a relative pattern leaves there.
std::optional<std::string> crashCollectionNote(const CorePattern& pattern, const std::optional<std::string>& workingFolder);

// One crash, from an .ips report, a /var/crash report or a core dump record.
struct CrashReport {
    struct Frame {
        std::string image = "???";
        std::optional<std::string> symbol;
        bool isSystem = false;
        bool operator==(const Frame&) const = default;
    };

    std::string url; // a file path, or "coredump:" and the journal cursor
    LogTime date = DistantPast;
    std::string process;
    std::optional<std::string> version;
    std::optional<std::string> exception;
    std::vector<std::string> reasons;
    std::optional<std::string> thread;
    std::vector<Frame> frames;
    std::optional<int32_t> pid;

    static constexpr size_t FrameLimit = 40;

    const std::string& id() const { return url; }
    bool operator==(const CrashReport&) const = default;

    std::optional<Frame> topFrame() const;
    std::optional<std::string> crashedInText() const;
    std::string groupKey() const;

    // The target's recent crashes, newest first.
    static std::vector<CrashReport> scan(const LogTarget& target, size_t limit, double days, const CrashSources& sources);
    static bool headerMatches(const nlohmann::json& header, const LogTarget& target);
    // An .ips report given its already parsed header; absent when it cannot be read.
    static std::optional<CrashReport> parse(const std::filesystem::path& file, const nlohmann::json& header);
    // A /var/crash report (Key: value fields, continuation lines indented).
    static std::optional<CrashReport> parseCrashFile(const std::filesystem::path& file);
    // A core dump record: one JSON object of the journal or of coredumpctl.
    static std::optional<CrashReport> fromCoredump(const nlohmann::json& record);
    // The frames of a "Stack trace of thread N:" block of a core dump message.
    static std::vector<Frame> parseStackTrace(std::string_view text, std::optional<std::string>* threadLabel);
};

} // namespace tarnel
