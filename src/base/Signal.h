#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarnel {

// The one change-notification mechanism of the core: a model owns a Signal per
// kind of change and observers connect callbacks. A Connection disconnects when
// it is destroyed, so an observer that goes away is never called. Signals are
// emitted on the thread that owns the model (the main thread for models).
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect)
        : m_disconnect(std::move(disconnect)) { }
    Connection(Connection&& other) noexcept
        : m_disconnect(std::exchange(other.m_disconnect, nullptr)) { }
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_disconnect = std::exchange(other.m_disconnect, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect()
    {
        if (m_disconnect)
            std::exchange(m_disconnect, nullptr)();
    }

private:
    std::function<void()> m_disconnect;
};

template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(const Args&...)>;

    [[nodiscard]] Connection connect(Slot slot)
    {
        auto entry = std::make_shared<Entry>(Entry { std::move(slot), true });
        m_slots->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> weakSlots = m_slots;
        return Connection([weakSlots, entry] {
            entry->alive = false;
            if (auto list = weakSlots.lock())
                std::erase(*list, entry);
        });
    }

    void send(const Args&... args) const
    {
        // A slot may connect or disconnect while we call: iterate over a copy.
        auto current = *m_slots;
        for (const auto& entry : current) {
            if (entry->alive)
                entry->slot(args...);
        }
    }

    std::size_t connectionCount() const { return m_slots->size(); }

private:
    struct Entry {
        Slot slot;
        bool alive;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> m_slots =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

} // namespace tarnel
