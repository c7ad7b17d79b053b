#include "platform/desktop/X11WindowClose.h"

#include "support/XvfbRoot.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tarnel::test {
namespace {

// A small X client of the test's own on a display of its own: it makes top-level windows that
// name a pid, and records the close requests that reach it, both those sent to its windows and,
// while it plays the window manager, those sent to the root window.
class WindowClient {
public:
    WindowClient()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~WindowClient() { xcb_disconnect(m_connection); }

    bool connected() const { return !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_window_t window(uint32_t pid, std::optional<std::string> machine = std::nullopt, bool takesDelete = true)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 100, 100, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (machine)
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("WM_CLIENT_MACHINE"), XCB_ATOM_STRING, 8,
                uint32_t(machine->size()), machine->data());
        if (takesDelete) {
            const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1,
                &deleteWindow);
        }
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }

    // Plays a window manager that closes windows on request: it takes the root's redirect and
    // names _NET_CLOSE_WINDOW among what it supports.
    void manage(const std::vector<xcb_window_t>& clients)
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t supported = atom("_NET_CLOSE_WINDOW");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1, &supported);
        const xcb_window_t check = window(0, std::nullopt, false);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32,
            1, &check);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
            uint32_t(clients.size()), clients.data());
        sync();
    }

    struct Request {
        xcb_window_t window;
        xcb_atom_t type;
        uint32_t first;
    };
    // The close requests that came until a moment after the last one.
    std::vector<Request> requests(std::size_t expected)
    {
        std::vector<Request> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(expected ? 20 : 1);
        while (std::chrono::steady_clock::now() < deadline && (expected == 0 || seen.size() < expected)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    seen.push_back({ message->window, message->type, message->data.data32[0] });
                }
                std::free(event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

class X11WindowCloseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = XvfbRoot::missingTool())
            GTEST_SKIP() << *missing;
        x = std::make_unique<XvfbRoot>();
        ASSERT_TRUE(x->running());
        client = std::make_unique<WindowClient>();
        ASSERT_TRUE(client->connected());
    }

    static std::string host()
    {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return name;
    }

    std::unique_ptr<XvfbRoot> x;
    std::unique_ptr<WindowClient> client;
};

// Without a window manager the window itself is asked, as WM_DELETE_WINDOW; only the windows
// of the pids, made on this machine, and taking that request are asked.
TEST_F(X11WindowCloseTest, WithoutAWindowManagerTheWindowsAreAskedThemselves)
{
    const xcb_window_t editor = client->window(4242, host());
    const xcb_window_t second = client->window(4243);
    client->window(5000);                            // another program
    client->window(4242, std::string("elsewhere"));  // the same pid on another machine
    client->window(4242, std::nullopt, false);       // takes no close request
    EXPECT_EQ(X11WindowClose::countWindows({ 4242, 4243 }), 3);

    EXPECT_EQ(X11WindowClose::closeWindows({ 4242, 4243 }), 2);
    auto requests = client->requests(2);
    ASSERT_EQ(requests.size(), 2u);
    const xcb_atom_t protocols = client->atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = client->atom("WM_DELETE_WINDOW");
    std::vector<xcb_window_t> asked;
    for (const auto& r : requests) {
        EXPECT_EQ(r.type, protocols);
        EXPECT_EQ(r.first, deleteWindow);
        asked.push_back(r.window);
    }
    EXPECT_EQ(asked, (std::vector<xcb_window_t> { editor, second }));
    EXPECT_EQ(X11WindowClose::closeWindows({ 7777 }), 0);
    EXPECT_TRUE(client->requests(0).empty());
}

// With a window manager that closes windows, the request goes to it for each window of its
// client list.
TEST_F(X11WindowCloseTest, AWindowManagerIsAskedToCloseEachWindow)
{
    const xcb_window_t editor = client->window(4242);
    const xcb_window_t other = client->window(5000);
    client->manage({ other, editor });
    EXPECT_EQ(X11WindowClose::closeWindows({ 4242 }), 1);
    auto requests = client->requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, editor);
    EXPECT_EQ(requests[0].type, client->atom("_NET_CLOSE_WINDOW"));
}

} // namespace
} // namespace tarnel::test
