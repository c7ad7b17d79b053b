#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnel::test {

// A part of a widget test that needs a real window system runs on an X display of the test's
// own (Xvfb): the test program starts itself again there, on the xcb platform, with only that
// part's test selected, and the part checks itself there. The part begins with
// `if (!onOwnDisplay()) GTEST_SKIP()`, the test that starts it with the opposite.

// Whether this run is the part started on the display.
bool onOwnDisplay();
// Xvfb is installed (and each of `tools`); else the reason to skip.
std::optional<std::string> ownDisplayMissing(const std::vector<std::string>& tools = {});
// Starts Xvfb with one screen of `screen` ("1024x768x24"), runs this program's test `filter`
// on it with a home of its own, and stops both. Records a failure unless the part passed.
void runOnOwnDisplay(const std::string& filter, const std::string& screen = "1024x768x24");

} // namespace tarnel::test
