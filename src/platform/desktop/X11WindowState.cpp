/*
 * Reaches the X connection that Qt itself uses, to enlarge its send buffer and to change a
 * window's taskbar state. Both go through applicationX11Connection() and do nothing when it
 * returns null. setSkipTaskbar() writes the window's state property while the window is hidden and
 * sends the window manager a request once it is shown.
 */
#include "platform/desktop/X11WindowState.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>

namespace tarnel {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

// The application object must exist before the platform can be asked for. The connection stays
// Qt's, so callers must not disconnect it.
xcb_connection_t* applicationX11Connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void widenDisplayConnectionBuffer()
{
    xcb_connection_t* connection = applicationX11Connection();
    if (!connection)
        return;
    // The kernel caps it at its own limit (net.core.wmem_max); a smaller buffer just stays.
    const int bytes = 4 << 20;
    ::setsockopt(xcb_get_file_descriptor(connection), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

bool setSkipTaskbar(QWindow* window, bool skip)
{
    xcb_connection_t* connection = applicationX11Connection();
    if (!connection || !window)
        return false;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return false;
    // winId() creates the native window if there is none yet, so the id is valid even before the
    // first show.
    const auto id = static_cast<xcb_window_t>(window->winId());

    if (!window->isVisible()) {
        // Before mapping, the window's own property is what the manager reads.
        std::vector<xcb_atom_t> atoms;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr),
            &std::free);
        if (reply && reply->format == 32) {
            const auto* current = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            // Other states are kept, while both skip atoms are taken out first so that repeated
            // calls add no duplicates. With skip set, a list of A and skipTaskbar becomes A,
            // skipTaskbar, skipPager; without it, just A.
            for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
                if (current[i] != skipTaskbar && current[i] != skipPager)
                    atoms.push_back(current[i]);
        }
        if (skip) {
            atoms.push_back(skipTaskbar);
            atoms.push_back(skipPager);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
            static_cast<uint32_t>(atoms.size()), atoms.data());
        xcb_flush(connection);
        return true;
    }
    // A mapped window asks the manager with a client message to the root window.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = state;
    message.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
    message.data.data32[1] = skipTaskbar;
    message.data.data32[2] = skipPager;
    message.data.data32[3] = 1; // a normal application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The substructure masks on the root are what a window manager listens with, so the event
    // reaches it rather than the window.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // True means the request was sent, not that the manager honoured it.
    return true;
}

} // namespace tarnel
