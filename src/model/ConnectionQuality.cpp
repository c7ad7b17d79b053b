/*
 * Judges network figures and words them for display, in functions that keep no state. Latency,
 * jitter, loss and signal each have a table of limits that turns a number into a ConnectionGrade,
 * while separate functions give the text or the gauge fraction. Two functions hold a ping figure
 * back: usableJitter until enough echoes were answered, and knownLoss when the target ignores
 * pings. Comparisons with NaN are false, so it is tested for by name where it would otherwise slip
 * through a calculation.
 */
#include "model/ConnectionQuality.h"

#include "model/Format.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnel {

namespace {

const std::string Dash = "\u2014";

} // namespace

std::string_view connectionGradeWord(ConnectionGrade grade)
{
    switch (grade) {
    case ConnectionGrade::excellent: return "Excellent";
    case ConnectionGrade::good: return "Good";
    case ConnectionGrade::fair: return "Fair";
    case ConnectionGrade::poor: return "Poor";
    }
    // Only a value outside the enumeration gets here; all four grades return above.
    return "Poor";
}

ConnectionGrade latencyGrade(double milliseconds)
{
    if (milliseconds <= 30)
        return ConnectionGrade::excellent;
    if (milliseconds <= 60)
        return ConnectionGrade::good;
    if (milliseconds <= 120)
        return ConnectionGrade::fair;
    return ConnectionGrade::poor;
}

double signalQuality(const WiFiStats& wifi)
{
    const int64_t floor = wifi.noise < 0 ? wifi.noise : -95;
    const int64_t margin = wifi.rssi - floor;
    // With an rssi of -60 and a noise of -90 the margin is 30, and (30 - 10) / 30 is about 0.67: a
    // good signal with three bars.
    return (double(margin) - 10) / 30;
}

ConnectionGrade signalGrade(double quality)
{
    if (quality >= 0.75)
        return ConnectionGrade::excellent;
    if (quality >= 0.5)
        return ConnectionGrade::good;
    if (quality >= 0.25)
        return ConnectionGrade::fair;
    return ConnectionGrade::poor;
}

int litSignalBars(double quality)
{
    // The three upper steps match signalGrade, so bars and word agree; the lowest splits poor into
    // one bar and none.
    if (quality >= 0.75)
        return 4;
    if (quality >= 0.5)
        return 3;
    if (quality >= 0.25)
        return 2;
    if (quality > 0)
        return 1;
    return 0;
}

ConnectionGrade jitterGrade(double milliseconds)
{
    if (milliseconds <= 10)
        return ConnectionGrade::excellent;
    if (milliseconds <= 30)
        return ConnectionGrade::good;
    if (milliseconds <= 50)
        return ConnectionGrade::fair;
    return ConnectionGrade::poor;
}

std::string jitterNote(std::optional<double> milliseconds)
{
    if (!milliseconds)
        return "Measuring\u2026";
    switch (jitterGrade(*milliseconds)) {
    case ConnectionGrade::excellent:
    case ConnectionGrade::good: return "Steady";
    case ConnectionGrade::fair: return "Some variation";
    case ConnectionGrade::poor: return "Uneven, calls may stutter";
    }
    return "Uneven, calls may stutter";
}

std::optional<double> usableJitter(const std::optional<PingStats>& stats)
{
    if (!stats)
        return std::nullopt;
    // The history holds an empty entry for an echo without an answer, so its length can't stand in
    // for this count.
    const auto answered = std::count_if(
        stats->history.begin(), stats->history.end(), [](const std::optional<double>& entry) { return entry.has_value(); });
    if (answered <= 9)
        return std::nullopt;
    return stats->jitter;
}

bool answersNoPings(const PingStats& stats, const NetworkStats& network)
{
    // Some traffic flows whenever the link works (a page, a sync, the name server); a link that
    // is down moves next to nothing.
    constexpr double FlowingBytesPerSecond = 2048;
    // The test of sent keeps a target that was not pinged yet from counting as silent; 0.999
    // leaves room for rounding in the loss.
    const bool noneAnswered = stats.sent > 0 && stats.loss >= 0.999 && !stats.latency;
    // With 1500 bytes in and 600 out the sum of 2100 passes, so the silence is put down to the
    // target; at 300 in all the loss stands.
    return noneAnswered && network.inRate + network.outRate >= FlowingBytesPerSecond;
}

bool routeIsWireless(const NetworkStats& network) { return network.interfaceName == "Wi-Fi"; }

std::optional<double> knownLoss(const std::optional<PingStats>& stats, const NetworkStats& network)
{
    if (!stats || answersNoPings(*stats, network))
        return std::nullopt;
    return stats->loss;
}

ConnectionGrade lossGrade(double fraction)
{
    if (fraction <= 0)
        return ConnectionGrade::excellent;
    if (fraction < 0.02)
        return ConnectionGrade::fair;
    return ConnectionGrade::poor;
}

double lossGaugeFraction(double fraction)
{
    // std::max keeps its first argument when the comparison is false, so NaN would pass through
    // it.
    if (std::isnan(fraction))
        return 0.004 * 5;
    // A loss of 0.05 fills a quarter of the gauge and 0.2 all of it; 0.5 gives 2.5, as nothing
    // caps the result here.
    return std::max(fraction, 0.004) * 5;
}

double jitterGaugeFraction(double milliseconds)
{
    // std::min would hand NaN on in the same way.
    if (std::isnan(milliseconds))
        return 0;
    return std::min(milliseconds / 80, 1.0);
}

std::string latencyText(std::optional<double> milliseconds)
{
    if (!milliseconds || !std::isfinite(*milliseconds))
        return Dash;
    if (*milliseconds < 10)
        return fixedText(*milliseconds, 1) + " ms";
    return fixedText(*milliseconds, 0) + " ms";
}

std::string lossText(double fraction)
{
    if (!std::isfinite(fraction))
        return Dash;
    if (fraction <= 0)
        return "0%";
    if (fraction < 0.1)
        return fixedText(fraction * 100, 1) + "%";
    return fixedText(fraction * 100, 0) + "%";
}

std::string linkRateText(double megabitsPerSecond)
{
    if (!std::isfinite(megabitsPerSecond))
        return Dash;
    if (megabitsPerSecond < 1000)
        return fixedText(megabitsPerSecond, 0) + " Mb/s";
    return fixedText(megabitsPerSecond / 1000, 1) + " Gb/s";
}

std::string wifiDetailText(const WiFiStats& wifi, bool withChannel)
{
    std::vector<std::string> parts;
    if (wifi.standard)
        parts.push_back(*wifi.standard);
    if (wifi.band)
        parts.push_back(*wifi.band);
    if (withChannel && wifi.channel)
        parts.push_back("channel " + std::to_string(*wifi.channel));
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += " \u00B7 ";
        text += part;
    }
    return text;
}

} // namespace tarnel
