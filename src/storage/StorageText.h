#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text and folder helpers of the storage rules, which read client
// configurations, desktop files and folder listings.
namespace tarnel {

// Without spaces, tabs and carriage returns at either end.
std::string trimmedText(std::string_view text);
// ASCII letters lower-cased; other bytes kept.
std::string lowercased(std::string_view text);
// Without one pair of matching double or single quotes around it.
std::string unquoted(std::string text);
// The start of a small file (at most 1 MiB); empty when it can't be read.
std::string readSmallTextFile(const std::string& path);
// The folder's entry names but "." and ".."; *failed set when it can't be listed.
std::vector<std::string> listFolderNames(const std::string& folder, bool* failed = nullptr);

} // namespace tarnel
