#pragma once

#include "base/Signal.h"

#include <QObject>

#include <functional>
#include <vector>

namespace tarnel {

// Follows a set of model signals and refreshes its owner once per turn of the
// event loop, however many of them fired: a finished scan sets a handful of
// fields at once, and the screen should be rebuilt once.
class StorageWatch : public QObject {
    Q_OBJECT

public:
    StorageWatch(QObject* owner, std::function<void()> refresh);

    void follow(Signal<>& signal);
    // Calls `react` at once when the signal fires (before the coalesced refresh).
    void follow(Signal<>& signal, std::function<void()> react);
    // Runs a refresh that is waiting now.
    void flush();

private:
    void schedule();

    std::function<void()> m_refresh;
    std::vector<Connection> m_connections;
    bool m_pending = false;
};

} // namespace tarnel
