#include "logs/LogSession.h"

#include "base/Clock.h"
#include "base/MainThread.h"
#include "logs/LivePipe.h"
#include "logs/LogParsing.h"
#include "logs/LogPredicate.h"
#include "logs/LogQueues.h"
#include "logs/LogToolError.h"
#include "logs/RecordPipe.h"
#include "platform/JournalReader.h"
#include "platform/UserIdRange.h"

#include <cmath>
#include <utility>

namespace tarnel {
namespace {

constexpr uint64_t RestartAfterNanos = 60'000'000'000ULL;

// Parses each line of the tool and passes what the target's predicate accepts.
template <typename Sink>
LogCommand::LineSink parsingSink(std::shared_ptr<const LogPredicate> predicate, Sink sink)
{
    auto parser = std::make_shared<LogParser>();
    auto record = std::make_shared<JournalRecord>();
    auto users = readUserIdRange();
    return [parser, record, users, predicate, sink](std::string_view line) {
        if (!parser->parseRecord(line, *record) || !predicate->acceptsOrigin(*record, users))
            return;
        auto entry = logEntryFromJournal(*record);
        if (entry && predicate->accepts(*entry))
            sink(std::move(*entry));
    };
}

// What the background tasks of one read share. Each captures the session strongly
// and the read's generation, which the main thread checks before using a result.
struct ReadPlan {
    std::shared_ptr<LogSession> session;
    std::shared_ptr<LogBatcher> batcher;
    std::shared_ptr<const LogPredicate> predicate;
    std::shared_ptr<LogCommand> showCommand;
    std::shared_ptr<LogCommand> streamCommand; // live reads only
    std::string program;
    JournalSource journal;
    LogTime rangeStart = 0;
    LogTime end = 0; // the end of a bounded read; the cut between seed and stream of a live one
    uint64_t generation = 0;
};

// A bounded read through journalctl, on the calling thread.
void readHistoryWithTool(const ReadPlan& plan)
{
    const auto args = plan.predicate->showQuery(plan.rangeStart, plan.end, plan.journal).arguments();
    auto batcher = plan.batcher;
    auto sink = parsingSink(plan.predicate, [batcher](LogEntry entry) { batcher->add(std::move(entry)); });
    auto result = plan.showCommand->run(plan.program, args, LogCommand::Priority::UserInitiated, sink);
    postToMain([plan, result] {
        plan.batcher->flush();
        plan.session->finishShow(result.status, result.errorText, plan.generation, false);
    });
}

// A live read through journalctl: a seed over the recent past and a following
// stream, run side by side and joined by a LivePipe.
void startLiveWithTool(const ReadPlan& plan)
{
    auto pipe = std::make_shared<LivePipe>(plan.end, plan.batcher);
    runInBackground([plan, pipe] {
        // journalctl's follow mode has no time limit, but a stream that ends cleanly
        // after a long run is still started again, from the newest entry it passed
        // on, so a live read carries on without a gap.
        LogTime since = plan.end;
        LogCommand::Result result;
        for (;;) {
            const uint64_t started = monotonicNanos();
            std::optional<LogTime> newest;
            const LogTime floor = since;
            auto sink = parsingSink(plan.predicate, [pipe, &newest, floor](LogEntry entry) {
                if (entry.date && *entry.date < floor)
                    return;
                // An entry dated after now (a clock set wrong, a journal from elsewhere) is
                // no place to start again from: every entry written after it would be before it.
                if (entry.date && *entry.date <= logNow())
                    newest = std::max(newest.value_or(*entry.date), *entry.date);
                pipe->add(std::move(entry));
            });
            const auto args = plan.predicate->streamQuery(since, plan.journal).arguments();
            result = plan.streamCommand->run(plan.program, args, LogCommand::Priority::Utility, sink);
            const bool longRun = monotonicNanos() - started > RestartAfterNanos;
            if (result.status == 0 && !plan.streamCommand->isCancelled() && longRun) {
                if (newest)
                    since = *newest + 1;
                continue;
            }
            break;
        }
        if (plan.streamCommand->isCancelled())
            return;
        postToMain([plan, result] { plan.session->streamEnded(result.status, result.errorText, plan.generation); });
    });
    runInBackground([plan, pipe] {
        const auto args = plan.predicate->showQuery(plan.rangeStart, plan.end, plan.journal).arguments();
        // The seed's entries go straight to the batcher: the pipe holds back only the stream's.
        auto batcher = plan.batcher;
        auto seedSink = parsingSink(plan.predicate, [batcher](LogEntry entry) { batcher->add(std::move(entry)); });
        auto result = plan.showCommand->run(plan.program, args, LogCommand::Priority::UserInitiated, seedSink);
        pipe->finishSeed();
        postToMain([plan, pipe, result] {
            plan.batcher->flush();
            const auto dropped = pipe->dropped();
            plan.session->noteDropped(dropped.total, dropped.problems, plan.generation);
            plan.session->finishShow(result.status, result.errorText, plan.generation, true);
        });
    });
}

// Reads through the journal library on the calling thread; false when it cannot
// serve this journal and nothing was read, so the tool reads it instead. A live
// read is one reader: the entries there are make the seed, and the same reader
// then follows from the last of them, so nothing falls between the two or is read
// twice.
bool readInProcess(const ReadPlan& plan, JournalReader& reader, bool live)
{
    auto predicate = plan.predicate;
    auto batcher = plan.batcher;
    const UserIdRange users = readUserIdRange();
    auto toEntry = [&](const JournalRecord& record) -> std::optional<LogEntry> {
        if (!predicate->acceptsOrigin(record, users))
            return std::nullopt;
        auto entry = logEntryFromJournal(record);
        if (!entry || !predicate->accepts(*entry))
            return std::nullopt;
        return entry;
    };
    // While the entries there are stream in, a second thread makes them entries and
    // hands them to the batcher in small runs (its lock taken once a run); once a live
    // read waits for new ones, each goes from the reading thread at once.
    constexpr size_t Run = 256;
    std::vector<LogEntry> run;
    auto handOn = [&] {
        if (!run.empty())
            batcher->addAll(std::exchange(run, {}));
    };
    RecordPipe pipe([&](JournalRecord& record) {
        auto entry = toEntry(record);
        if (!entry)
            return;
        if (run.empty())
            run.reserve(Run);
        run.push_back(std::move(*entry));
        if (run.size() >= Run)
            handOn();
    });
    bool seeded = false;
    auto sink = [&](JournalRecord& record) {
        if (!seeded) {
            pipe.push(record);
            return;
        }
        if (auto entry = toEntry(record))
            batcher->add(std::move(*entry));
    };
    // Every record read so far is an entry in the batcher.
    auto settle = [&] {
        pipe.drain();
        handOn();
    };
    if (!live) {
        const auto result = reader.read(predicate->showQuery(plan.rangeStart, plan.end, plan.journal), sink);
        if (!result.served)
            return false;
        settle();
        postToMain([plan, result] {
            plan.batcher->flush();
            plan.session->finishShow(result.status, result.errorText, plan.generation, false);
            if (result.partial)
                plan.session->noteUnreadable(plan.generation);
        });
        return true;
    }
    auto query = predicate->streamQuery(plan.rangeStart, plan.journal);
    const auto result = reader.read(query, sink, [&](bool partial) {
        settle();
        seeded = true;
        postToMain([plan, partial] {
            plan.batcher->flush();
            plan.session->finishShow(0, {}, plan.generation, true);
            if (partial)
                plan.session->noteUnreadable(plan.generation);
        });
    });
    if (!result.served)
        return false;
    if (reader.isCancelled())
        return true;
    settle();
    postToMain([plan, result, seeded] {
        plan.batcher->flush();
        if (seeded)
            plan.session->streamEnded(result.status, result.errorText, plan.generation);
        else
            plan.session->finishShow(result.status, result.errorText, plan.generation, true);
    });
    return true;
}

} // namespace

void LogSession::readSystemLog()
{
    const uint64_t g = m_generation;
    const LogTime now = logNow();
    switch (m_range) {
    case LogRange::Live:
    case LogRange::Minutes5: m_rangeStart = now - 300 * MicrosPerSecond; break;
    case LogRange::Minutes15: m_rangeStart = now - 900 * MicrosPerSecond; break;
    case LogRange::Hour: m_rangeStart = now - 3600 * MicrosPerSecond; break;
    case LogRange::Today: m_rangeStart = startOfLocalDay(now); break;
    }
    const bool live = m_range == LogRange::Live && !m_customRange;
    m_rangeEnd = live ? std::nullopt : std::optional<LogTime> { now };
    if (m_customRange) {
        m_rangeStart = m_customRange->first;
        m_rangeEnd = m_customRange->second;
    }
    m_bucketWidth = live ? 5.0 : logBucketWidth(std::max(toSeconds(*m_rangeEnd - m_rangeStart), 1.0));
    rebuildHistogram(now);
    assign(m_phase, LogPhase::loading(), LogSessionField::Phase);

    m_batcher = makeBatcher(g);
    ReadPlan plan;
    plan.session = shared_from_this();
    plan.batcher = m_batcher;
    plan.predicate = std::make_shared<const LogPredicate>(m_target, m_loadedLevels);
    plan.showCommand = std::make_shared<LogCommand>();
    m_commands = { plan.showCommand };
    if (live) {
        plan.streamCommand = std::make_shared<LogCommand>();
        m_commands.push_back(plan.streamCommand);
    }
    plan.program = m_environment.journalctl;
    plan.journal = m_environment.journal;
    plan.rangeStart = m_rangeStart;
    plan.end = m_rangeEnd.value_or(now);
    plan.generation = g;

    if (!m_environment.journalInProcess) {
        if (live)
            startLiveWithTool(plan);
        else
            runInBackground([plan] { readHistoryWithTool(plan); });
        return;
    }
    // The tool stays ready beside the reader: both are cancelled together, so a read
    // that falls back to the tool is stopped as surely as one that does not.
    auto reader = std::make_shared<JournalReader>();
    m_readers = { reader };
    runInBackground([plan, reader, live] {
        if (readInProcess(plan, *reader, live))
            return;
        if (live)
            startLiveWithTool(plan);
        else
            readHistoryWithTool(plan);
    });
}

std::shared_ptr<LogBatcher> LogSession::makeBatcher(uint64_t generation)
{
    std::weak_ptr<LogSession> weak = weak_from_this();
    return LogBatcher::make(
        [weak, generation](std::vector<LogEntry> batch) {
            if (auto self = weak.lock())
                self->ingest(std::move(batch), generation, LogBatcher::deliveringFlood());
        },
        m_environment.schedule);
}

void LogSession::noteDropped(int64_t total, int64_t problems, uint64_t generation)
{
    if (generation != m_generation || total <= 0)
        return;
    assign(m_droppedCount, m_droppedCount + total, LogSessionField::DroppedCount);
    assign(m_droppedProblemCount, m_droppedProblemCount + problems, LogSessionField::DroppedProblemCount);
}

void LogSession::finishShow(int status, const std::string& errorText, uint64_t generation, bool isLive)
{
    if (generation != m_generation)
        return;
    assign(m_progress, std::optional<double> {}, LogSessionField::Progress);
    trim(true);
    rebuildRows();
    const LogTime now = logNow();
    assign(m_loadedAt, std::optional<LogTime> { now }, LogSessionField::LoadedAt);
    rebuildHistogram(now);
    const bool nothingRead = m_entries.empty() && m_counts.total() == 0;
    if (status != 0 && nothingRead) {
        assign(m_phase, LogPhase::failed(logToolErrorText(errorText, status)), LogSessionField::Phase);
        if (isLive)
            cancelCommands();
        return;
    }
    if (status != 0) {
        // The read broke off after some entries: keep them, but never present them
        // as the whole range. The read is marked as stopped at its last entry and
        // says why.
        std::optional<LogTime> last;
        for (auto it = m_entries.rbegin(); it != m_entries.rend() && !last; ++it)
            last = it->date;
        if (!isLive)
            assign(m_stoppedAt, std::optional<LogTime> { last.value_or(m_rangeStart) }, LogSessionField::StoppedAt);
        assign(m_streamProblem, std::optional<std::string> { "The read stopped early. " + logToolErrorText(errorText, status) },
            LogSessionField::StreamProblem);
        if (isLive) {
            assign(m_phase, LogPhase::live(), LogSessionField::Phase);
            return;
        }
        assign(m_phase, LogPhase::done(), LogSessionField::Phase);
        return;
    }
    if (isLive)
        assign(m_phase, m_streamProblem ? LogPhase::done() : LogPhase::live(), LogSessionField::Phase);
    else
        assign(m_phase, LogPhase::done(), LogSessionField::Phase);
    // journalctl hides other users' and the system's entries from a user outside the
    // journal's groups, says so on standard error, and still exits with success.
    if (mentionsMissingPermission(errorText))
        noteUnreadable(generation);
}

void LogSession::noteUnreadable(uint64_t generation)
{
    if (generation != m_generation || m_phase.kind == LogPhase::Kind::Failed || m_streamProblem)
        return;
    assign(m_streamProblem, std::optional<std::string> { logPermissionNote() }, LogSessionField::StreamProblem);
}

void LogSession::streamEnded(int status, const std::string& errorText, uint64_t generation)
{
    if (generation != m_generation)
        return;
    const std::string text = logToolErrorText(errorText, status);
    if (m_entries.empty() && m_counts.total() == 0 && m_phase.kind != LogPhase::Kind::Loading) {
        assign(m_phase, LogPhase::failed(text), LogSessionField::Phase);
        return;
    }
    assign(m_streamProblem, std::optional<std::string> { text }, LogSessionField::StreamProblem);
    if (m_phase.kind == LogPhase::Kind::Live)
        assign(m_phase, LogPhase::done(), LogSessionField::Phase);
}

} // namespace tarnel
