/*
 * Finds the top-level windows that belong to a set of process ids and counts them or asks them to
 * close. Each public call opens its own short-lived Display, which stays closed in a Wayland
 * session, and hands it to windowsOf() for the search. closeWindows() then picks one of two routes
 * for the whole call, through the window manager or straight to each window, and ends with a round
 * trip before the connection is dropped.
 */
#include "platform/desktop/X11WindowClose.h"

#include "platform/desktop/XcbDisplay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace tarnel {
namespace {

// Either variable is enough, and an empty WAYLAND_DISPLAY counts as unset. DISPLAY alone would not
// tell, as a Wayland session usually sets it too, for XWayland.
bool waylandSession()
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (wayland && *wayland) || (session && std::string_view(session) == "wayland");
}

struct ReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyFree>;

// Owns the connection for the length of one call. The query methods use m_connection unchecked, so
// open() has to be true before any of them is called.
class Display {
public:
    Display()
    {
        if (waylandSession())
            return;
        if (const auto display = connectXcbDisplay()) {
            m_connection = display->connection;
            m_root = display->root;
        }
    }
    ~Display()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    // A copy would disconnect the same connection a second time.
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool open() const { return m_connection && m_root != 0; }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name) const
    {
        // The 0 is only_if_exists: a name the server does not know yet is created, so
        // XCB_ATOM_NONE comes back only when the request itself fails.
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A property's 32-bit items (windows, atoms, cardinals); empty when absent or of another form.
    std::vector<uint32_t> items(xcb_window_t window, xcb_atom_t property) const
    {
        // The length is asked for in 32-bit units, so at most 4096 items are read and a longer
        // list is cut there.
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes here: 12 bytes make 3 items.
        return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }

    // Reads at most 1024 units of four bytes. An absent property gives nullopt and a present but
    // empty one an empty string, a difference windowsOf() relies on when it compares host names.
    std::optional<std::string> text(xcb_window_t window, xcb_atom_t property) const
    {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        std::string value(data, std::size_t(xcb_get_property_value_length(reply.get())));
        // Some clients store the terminating zero as part of the value; left in, it would make
        // equal names compare unequal.
        while (!value.empty() && value.back() == '\0')
            value.pop_back();
        return value;
    }

    std::vector<xcb_window_t> rootChildren() const
    {
        const Reply<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!reply)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(reply.get());
        return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(reply.get()));
    }

    // A client message has room for five 32-bit values, so data may hold no more than that; those
    // not given stay zero. The event is only queued here, and the caller must see that it goes
    // out.
    void sendClientMessage(xcb_window_t destination, uint32_t mask, xcb_window_t window, xcb_atom_t type,
        std::initializer_list<uint32_t> data) const
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::size_t i = 0;
        for (uint32_t value : data)
            event.data.data32[i++] = value;
        xcb_send_event(m_connection, 0, destination, mask, reinterpret_cast<const char*>(&event));
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

std::string hostName()
{
    // The zeroed buffer is one byte longer than the size passed, so even a name cut short is
    // terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The windows of the pids: a pid is only a pid on the machine that made the window.
std::vector<xcb_window_t> windowsOf(const Display& display, const std::set<int32_t>& pids)
{
    std::vector<xcb_window_t> found;
    if (pids.empty())
        return found;
    const xcb_atom_t clientList = display.atom("_NET_CLIENT_LIST");
    const xcb_atom_t windowPid = display.atom("_NET_WM_PID");
    const xcb_atom_t clientMachine = display.atom("WM_CLIENT_MACHINE");
    std::vector<xcb_window_t> candidates = display.items(display.root(), clientList);
    // Without a window manager, top-level windows are direct children of the root; with one they
    // are often wrapped in frames, which is why this comes second.
    if (candidates.empty())
        candidates = display.rootChildren();
    const std::string host = hostName();
    for (xcb_window_t window : candidates) {
        const auto pid = display.items(window, windowPid);
        if (pid.empty() || !pids.contains(int32_t(pid.front())))
            continue;
        const auto machine = display.text(window, clientMachine);
        // A window that names no machine is taken as local, and when the own host name is unknown
        // the check is left out altogether.
        if (machine && !host.empty() && *machine != host)
            continue;
        found.push_back(window);
    }
    return found;
}

} // namespace

int X11WindowClose::countWindows(const std::set<int32_t>& pids)
{
    const Display display;
    return display.open() ? int(windowsOf(display, pids).size()) : 0;
}

int X11WindowClose::closeWindows(const std::set<int32_t>& pids)
{
    const Display display;
    if (!display.open())
        return 0;
    const auto windows = windowsOf(display, pids);
    if (windows.empty())
        return 0;
    const xcb_atom_t closeWindow = display.atom("_NET_CLOSE_WINDOW");
    const auto supported = display.items(display.root(), display.atom("_NET_SUPPORTED"));
    // Both signs are required: the close request among the supported atoms, and the property a
    // running manager sets on the root. With either missing, each window is asked directly.
    const bool manager = std::find(supported.begin(), supported.end(), closeWindow) != supported.end()
        && !display.items(display.root(), display.atom("_NET_SUPPORTING_WM_CHECK")).empty();
    const xcb_atom_t protocols = display.atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = display.atom("WM_DELETE_WINDOW");
    // Counts requests sent, not windows closed: a program may still refuse or ask its user first.
    int asked = 0;
    for (xcb_window_t window : windows) {
        if (manager) {
            // Source 2: a request on the user's behalf, as a pager or task bar makes it.
            display.sendClientMessage(display.root(),
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, window, closeWindow,
                { XCB_CURRENT_TIME, 2 });
            ++asked;
            continue;
        }
        // No window manager to ask: the window itself, when it takes the close request.
        const auto taken = display.items(window, protocols);
        if (std::find(taken.begin(), taken.end(), deleteWindow) == taken.end())
            continue;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever that client has selected.
        display.sendClientMessage(window, XCB_EVENT_MASK_NO_EVENT, window, protocols, { deleteWindow, XCB_CURRENT_TIME });
        ++asked;
    }
    // A round trip, not a flush: the connection closes right after, and a busy
    // server may not have read what was only flushed by then.
    std::free(xcb_get_input_focus_reply(display.connection(), xcb_get_input_focus(display.connection()), nullptr));
    return asked;
}

} // namespace tarnel
