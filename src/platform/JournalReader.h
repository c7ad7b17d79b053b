#pragma once

#include "platform/JournalQuery.h"
#include "platform/JournalRecord.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

// Reads the journal in this process through libsystemd's reader, selecting what a
// JournalQuery selects with the same rules journalctl applies to it. One read per
// object; cancel() may be called from any thread, before, during or after read(),
// and makes a running read return at once (a waiting read wakes on it).
class JournalReader {
public:
    struct Result {
        // False when the library could not serve this journal (a file it refuses,
        // a format it does not know) and nothing was handed on: read it another way.
        bool served = true;
        int status = 0; // 0, or 1 when the read failed; its text then says why
        std::string errorText;
        // Some journal files could not be opened for lack of permission, so the
        // entries read are not all there are.
        bool partial = false;
    };
    // May take the record's contents (swap them out): the reader refills it.
    using Sink = std::function<void(JournalRecord& record)>;

    JournalReader();
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // Hands every selected entry to `sink` in the journal's order. A following query
    // reads on after the entries there are: `caughtUp` runs once when those are read
    // (told whether the read is partial), then new entries follow as they are written
    // until the read is cancelled.
    Result read(const JournalQuery& query, const Sink& sink, const std::function<void(bool partial)>& caughtUp = {});
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // Entries read between two openings of the journal at least (see read()), and
    // how many times the processor time the last opening took the read goes on for
    // before the next.
    static constexpr size_t ReopenEvery = 1'024;
    static constexpr uint64_t ReadPerReopen = 4;
    static constexpr const char* NoPermissionText = "No journal files were opened due to insufficient permissions.";
    // The system's journal has no files at all: journald keeps none here (it does not run, or
    // keeps nothing), so there is nothing to read, which is not the same as nothing logged.
    static constexpr const char* NoFilesText = "No journal files were found.";

private:
    std::atomic<bool> m_cancelled { false };
    int m_wake = -1; // an eventfd that a cancel makes readable
};

} // namespace tarnel
