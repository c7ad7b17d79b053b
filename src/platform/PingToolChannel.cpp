#include "platform/EchoChannel.h"

#include "base/Clock.h"
#include "platform/ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <string_view>

#include <unistd.h>

namespace tarnel {
namespace {

// The tool sends an echo a second by its own clock, which runs a little slow or
// fast against the sends' (iputils' runs about 1 % slow): when its echoes are
// half a second or more away from the sends they answer, one send is skipped, or
// one echo, and they are in step again without a new run.
constexpr int64_t PingToolHalfTickNanos = 500'000'000;
constexpr int PingToolAnswersToStep = 3;
// A run shorter than this that ends counts as a failed start: the next waits longer.
constexpr uint64_t PingToolSteadyRunNanos = 30'000'000'000;
constexpr uint64_t PingToolFirstBackoffNanos = 1'000'000'000;
constexpr uint64_t PingToolLongestBackoffNanos = 64'000'000'000;
constexpr size_t PingToolSendsKept = 8;
constexpr size_t PingToolEarlyKept = 4;
// Replies in a row that answer none of the sends kept: the tool's echoes are more
// than a few ticks away from the sends (its pace slipped on a loaded machine, or
// the monitor stalled), too far for a skipped send to bring them back. The run is
// ended and a new one started, which answers the sends from its first echo.
constexpr int PingToolStrayReplies = 5;
// A line longer than any the tool writes is dropped unread.
constexpr size_t PingToolLineLimit = 4096;
constexpr int PingToolReadCalls = 16;

bool pingSequenceAfter(uint16_t a, uint16_t b)
{
    return int16_t(uint16_t(a - b)) > 0;
}

// Where the system forbids ICMP datagram sockets (Debian's default
// ping_group_range), the system's `ping`, which holds cap_net_raw, sends the
// echoes. One run of it lasts the whole measuring period and sends one echo a
// second; its lines are read as they come through a pipe the monitor waits on,
// so measuring costs no process and no thread per echo. The run starts at the
// first send, so its n-th echo answers the n-th send (less those skipped to stay
// in step); its own round trip is what the monitor records.
class PingToolChannel final : public EchoChannel {
public:
    PingToolChannel(std::string host, std::string tool)
        : m_host(std::move(host))
        , m_path(std::move(tool))
    {
    }

    ~PingToolChannel() override { endTool(m_tool); }

    Method method() const override { return Method::PingTool; }
    // No descriptor between runs; poll ignores a negative one.
    int pollFd() const override { return m_tool.output; }

    SendResult send(uint16_t, uint16_t sequence) override
    {
        const uint64_t now = monotonicNanos();
        if (m_tool.pid <= 0 && !launch(now))
            return SendResult::failed;
        // A step is made once a few answers in a row agree, so that one late
        // tick or one reply read late on a busy machine moves nothing.
        if (m_behind >= PingToolAnswersToStep) {
            m_behind = 0;
            return SendResult::skipped; // the tool's next echo answers the next send
        }
        if (m_ahead >= PingToolAnswersToStep) {
            m_ahead = 0;
            ++m_echoes; // the tool's next echo leaves a tick early: it answers no send
        }
        ++m_echoes;
        const uint16_t toolSequence = uint16_t(m_echoes);
        m_sent.push_back({ toolSequence, sequence, now });
        if (m_sent.size() > PingToolSendsKept)
            m_sent.pop_front();
        // The tool's echo may have gone out, and come back, just before this send.
        for (const auto& early : m_early)
            if (early.toolSequence == toolSequence)
                match(m_sent.back(), early.roundTrip, early.readAt, m_ready);
        std::erase_if(m_early, [&](const Early& early) { return !pingSequenceAfter(early.toolSequence, toolSequence); });
        std::erase_if(m_sent, [&](const Sent& sent) { return sent.answered; });
        return SendResult::sent;
    }

