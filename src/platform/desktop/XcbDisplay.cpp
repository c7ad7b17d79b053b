/*
 * Opens an XCB connection to the display named by DISPLAY, finds the root window of the screen
 * that name selects, and can switch Qt's shared-memory window contents off.
 */
#include "platform/desktop/XcbDisplay.h"

#include <cstdlib>

namespace tarnel {

std::optional<XcbDisplay> connectXcbDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns a connection object even on failure, which must still be released.
        xcb_disconnect(connection);
        return std::nullopt;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return XcbDisplay { connection, screens.data->root };
}

void preferCopiedWindowContents()
{
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);
}

} // namespace tarnel
