#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// A client of the freedesktop notification service (org.freedesktop.Notifications)
// on the session bus. Action and close signals are taken only when they come from
// the unique name that owns the service, so another program on the bus cannot
// forge a click on "Stop". The bus is served by a thread of its own; every call
// is safe from any thread, and the handlers run on that thread.
class DesktopNotifications {
public:
    struct Message {
        std::string appName;
        uint32_t replacesId = 0;
        std::string summary;
        std::string body; // as sent: the caller escapes markup
        std::vector<std::pair<std::string, std::string>> actions; // identifier, label
        std::string soundName;
        std::string icon;         // an icon name of the theme, or empty
        std::string desktopEntry; // the program's desktop file, without ".desktop", or empty
    };
    using ActionHandler = std::function<void(uint32_t id, const std::string& action)>;
    using ClosedHandler = std::function<void(uint32_t id)>;

    // The session bus when `busAddress` is empty.
    explicit DesktopNotifications(std::string busAddress = {});
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    bool isConnected() const;
    // The server's id of the shown notification; none when the bus or the server refused.
    std::optional<uint32_t> notify(const Message& message);
    // Takes a shown notification away; nothing when the bus or the server has gone.
    void withdraw(uint32_t id);
    // Set before the first notification.
    void setHandlers(ActionHandler action, ClosedHandler closed);

    // Body text for servers that read a subset of HTML: &, < and > escaped.
    static std::string escapeMarkup(std::string_view text);

private:
    class Bus;
    std::unique_ptr<Bus> m_bus;
};

} // namespace tarnel
