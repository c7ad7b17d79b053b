#include "logs/LogSession.h"

#include "base/Clock.h"
#include "base/MainThread.h"
#include "logs/LivePipe.h"
#include "logs/LogParsing.h"
#include "logs/LogPredicate.h"
#include "logs/LogQueues.h"
#include "logs/LogToolError.h"

#include <cmath>

namespace tarnel {
namespace {

constexpr uint64_t RestartAfterNanos = 60'000'000'000ULL;

// Parses each line of the tool and passes what the target's predicate accepts.
template <typename Sink>
LogCommand::LineSink parsingSink(std::shared_ptr<LogParser> parser, std::shared_ptr<const LogPredicate> predicate,
    Sink sink)
{
    return [parser, predicate, sink](std::string_view line) {
        auto entry = parser->parse(line);
        if (entry && predicate->accepts(*entry))
            sink(std::move(*entry));
    };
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
    auto batcher = m_batcher;
    auto showCommand = std::make_shared<LogCommand>();
    m_commands = { showCommand };

    auto predicate = std::make_shared<const LogPredicate>(m_target, m_loadedLevels);
    const std::string program = m_environment.journalctl;
    const JournalSource journal = m_environment.journal;
    const auto showArgs = predicate->showQuery(m_rangeStart, m_rangeEnd.value_or(now), journal).arguments();
    auto self = shared_from_this();

    if (!live) {
        runInBackground([self, showCommand, batcher, predicate, program, showArgs, g] {
            auto sink = parsingSink(std::make_shared<LogParser>(), predicate,
                [batcher](LogEntry entry) { batcher->add(std::move(entry)); });
            auto result = showCommand->run(program, showArgs, LogCommand::Priority::UserInitiated, sink);
            postToMain([self, batcher, result, g] {
                batcher->flush();
                self->finishShow(result.status, result.errorText, g, false);
            });
        });
        return;
    }

    auto streamCommand = std::make_shared<LogCommand>();
    m_commands.push_back(streamCommand);
    auto pipe = std::make_shared<LivePipe>(now, batcher);
    runInBackground([self, streamCommand, pipe, predicate, program, journal, now, g] {
        // The journal's follow mode does not time out as the Part's tool does, but a
        // stream that ends cleanly after a long run is still started again, from the
        // newest entry it passed on, so a live read carries on without a gap.
        LogTime since = now;
        LogCommand::Result result;
        for (;;) {
            const uint64_t started = monotonicNanos();
            std::optional<LogTime> newest;
            const LogTime floor = since;
            auto sink = parsingSink(std::make_shared<LogParser>(), predicate, [pipe, &newest, floor](LogEntry entry) {
                if (entry.date && *entry.date < floor)
                    return;
                if (entry.date)
                    newest = std::max(newest.value_or(*entry.date), *entry.date);
                pipe->add(std::move(entry));
            });
            const auto args = predicate->streamQuery(since, journal).arguments();
            result = streamCommand->run(program, args, LogCommand::Priority::Utility, sink);
            const bool longRun = monotonicNanos() - started > RestartAfterNanos;
            if (result.status == 0 && !streamCommand->isCancelled() && longRun) {
                if (newest)
                    since = *newest + 1;
                continue;
            }
            break;
        }
        if (streamCommand->isCancelled())
            return;
        postToMain([self, result, g] { self->streamEnded(result.status, result.errorText, g); });
    });
    runInBackground([self, showCommand, pipe, batcher, predicate, program, showArgs, g] {
        auto sink = parsingSink(std::make_shared<LogParser>(), predicate,
            [batcher](LogEntry entry) { batcher->add(std::move(entry)); });
        auto result = showCommand->run(program, showArgs, LogCommand::Priority::UserInitiated, sink);
        pipe->finishSeed();
        postToMain([self, pipe, batcher, result, g] {
            batcher->flush();
            const auto dropped = pipe->dropped();
            self->noteDropped(dropped.total, dropped.problems, g);
            self->finishShow(result.status, result.errorText, g, true);
        });
    });
}

std::shared_ptr<LogBatcher> LogSession::makeBatcher(uint64_t generation)
{
    std::weak_ptr<LogSession> weak = weak_from_this();
    return LogBatcher::make(
        [weak, generation](std::vector<LogEntry> batch) {
            if (auto self = weak.lock())
                self->ingest(std::move(batch), generation);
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
