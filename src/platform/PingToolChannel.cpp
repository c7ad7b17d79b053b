#include "platform/EchoChannel.h"

#include "base/Clock.h"
#include "platform/ToolRunner.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Where the system forbids ICMP datagram sockets (Debian's default
// ping_group_range), the system's `ping`, which holds cap_net_raw, sends each
// echo. Each echo is one short run on a thread of its own, so a slow answer
// never holds up the monitor; an eventfd tells the monitor that answers wait.
class PingToolChannel final : public EchoChannel {
public:
    PingToolChannel(std::string host, std::string tool, int eventFd)
        : m_host(std::move(host))
        , m_tool(std::move(tool))
        , m_eventFd(eventFd)
    {
    }

    ~PingToolChannel() override
    {
        for (auto& run : m_runs)
            run.thread.join();
        ::close(m_eventFd);
    }

    Method method() const override { return Method::PingTool; }
    int pollFd() const override { return m_eventFd; }

    bool send(uint16_t, uint16_t sequence) override
    {
        reapFinished();
        uint64_t sentAt = monotonicNanos();
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_runs.push_back({ std::thread([this, sequence, sentAt, done] {
            // -W 2: an echo unanswered after 2 s is lost anyway.
            auto out = runTool(m_tool, { "-n", "-c", "1", "-W", "2", m_host }, 4.0, false);
            std::optional<double> rtt;
            if (out)
                for (const auto& [seq, ms] : parsePingOutput(*out))
                    rtt = ms;
            std::lock_guard guard(m_mutex);
            if (rtt && *rtt >= 0 && *rtt < 1e6)
                m_answers.push_back({ sequence, sentAt + uint64_t(*rtt * 1'000'000.0) });
            uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(m_eventFd, &one, sizeof one);
            done->store(true);
        }), done });
        return true;
    }

    std::vector<Answer> drain() override
    {
        uint64_t count = 0;
        [[maybe_unused]] auto got = ::read(m_eventFd, &count, sizeof count);
        std::lock_guard guard(m_mutex);
        std::vector<Answer> answers;
        answers.swap(m_answers);
        return answers;
    }

private:
    // Joins the runs that have ended; the ones in flight (a few at most) stay.
    void reapFinished()
    {
        std::erase_if(m_runs, [](Run& run) {
            if (!run.done->load())
                return false;
            run.thread.join();
            return true;
        });
    }

    std::string m_host;
    std::string m_tool;
    int m_eventFd;
    std::mutex m_mutex;
    std::vector<Answer> m_answers;
    struct Run {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Run> m_runs;
};

} // namespace

std::vector<std::pair<uint16_t, double>> parsePingOutput(const std::string& text)
{
    std::vector<std::pair<uint16_t, double>> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t seq = line.find("icmp_seq=");
        size_t time = line.find("time=");
        if (seq == std::string::npos || time == std::string::npos)
            continue;
        unsigned sequence = 0;
        const char* seqText = line.c_str() + seq + 9;
        auto [seqEnd, seqError] = std::from_chars(seqText, line.c_str() + line.size(), sequence);
        double ms = 0;
        const char* timeText = line.c_str() + time + 5;
        auto [timeEnd, timeError] = std::from_chars(timeText, line.c_str() + line.size(), ms);
        if (seqError != std::errc() || timeError != std::errc() || sequence > 0xFFFF || !(ms >= 0))
            continue;
        out.emplace_back(uint16_t(sequence), ms);
    }
    return out;
}

std::unique_ptr<EchoChannel> openPingToolChannel(const std::string& host, const std::string& pingTool)
{
    int eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd < 0)
        return nullptr;
    return std::make_unique<PingToolChannel>(host, pingTool, eventFd);
}

} // namespace tarnel
