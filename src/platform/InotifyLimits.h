#pragma once

#include <cstddef>
#include <string>

namespace tarnel::platform {

// The kernel's per-user inotify watch limit (fs.inotify.max_user_watches);
// 8192, the kernel's old default, when it can't be read.
size_t inotifyWatchLimit(const std::string& procRoot = "/proc");

} // namespace tarnel::platform