    std::vector<Answer> drain() override
    {
        std::vector<Answer> answers;
        answers.swap(m_ready);
        if (m_tool.output < 0)
            return answers;
        bool ended = false;
        char buffer[4096];
        for (int call = 0; call < PingToolReadCalls; ++call) {
            const ssize_t got = ::read(m_tool.output, buffer, sizeof buffer);
            if (got > 0) {
                m_partial.append(buffer, size_t(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            ended = got == 0 || errno != EAGAIN;
            break;
        }
        const uint64_t readAt = monotonicNanos();
        size_t start = 0;
        for (size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n', start)) {
            takeLine(std::string_view(m_partial).substr(start, end - start), readAt, answers);
            start = end + 1;
        }
        m_partial.erase(0, start);
        if (m_partial.size() > PingToolLineLimit)
            m_partial.clear();
        if (ended || m_strays >= PingToolStrayReplies) {
            // It ended by itself, or is out of step: it starts again at a later
            // send, sooner after a long run.
            const bool steady = readAt - m_startedAt >= PingToolSteadyRunNanos;
            m_backoff = steady ? 0 : std::min(std::max(m_backoff * 2, PingToolFirstBackoffNanos), PingToolLongestBackoffNanos);
            m_restartAt = readAt + m_backoff;
            endRun();
        }
        return answers;
    }

private:
    struct Sent {
        uint16_t toolSequence = 0;
        uint16_t sequence = 0;
        uint64_t sentAt = 0;
        bool answered = false;
    };
    struct Early {
        uint16_t toolSequence = 0;
        uint64_t roundTrip = 0;
        uint64_t readAt = 0;
    };

    bool launch(uint64_t now)
    {
        if (now < m_restartAt)
            return false;
        // -W 2: an echo unanswered after 2 s is lost anyway. -O: a line every
        // second, answered or not. The system's ping holds a file capability, so
        // exec clears the tie that kills our other tools with us; a write to the
        // pipe a dead monitor left behind is what ends it instead (SIGPIPE),
        // within a second or two, however long its echoes go unanswered.
        auto tool = startTool(m_path, { "-n", "-O", "-i", "1", "-W", "2", m_host });
        if (!tool) {
            m_backoff = std::min(std::max(m_backoff * 2, PingToolFirstBackoffNanos), PingToolLongestBackoffNanos);
            m_restartAt = now + m_backoff;
            return false;
        }
        m_tool = *tool;
        m_startedAt = now;
        return true;
    }

    void endRun()
    {
        endTool(m_tool);
        m_echoes = 0;
        m_behind = 0;
        m_ahead = 0;
        m_strays = 0;
        m_sent.clear();
        m_early.clear();
        m_partial.clear();
    }

    void takeLine(std::string_view line, uint64_t readAt, std::vector<Answer>& answers)
    {
        auto reply = parsePingLine(line);
        if (!reply || reply->second >= 1e6)
            return;
        const uint16_t toolSequence = reply->first;
        const auto roundTrip = uint64_t(reply->second * 1'000'000.0);
        for (auto& sent : m_sent) {
            if (sent.toolSequence == toolSequence && !sent.answered) {
                match(sent, roundTrip, readAt, answers);
                return;
            }
        }
        // Answered before its send was made: held until then. Duplicates and
        // replies to forgotten echoes are dropped.
        ++m_strays;
        if (pingSequenceAfter(toolSequence, uint16_t(m_echoes))) {
            m_early.push_back({ toolSequence, roundTrip, readAt });
            if (m_early.size() > PingToolEarlyKept)
                m_early.pop_front();
        }
    }

    void match(Sent& sent, uint64_t roundTrip, uint64_t readAt, std::vector<Answer>& answers)
    {
        sent.answered = true;
        m_strays = 0;
        answers.push_back({ sent.sequence, sent.sentAt + roundTrip, roundTrip });
        // When the echo left, against when its send was made.
        const int64_t offset = int64_t(readAt - roundTrip) - int64_t(sent.sentAt);
        m_behind = offset > PingToolHalfTickNanos ? m_behind + 1 : 0;
        m_ahead = offset < -PingToolHalfTickNanos ? m_ahead + 1 : 0;
    }

    std::string m_host;
    std::string m_path;
    RunningTool m_tool;
    uint64_t m_startedAt = 0;
    uint64_t m_restartAt = 0;
    uint64_t m_backoff = 0;
    uint64_t m_echoes = 0; // the tool's echoes answering sends so far in this run
    // Answers in a row whose echo left more than half a tick after, or before, its send.
    int m_behind = 0;
    int m_ahead = 0;
    int m_strays = 0; // replies in a row that answered no send
    std::deque<Sent> m_sent;
    std::deque<Early> m_early;
    std::vector<Answer> m_ready;
    std::string m_partial;
};

} // namespace

std::optional<std::pair<uint16_t, double>> parsePingLine(std::string_view line)
{
    const size_t seq = line.find("icmp_seq=");
    const size_t time = line.find("time=");
    if (seq == std::string_view::npos || time == std::string_view::npos)
        return std::nullopt;
    unsigned sequence = 0;
    const char* end = line.data() + line.size();
    auto [seqEnd, seqError] = std::from_chars(line.data() + seq + 9, end, sequence);
    // A locale with a decimal comma writes "time=0,045".
    std::string timeText(line.substr(time + 5, 32));
    std::replace(timeText.begin(), timeText.end(), ',', '.');
    double ms = 0;
    auto [timeEnd, timeError] = std::from_chars(timeText.data(), timeText.data() + timeText.size(), ms);
    if (seqError != std::errc() || timeError != std::errc() || sequence > 0xFFFF || !(ms >= 0))
        return std::nullopt;
    return std::pair<uint16_t, double>(uint16_t(sequence), ms);
}

std::vector<std::pair<uint16_t, double>> parsePingOutput(const std::string& text)
{
    std::vector<std::pair<uint16_t, double>> out;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (auto reply = parsePingLine(rest.substr(0, end)))
            out.push_back(*reply);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

std::unique_ptr<EchoChannel> openPingToolChannel(const std::string& host, const std::string& pingTool)
{
    return std::make_unique<PingToolChannel>(host, pingTool);
}

} // namespace tarnel
