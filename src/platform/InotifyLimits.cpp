/*
 * Reads one number from procfs, treating a missing file, unreadable text and a value below 1
 * alike.
 */
#include "platform/InotifyLimits.h"

#include <fstream>

namespace tarnel::platform {

size_t inotifyWatchLimit(const std::string& procRoot)
{
    std::ifstream in(procRoot + "/sys/fs/inotify/max_user_watches");
    long long value = 0;
    if (in >> value && value > 0)
        return size_t(value);
    return 8192;
}

} // namespace tarnel::platform
