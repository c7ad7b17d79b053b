/*
 * Counts clicks until a single-shot timer fires, then signals the last click's point if the count
 * was odd.
 */
#include "shell/ActivationCoalescer.h"

namespace tarnel {

ActivationCoalescer::ActivationCoalescer(QObject* parent)
    : QObject(parent)
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, [this] {
        const bool toggle = m_pending % 2 == 1;
        m_pending = 0;
        if (toggle)
            emit activated(m_point);
    });
}

void ActivationCoalescer::add(QPoint point)
{
    m_point = point;
    ++m_pending;
    // Never restarted while running, so steady clicks cannot postpone the answer.
    if (!m_frame.isActive())
        m_frame.start();
}

} // namespace tarnel
