#pragma once

#include "app/AudioApp.h"

namespace tarnel {

struct AppUsage;
struct ProcessUsage;

// The row a stream of this process belongs to: the app, when the process runs the app's own
// program; else the program that plays (paplay started from a shell in a terminal is "paplay",
// not the shell or the terminal the process list files it under).
AudioApp audioAppOf(const AppUsage& app, const ProcessUsage& process);

} // namespace tarnel
