#pragma once

#include "model/NetworkStats.h"
#include "model/PingStats.h"
#include "model/WiFiStats.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// How good one connection figure is, best first. A figure that is not a number fails every
// comparison of a grading table and so takes its last row.
enum class ConnectionGrade { excellent, good, fair, poor };

// "Excellent", "Good", "Fair", "Poor".
std::string_view connectionGradeWord(ConnectionGrade grade);

// Round-trip time to a target: up to 30 ms excellent, 60 good, 120 fair, above that poor.
ConnectionGrade latencyGrade(double milliseconds);
// The Wi-Fi signal over the noise floor (the reported noise when below 0, else −95 dBm): a
// margin of 10 dB is 0 and one of 40 dB is 1. Not limited to 0…1.
double signalQuality(const WiFiStats& wifi);
// 0.75 and more excellent, 0.5 good, 0.25 fair, below poor.
ConnectionGrade signalGrade(double quality);
// How many of the four signal bars light: 4 from 0.75, 3 from 0.5, 2 from 0.25, 1 above 0, else 0.
int litSignalBars(double quality);
// Up to 10 ms excellent, 30 good, 50 fair, above poor.
ConnectionGrade jitterGrade(double milliseconds);
// "Measuring…" without a figure, "Steady" up to 30 ms, "Some variation", "Uneven, calls may stutter".
std::string jitterNote(std::optional<double> milliseconds);
// The jitter of a target once more than 9 of its recent echoes were answered; none before.
std::optional<double> usableJitter(const std::optional<PingStats>& stats);
// A target that answered none of its recent echoes while the computer moves traffic does not
// answer pings at all (filtered networks, many virtual machines and offices): its loss is unknown,
// not 100 %.
bool answersNoPings(const PingStats& stats, const NetworkStats& network);
// Whether the default route leaves through a Wi-Fi link (the interface reader names only such a
// link "Wi-Fi"); only then can loss before the router be the Wi-Fi's.
bool routeIsWireless(const NetworkStats& network);
// The loss figure to trust: none without a target or when it answers no pings.
std::optional<double> knownLoss(const std::optional<PingStats>& stats, const NetworkStats& network);
// No loss excellent, under 2 % fair, from 2 % poor; never good.
ConnectionGrade lossGrade(double fraction);
// The loss gauges run to 20 % and show a sliver without loss.
double lossGaugeFraction(double fraction);
// The jitter gauges run to 80 ms.
double jitterGaugeFraction(double milliseconds);
// "—" when absent or not a number, "%.1f ms" below 10, else "%.0f ms".
std::string latencyText(std::optional<double> milliseconds);
// "0%" without loss, one decimal below 10 %, none above; "—" when not a number.
std::string lossText(double fraction);
// "867 Mb/s", "1.2 Gb/s"; "—" when not a number.
std::string linkRateText(double megabitsPerSecond);
// The standard, the band and (with `withChannel`) "channel N" that are known, joined by " · ".
std::string wifiDetailText(const WiFiStats& wifi, bool withChannel);

} // namespace tarnel
