#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace tarnel::test {

// scripts/test-clock.sh moves the wall clock of the code under test alone: it names
// libfaketime in TARNEL_TEST_CLOCK, and each test program starts itself again with the
// library loaded. ctest keeps the real clock, so its time-outs hold, and so do the
// programs a test starts (python, journal tools, shells): the library is taken out of
// what they inherit.
inline void takeTestClock(char** argv)
{
    const char* library = std::getenv("TARNEL_TEST_CLOCK");
    if (!library || !*library)
        return;
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || std::string_view(preload) != library) {
        ::setenv("LD_PRELOAD", library, 1);
        ::execv("/proc/self/exe", argv);
        std::perror("couldn't start the test program again on the test clock");
        std::exit(2);
    }
    ::unsetenv("LD_PRELOAD");
}

} // namespace tarnel::test
