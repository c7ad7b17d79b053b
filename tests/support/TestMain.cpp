#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    tarnel::test::takeTestClock(argv);
    // Figures written to files and JSON must not depend on the user's locale;
    // running every test under a comma-decimal locale catches a slip.
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
