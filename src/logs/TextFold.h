#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Text folded for a search that ignores letter case and diacritical marks:
// decomposed, marks removed, case-folded. Compare folded needle with folded haystack.
std::string foldForSearch(std::string_view text);

// Whether `needle` (already folded) occurs in `text`, ignoring case and diacritics.
bool containsFolded(std::string_view text, std::string_view foldedNeedle);

} // namespace tarnel
