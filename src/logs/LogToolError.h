#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The one message the log window shows for a failed run of the log tool.
std::string logToolErrorText(std::string_view errorText, int status);

} // namespace tarnel
