#pragma once

#include <functional>

namespace tarnel {

// Runs `work` on the main thread after `seconds` (a timer thread hands it over
// through postToMain when it is due).
void postToMainAfter(double seconds, std::function<void()> work);

// Runs `work` on a thread of its own; the log reader's background tasks block on
// child processes and files, so each gets a thread rather than a slot in a pool.
void runInBackground(std::function<void()> work);

// How a batcher schedules its flush; tests pass their own clock.
using DelayedMainPoster = std::function<void(double seconds, std::function<void()> work)>;

} // namespace tarnel
