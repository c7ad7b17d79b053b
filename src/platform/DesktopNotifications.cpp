/*
 * Talks to the notification server over sd-bus from one thread that owns the connection. A public
 * call goes through DesktopNotifications to Bus, which queues it, wakes the bus thread through the
 * eventfd and waits for the result. The bus thread alternates between queued tasks, incoming
 * signals and sleep in poll(). Each notification first looks up who owns the service, and that
 * name then decides which signals reach the handlers. The mutex guards only the task queue and the
 * two handlers.
 */
#include "platform/DesktopNotifications.h"

#include "base/Clock.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnel {
namespace {

constexpr const char* Service = "org.freedesktop.Notifications";
constexpr const char* Path = "/org/freedesktop/Notifications";
constexpr uint64_t CallTimeoutMicros = 5'000'000;

} // namespace

// Every use of the sd-bus connection happens on the bus thread; other threads
// hand it work through a queue and an eventfd.
class DesktopNotifications::Bus {
public:
    explicit Bus(std::string address)
        : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // run() settles this promise on the failing and the succeeding path alike; a path that
        // left it unset would block the constructor forever.
        std::promise<bool> opened;
        auto ready = opened.get_future();
        m_thread = std::thread([this, address = std::move(address), &opened] { run(address, opened); });
        m_connected = ready.get();
    }

    // The flag is set before the wake, so the loop sees it once poll() returns. The eventfd is
    // closed after the join because the loop still polls it until then. A handler must not destroy
    // the object: the bus thread cannot join itself.
    ~Bus()
    {
        m_stopping = true;
        wake();
        m_thread.join();
        if (m_wake >= 0)
            close(m_wake);
    }

    bool connected() const { return m_connected; }

    // An empty function drops that kind of signal. The bus thread may still be running a copy of
    // the old handler when this returns.
    void setHandlers(ActionHandler action, ClosedHandler closed)
    {
        std::lock_guard guard(m_mutex);
        m_onAction = std::move(action);
        m_onClosed = std::move(closed);
    }

    std::optional<uint32_t> notify(const Message& message)
    {
        if (!m_connected)
            return std::nullopt;
        // From a handler, which runs on the bus thread: waiting for the queue would never end.
        if (std::this_thread::get_id() == m_thread.get_id())
            return callNotify(message);
        // std::function needs a copyable target and a packaged_task can only be moved, hence the
        // shared pointer. The message is captured by value.
        auto task = std::make_shared<std::packaged_task<std::optional<uint32_t>()>>(
            [this, message] { return callNotify(message); });
        auto result = task->get_future();
        {
            std::lock_guard guard(m_mutex);
            m_tasks.emplace_back([task] { (*task)(); });
        }
        // Woken only after the task is queued: the other way round, the bus thread could drain the
        // eventfd, find no task and go back to sleep while this caller waits.
        wake();
        return result.get();
    }

    void withdraw(uint32_t id)
    {
        if (!m_connected)
            return;
        if (std::this_thread::get_id() == m_thread.get_id()) {
            callClose(id);
            return;
        }
        auto task = std::make_shared<std::packaged_task<void()>>([this, id] { callClose(id); });
        auto done = task->get_future();
        {
            std::lock_guard guard(m_mutex);
            m_tasks.emplace_back([task] { (*task)(); });
        }
        wake();
        // Waits until the bus thread has run the close. The loop tests m_stopping before it takes
        // more tasks, so a request merely queued just before destruction could be left behind.
        done.wait();
    }

