/*
 * Keeps one address's echoes in the order they were added and turns the finished ones into
 * latency, jitter and loss. A probe enters through addProbe and is finished by a failed send, a
 * reply or expire. Only the unbroken run of finished probes at the front counts, so one pending
 * echo holds back later answers until it is finished or removed. Nothing here locks, so callers
 * must not overlap.
 */
#include "readers/PingTarget.h"

#include <algorithm>
#include <cmath>

namespace tarnel {
namespace {

// Must not fall below LossWindow, or loss would cover fewer echoes than that window.
constexpr size_t FinishedKept = 60;
constexpr size_t LatencyWindow = 10;
constexpr size_t JitterWindow = 20;
constexpr size_t LossWindow = 50;
constexpr size_t LossMinimum = 5;

// Needs at least one value, as an empty vector would be indexed out of range; 1, 2, 4, 9 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

PingTarget::PingTarget(std::string host, uint32_t address, uint16_t identifier)
    : m_host(std::move(host))
    , m_address(address)
    , m_identifier(identifier)
{
}

void PingTarget::addProbe(uint16_t sequence, uint64_t sentAt, bool sendFailed)
{
    m_probes.push_back(Probe { sequence, sentAt, sendFailed, std::nullopt });
    trim();
}

bool PingTarget::recordReply(uint16_t sequence, uint64_t receivedAt)
{
    // Sequences wrap at 16 bits, so the search runs from the newest probe back.
    for (auto probe = m_probes.rbegin(); probe != m_probes.rend(); ++probe) {
        if (probe->sequence != sequence || probe->done)
            continue;
        // A receive time before the send time counts as 0, since the unsigned difference would
        // wrap.
        return recordRoundTrip(sequence, receivedAt > probe->sentAt ? receivedAt - probe->sentAt : 0);
    }
    return false;
}

bool PingTarget::recordRoundTrip(uint16_t sequence, uint64_t roundTrip)
{
    for (auto probe = m_probes.rbegin(); probe != m_probes.rend(); ++probe) {
        if (probe->sequence != sequence || probe->done)
            continue;
        probe->done = true;
        // A later reply still finishes the probe, but without a time, which stats counts as lost.
        if (roundTrip <= LossAfterNanos)
            probe->rtt = double(roundTrip) / 1'000'000.0;
        trim();
        return true;
    }
    return false;
}

bool PingTarget::expire(uint64_t now)
{
    bool lost = false;
    for (auto& probe : m_probes) {
        if (!probe.done && probe.sentAt <= now && now - probe.sentAt >= LossAfterNanos) {
            probe.done = true;
            lost = true;
        }
    }
    if (lost)
        trim();
    return lost;
}

void PingTarget::removePending()
{
    std::erase_if(m_probes, [](const Probe& probe) { return !probe.done; });
}

void PingTarget::trim()
{
    auto pending = std::find_if(m_probes.begin(), m_probes.end(), [](const Probe& p) { return !p.done; });
    size_t k = size_t(pending - m_probes.begin());
    // With 63 finished before the first pending probe, the oldest 3 go.
    if (k > FinishedKept)
        m_probes.erase(m_probes.begin(), m_probes.begin() + std::ptrdiff_t(k - FinishedKept));
}

PingStats PingTarget::stats() const
{
    PingStats stats;
    stats.host = m_host;
    auto pending = std::find_if(m_probes.begin(), m_probes.end(), [](const Probe& p) { return !p.done; });
    size_t finished = size_t(pending - m_probes.begin());
    // removePending does not trim, so the run can exceed the limit here.
    size_t first = finished > FinishedKept ? finished - FinishedKept : 0;
    std::vector<double> answered;
    for (size_t i = first; i < finished; ++i) {
        stats.history.push_back(m_probes[i].rtt);
        if (m_probes[i].rtt)
            answered.push_back(*m_probes[i].rtt);
    }
    if (!answered.empty()) {
        size_t from = answered.size() > LatencyWindow ? answered.size() - LatencyWindow : 0;
        stats.latency = median(std::vector<double>(answered.begin() + std::ptrdiff_t(from), answered.end()));
    }
    size_t jitterFrom = answered.size() > JitterWindow ? answered.size() - JitterWindow : 0;
    size_t jitterCount = answered.size() - jitterFrom;
    if (jitterCount >= 3) {
        double sum = 0;
        // Neighbours are answered echoes, skipping lost ones between: 10, 14, 11 ms gives (4 + 3)
        // / 2 = 3.5.
        for (size_t i = jitterFrom + 1; i < answered.size(); ++i)
            sum += std::fabs(answered[i] - answered[i - 1]);
        stats.jitter = sum / double(jitterCount - 1);
    }
    size_t lossFrom = stats.history.size() > LossWindow ? stats.history.size() - LossWindow : 0;
    size_t lossCount = stats.history.size() - lossFrom;
    if (lossCount >= LossMinimum) {
        // An entry without a time is a lost echo: 2 among 50 gives 0.04.
        size_t lost = size_t(std::count(stats.history.begin() + std::ptrdiff_t(lossFrom), stats.history.end(), std::nullopt));
        stats.loss = double(lost) / double(lossCount);
        stats.sent = int(lossCount);
    }
    return stats;
}

} // namespace tarnel
