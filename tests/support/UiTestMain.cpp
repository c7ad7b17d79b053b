#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    tarnel::test::takeTestClock(argv);
    // Widget tests render offscreen; ctest sets the platform, a direct run gets it here.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The event loop the program runs (it turns the GLib one down): what runs first within a
    // turn of the loop, posted calls or timers, is then the same here as there.
    const bool chooseLoop = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (chooseLoop)
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    if (chooseLoop)
        qunsetenv("QT_NO_GLIB");
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
