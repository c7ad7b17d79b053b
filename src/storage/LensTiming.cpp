/*
 * Writes a timing line if timesLens finds its environment variable, which is looked up once and
 * remembered for the process's life.
 */
#include "storage/LensTiming.h"

#include "base/Clock.h"

#include <cstdio>
#include <cstdlib>

namespace tarnel {

bool timesLens()
{
    static const bool times = std::getenv("TARNEL_LENS_TIMING") != nullptr;
    return times;
}

void markLens(const char* moment, const std::string& root)
{
    if (timesLens())
        std::fprintf(stderr, "lens %s: %.3f %s\n", moment, wallClockSeconds(), root.c_str());
}

} // namespace tarnel
