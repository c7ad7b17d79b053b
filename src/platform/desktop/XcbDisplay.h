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

// To be called before the application connects to the display. Window contents then reach an X
// server through the connection rather than through shared memory: the program's repaints are
// small and frequent (a figure's fade, a bar, a walking sprite), and with shared memory each one
// first waits for the server to finish reading the last, a round trip that wakes the program once
// more for every frame. An explicit QT_XCB_NO_MITSHM setting is left as it is.
void preferCopiedWindowContents();

} // namespace tarnel
