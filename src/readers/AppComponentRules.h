#pragma once

#include "model/AppComponent.h"
#include "model/AppIdentity.h"
#include "model/AppUsage.h"

#include <string>
#include <string_view>
#include <vector>

// Which part of a browser or browser-engine app one process serves (tabs,
// windows, extensions, graphics, the app itself or helpers), read from markers
// in its name and command line. Pure functions, callable from any thread.
namespace tarnel::appComponent {

// The identity's desktop id (lower-cased) names a known browser.
bool isBrowser(const AppIdentity& identity);

AppComponent classify(std::string_view label, const std::vector<std::string>& arguments, bool isBrowser,
    bool isMain);

// Worth splitting by part: a browser, or an app with a windows process.
bool hasBreakdown(const AppUsage& app);

} // namespace tarnel::appComponent
