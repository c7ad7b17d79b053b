/*
 * Turns a burst of signals into one refresh: the first queues a zero-length timer, later ones find
 * m_pending set and add nothing, and flush runs the callback.
 */
#include "ui/storage/StorageWatch.h"

#include <QTimer>

namespace tarnel {

StorageWatch::StorageWatch(QObject* owner, std::function<void()> refresh)
    : QObject(owner)
    , m_refresh(std::move(refresh))
{
}

void StorageWatch::follow(Signal<>& signal)
{
    m_connections.push_back(signal.connect([this] { schedule(); }));
}

void StorageWatch::follow(Signal<>& signal, std::function<void()> react)
{
    m_connections.push_back(signal.connect([this, react = std::move(react)] {
        react();
        schedule();
    }));
}

void StorageWatch::flush()
{
    if (!m_pending)
        return;
    // Cleared before the callback runs, so a signal fired during the refresh queues another one
    // instead of being lost.
    m_pending = false;
    m_refresh();
}

void StorageWatch::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

} // namespace tarnel
