#pragma once

#include <string_view>

namespace tarnel {

// Names the way a file manager orders them: digit runs by value ("Speakers 9" before
// "Speakers 10"), letters without case, bytes beyond ASCII as they are.
bool naturalLess(std::string_view a, std::string_view b);

} // namespace tarnel