private:
    void wake()
    {
        // The eventfd adds up: three wakes before a read leave 3, and one read resets it to 0.
        // Nothing is lost, since the loop takes the whole queue at each round.
        uint64_t one = 1;
        if (m_wake >= 0)
            [[maybe_unused]] auto written = write(m_wake, &one, sizeof one);
    }

    void run(const std::string& address, std::promise<bool>& opened)
    {
        sd_bus* bus = nullptr;
        int r = 0;
        if (address.empty()) {
            r = sd_bus_open_user(&bus);
        } else {
            r = sd_bus_new(&bus);
            if (r >= 0)
                r = sd_bus_set_address(bus, address.c_str());
            // Makes sd-bus register with the bus daemon and get a unique name; it has to be set
            // before the start.
            if (r >= 0)
                r = sd_bus_set_bus_client(bus, 1);
            if (r >= 0)
                r = sd_bus_start(bus);
        }
        if (r < 0 || m_wake < 0) {
            sd_bus_unref(bus);
            opened.set_value(false);
            return;
        }
        m_bus = bus;
        sd_bus_slot* actionSlot = nullptr;
        sd_bus_slot* closedSlot = nullptr;
        // The matches name no sender, so signals of other programs arrive too and fromServer()
        // sorts them out. They are installed before the constructor is released, thus before a
        // first notification can be sent.
        sd_bus_match_signal(bus, &actionSlot, nullptr, Path, Service, "ActionInvoked", &Bus::onAction, this);
        sd_bus_match_signal(bus, &closedSlot, nullptr, Path, Service, "NotificationClosed", &Bus::onClosed, this);
        opened.set_value(true);

        while (!m_stopping) {
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard guard(m_mutex);
                // Swapped out so that the tasks run without the lock; a call may take seconds, and
                // other threads can queue more meanwhile.
                tasks.swap(m_tasks);
            }
            for (auto& task : tasks)
                task();
            // Runs until nothing is left: a blocking call may have read signals into sd-bus's own
            // queue while it waited for its reply, and poll() on the descriptor would not report
            // those.
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            pollfd fds[2] = { { sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0 }, { m_wake, POLLIN, 0 } };
            // Asleep until the bus or the queue has something, or sd-bus's own
            // deadline (a pending call's, on the monotonic clock) comes.
            uint64_t timeout = 0;
            int wait = -1;
            if (sd_bus_get_timeout(bus, &timeout) >= 0 && timeout != UINT64_MAX) {
                const uint64_t now = monotonicNanos() / 1000;
                // Rounded up to whole milliseconds: 1500 microseconds left give (1500 + 999) /
                // 1000 = 2. Rounding down would wake the loop before the deadline and make it
                // spin. A deadline already past gives 0, and the cap keeps the value within int.
                wait = timeout > now ? int(std::min<uint64_t>((timeout - now + 999) / 1000, 60'000)) : 0;
            }
            if (poll(fds, 2, wait) > 0 && (fds[1].revents & POLLIN)) {
                uint64_t count = 0;
                [[maybe_unused]] auto got = read(m_wake, &count, sizeof count);
            }
        }
        sd_bus_slot_unref(actionSlot);
        sd_bus_slot_unref(closedSlot);
        sd_bus_flush_close_unref(bus);
        m_bus = nullptr;
    }

    // The unique name that owns the service now, asked at every notification,
    // since a server that restarts comes back under a new one.
    void refreshOwner()
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetNameOwner", &error, &reply, "s", Service)
            >= 0) {
            const char* owner = nullptr;
            // The string belongs to the reply, so it is copied before the reply is released.
            if (sd_bus_message_read(reply, "s", &owner) >= 0 && owner)
                m_owner = owner;
        } else {
            // No owner or a failed lookup forgets the old name, which also shuts out signals from
            // the former server.
            m_owner.clear();
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }

    std::optional<uint32_t> callNotify(const Message& message)
    {
        refreshOwner();
        if (m_owner.empty())
            return std::nullopt;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::optional<uint32_t> id;
        // The arguments follow the signature of Notify in order. After the first failure r stays
        // negative and each later step is skipped, yet the cleanup at the end is still reached;
        // the unref calls accept null.
        int r = sd_bus_message_new_method_call(m_bus, &call, Service, Path, Service, "Notify");
        if (r >= 0)
            r = sd_bus_message_append(call, "susss", message.appName.c_str(), message.replacesId, message.icon.c_str(),
                message.summary.c_str(), message.body.c_str());
        if (r >= 0)
            r = sd_bus_message_open_container(call, 'a', "s");
        // Actions travel as one flat string array, identifier and label in turn: two actions make
        // four strings.
        for (const auto& [identifier, label] : message.actions) {
            if (r >= 0)
                r = sd_bus_message_append(call, "ss", identifier.c_str(), label.c_str());
        }
        if (r >= 0)
            r = sd_bus_message_close_container(call);
        if (r >= 0)
            r = sd_bus_message_open_container(call, 'a', "{sv}");
        if (r >= 0 && !message.soundName.empty())
            r = sd_bus_message_append(call, "{sv}", "sound-name", "s", message.soundName.c_str());
        // The server groups the program's notifications by its desktop file and can open it from
        // its history.
        if (r >= 0 && !message.desktopEntry.empty())
            r = sd_bus_message_append(call, "{sv}", "desktop-entry", "s", message.desktopEntry.c_str());
        // Urgency 1 is normal; the hint must be a byte.
        if (r >= 0)
            r = sd_bus_message_append(call, "{sv}", "urgency", "y", uint8_t(1));
        if (r >= 0)
            r = sd_bus_message_close_container(call);
        // An expiry of -1 leaves the display time to the server.
        if (r >= 0)
            r = sd_bus_message_append(call, "i", int32_t(-1));
        if (r >= 0)
            r = sd_bus_call(m_bus, call, CallTimeoutMicros, &error, &reply);
        uint32_t value = 0;
        if (r >= 0 && sd_bus_message_read(reply, "u", &value) >= 0)
            id = value;
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return id;
    }

    void callClose(uint32_t id)
    {
        // Uses the owner found by the latest notification without asking again; before the first
        // one there is nothing to close.
        if (m_owner.empty())
            return;
        // Sent without waiting for the answer: a server that hangs holds nothing up, the quit
        // least of all.
        sd_bus_message* call = nullptr;
        int r = sd_bus_message_new_method_call(m_bus, &call, Service, Path, Service, "CloseNotification");
        if (r >= 0)
            r = sd_bus_message_append(call, "u", id);
        if (r >= 0)
            r = sd_bus_message_set_expect_reply(call, 0);
        // The flush writes the request out now instead of leaving it in sd-bus's output queue.
        if (r >= 0 && sd_bus_send(m_bus, call, nullptr) >= 0)
            sd_bus_flush(m_bus);
        sd_bus_message_unref(call);
    }

    bool fromServer(sd_bus_message* message) const
    {
        const char* sender = sd_bus_message_get_sender(message);
        // Compares unique names: with the owner at ":1.42", a signal from ":1.57" is dropped.
        // After a server restart, the new one is heard only once the next notification has
        // refreshed the owner.
        return sender && !m_owner.empty() && m_owner == sender;
    }

    static int onAction(sd_bus_message* message, void* data, sd_bus_error*)
    {
        auto* self = static_cast<Bus*>(data);
        uint32_t id = 0;
        const char* action = nullptr;
        if (!self->fromServer(message) || sd_bus_message_read(message, "us", &id, &action) < 0 || !action)
            return 0;
        // Copied under the lock and called outside it, so a handler may itself call notify(),
        // withdraw() or setHandlers() without blocking on the mutex.
        ActionHandler handler;
        {
            std::lock_guard guard(self->m_mutex);
            handler = self->m_onAction;
        }
        if (handler)
            handler(id, action);
        return 0;
    }

    static int onClosed(sd_bus_message* message, void* data, sd_bus_error*)
    {
        auto* self = static_cast<Bus*>(data);
        uint32_t id = 0;
        // Read to match the signal's signature but not passed on: the handler cannot tell a
        // dismissal from an expiry.
        uint32_t reason = 0;
        if (!self->fromServer(message) || sd_bus_message_read(message, "uu", &id, &reason) < 0)
            return 0;
        ClosedHandler handler;
        {
            std::lock_guard guard(self->m_mutex);
            handler = self->m_onClosed;
        }
        if (handler)
            handler(id);
        return 0;
    }

    int m_wake = -1;
    std::atomic<bool> m_stopping = false;
    // Written once by the constructor; it stays true even if the bus goes away later.
    bool m_connected = false;
    sd_bus* m_bus = nullptr; // the bus thread's
    std::string m_owner;     // the bus thread's
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    ActionHandler m_onAction;
    ClosedHandler m_onClosed;
    std::thread m_thread;
};

DesktopNotifications::DesktopNotifications(std::string busAddress)
    : m_bus(std::make_unique<Bus>(std::move(busAddress)))
{
}

// Defined here because unique_ptr needs the complete Bus to delete it.
DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::isConnected() const
{
    return m_bus->connected();
}

std::optional<uint32_t> DesktopNotifications::notify(const Message& message)
{
    return m_bus->notify(message);
}

void DesktopNotifications::withdraw(uint32_t id)
{
    m_bus->withdraw(id);
}

void DesktopNotifications::setHandlers(ActionHandler action, ClosedHandler closed)
{
    m_bus->setHandlers(std::move(action), std::move(closed));
}

// A single pass, so the ampersand of an inserted entity is not escaped again: "a<b&c" grows from 5
// to 12 bytes. Other bytes, UTF-8 included, pass unchanged.
std::string DesktopNotifications::escapeMarkup(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace tarnel
