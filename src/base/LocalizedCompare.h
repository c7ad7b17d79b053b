#pragma once

#include <string_view>

namespace tarnel {

// The order a file manager shows names in: by the user's language, case-blind,
// with runs of digits compared by value (file2 before file10). Texts that are not
// UTF-8 compare by their valid part, then by their bytes. Negative, 0 or positive.
int localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace tarnel
