/*
 * Reads the end of a log file into the session and, when following is on, keeps up with lines
 * added later. The tail is read in the background and handed back to the main thread, where it
 * passes through the same intake as other entries. A follower then continues from the offset and
 * line number at which the tail ended, feeding a batcher. Each result carries its read's
 * generation, so one that arrives after a newer read began changes nothing.
 */
#include "logs/LogSession.h"

#include "base/MainThread.h"
#include "logs/LogFileFollower.h"
#include "logs/LogQueues.h"

#include <cmath>
#include <fmt/format.h>

namespace tarnel {
namespace {

// "2 MB": a byte count in decimal units, as the file note writes it.
std::string bytesText(double bytes)
{
    static constexpr const char* Units[] = { "bytes", "KB", "MB", "GB", "TB", "PB" };
    // Written as a negation so that NaN becomes zero too.
    if (!(bytes > 0))
        bytes = 0;
    size_t unit = 0;
    while (bytes >= 1000 && unit + 1 < std::size(Units)) {
        bytes /= 1000;
        ++unit;
    }
    // Large units keep two decimals: 2,340,000,000 gives "2.34 GB", while 1,900,000 gives "2 MB".
    if (unit >= 3)
        return fmt::format("{:.2f} {}", bytes, Units[unit]);
    return fmt::format("{:.0f} {}", bytes, Units[unit]);
}

} // namespace

void LogSession::readFile(const std::filesystem::path& file)
{
    // The generation and the following flag are copied here, on the main thread, because the
    // background work must not read session state.
    const uint64_t g = m_generation;
    assign(m_phase, LogPhase::loading(), LogSessionField::Phase);
    const bool follow = m_following;
    auto self = shared_from_this();
    runInBackground([self, file, g, follow] {
        auto tail = LogFiles::readTail(file, TailBytes, TailEntries);
        postToMain([self, file, g, follow, tail = std::move(tail)] { self->finishFileRead(g, tail, follow, file); });
    });
}

void LogSession::finishFileRead(uint64_t generation, const std::optional<LogFiles::Tail>& tail, bool follow,
    const std::filesystem::path& file)
{
    if (generation != m_generation)
        return;
    if (!tail) {
        assign(m_phase,
            LogPhase::failed("Tarnel couldn't open this file. It may have been moved, or only its owner can read it."),
            LogSessionField::Phase);
        return;
    }
    ingest(tail->entries, generation);
    trim(true);
    // Needed even after ingest, which returns early on an empty file and puts the rows off while
    // the window is off screen.
    rebuildRows();
    assign(m_loadedAt, std::optional<LogTime> { logNow() }, LogSessionField::LoadedAt);
    if (tail->readSize < tail->fileSize) {
        assign(m_fileNote,
            std::optional<std::string> { "the last " + bytesText(static_cast<double>(tail->readSize)) + " of "
                + bytesText(static_cast<double>(tail->fileSize)) },
            LogSessionField::FileNote);
    }
    assign(m_phase, follow ? LogPhase::live() : LogPhase::done(), LogSessionField::Phase);
    if (follow)
        followFile(file, tail->offset, tail->nextLine, generation);
}

void LogSession::followFile(const std::filesystem::path& file, uint64_t offset, int64_t firstLine, uint64_t generation)
{
    std::weak_ptr<LogSession> weak = weak_from_this();
    m_batcher = makeBatcher(generation);
    // The follower's callback holds this batcher itself, so entries of an old follower cannot slip
    // into the batcher of a later read.
    auto batcher = m_batcher;
    m_follower = LogFileFollower::make(
        file, offset, firstLine, [batcher](std::vector<LogEntry> entries) { batcher->addAll(std::move(entries)); },
        [weak, generation](LogFileFollower::Ending ending) {
            postToMain([weak, generation, ending] {
                if (auto self = weak.lock())
                    self->fileEnded(generation, ending == LogFileFollower::Ending::Deleted);
            });
        });
    m_follower->start();
}

void LogSession::fileEnded(uint64_t generation, bool deleted)
{
    if (generation != m_generation)
        return;
    // Only a deletion is remembered; a replaced file can be read again under the same name.
    if (deleted)
        m_deletedFile = m_entriesSource.file;
    assign(m_fileNote,
        std::optional<std::string> { deleted
                ? "The file was deleted. The lines read from it stay here."
                : "The file was replaced, as logs are when they rotate. Reload to follow the new one." },
        LogSessionField::FileNote);
    assign(m_phase, LogPhase::done(), LogSessionField::Phase);
}

} // namespace tarnel
