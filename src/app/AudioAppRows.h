#pragma once

#include "app/AudioApp.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

struct AppUsage;
struct ProcessUsage;

// The row a stream of this process belongs to: the app, when the process runs the app's own
// program; else the program that plays (paplay started from a shell in a terminal is "paplay",
// not the shell or the terminal the process list files it under).
AudioApp audioAppOf(const AppUsage& app, const ProcessUsage& process);

// The id prefix of a row audioAppOf files under the program that plays rather than an app.
inline constexpr std::string_view ToolAudioPrefix = "tool:";

// The row of a stream no app's own program plays, as the stream names itself: its application
// name (`streamName`, else its program's), else the name the process list gives its process,
// else its process id. Streams that give the same name share a row.
AudioApp streamAudioApp(const std::string& streamName, const std::string& processName, int32_t pid);

} // namespace tarnel
