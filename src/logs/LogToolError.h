#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The one message the log window shows for a failed run of the log tool.
std::string logToolErrorText(std::string_view errorText, int status);

// The note for a read that could not see the whole journal for lack of permission.
std::string logPermissionNote();

// Whether the tool's error text says some of the journal was hidden from the user.
// journalctl says so even when it exits with success.
bool mentionsMissingPermission(std::string_view errorText);

} // namespace tarnel
