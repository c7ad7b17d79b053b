#pragma once

#include <xcb/xcb.h>

#include <optional>

namespace tarnel {

// A connection to the X display that DISPLAY names and the root window of its screen; none
// without DISPLAY, or when the server cannot be reached. The caller disconnects it.
struct XcbDisplay {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};
std::optional<XcbDisplay> connectXcbDisplay();

} // namespace tarnel
