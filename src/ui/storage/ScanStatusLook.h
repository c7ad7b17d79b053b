#pragma once

#include "storage/StorageModelTypes.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

class StorageModel;

// What the scan status reads of the storage model, as a value.
struct ScanStatusFacts {
    std::optional<DiskSection> scanning;
    bool finishing = false;
    bool waitingForSystem = false;
    std::string name;
    int64_t visited = 0;
    std::optional<double> fraction;
    std::optional<double> remaining;
    std::optional<std::string> message;

    static ScanStatusFacts of(const StorageModel& storage);
};

// What the scan status shows for those facts.
struct ScanStatusLook {
    enum class Card { none, scanning, cancelledRead };

    Card card = Card::none;
    bool spinner = false;       // no expected count yet
    QString title;              // "Scanning files · 80 checked"
    QString name;               // the running scan's current step
    QString percent;            // empty without an expected count
    QString timeLine;
    std::optional<double> bar;  // the fraction the bar is given; none: no bar
    bool stallWarning = false;
    std::optional<QString> message;

    static ScanStatusLook of(const ScanStatusFacts& facts);
};

// The share of a bar that is filled: at least 2 % once started, full at 1 or
// more and for a value that is not a number.
double scanBarShownFraction(double fraction);

inline constexpr const char* ScanStallText = "No new entries for at least five seconds. Linux may be reading a "
                                             "slow disk or a network mount that stopped answering. Wait, or cancel "
                                             "to return to your previous results.";
inline constexpr const char* CancelledReadTitle = "Waiting for Linux to release the cancelled read";
inline constexpr const char* CancelledReadText = "You can browse the previous results. Another scan will be "
                                                 "available when the current system read returns. Respond to any "
                                                 "pending password prompt for Tarnel. If the wait persists without a "
                                                 "prompt, quit and reopen Tarnel to reset the scan worker.";

} // namespace tarnel
