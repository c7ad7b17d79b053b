/*
 * Answers from the owner of the X11 compositing selection for the screen DISPLAY names, and says
 * true where the application has no X11 connection.
 */
#include "platform/desktop/Compositing.h"

#include "platform/desktop/X11WindowState.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tarnel {

bool screenComposites()
{
    xcb_connection_t* connection = applicationX11Connection();
    if (!connection)
        return true;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // With DISPLAY ":0.1" the screen is 1 and the selection _NET_WM_CM_S1. A result of 0 means the
    // name didn't parse, so screen 0 is used.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    if (!atom)
        return true;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace tarnel
