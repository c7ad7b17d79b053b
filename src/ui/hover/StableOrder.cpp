/*
 * Runs the freeze, grace and release cycle: a new freeze during the grace stops the timer, so no
 * release is announced.
 */
#include "ui/hover/StableOrder.h"

#include <cmath>

namespace tarnel {

StableOrderState::StableOrderState(QObject* parent)
    : QObject(parent)
{
    m_release.setSingleShot(true);
    m_release.setTimerType(Qt::PreciseTimer);
    connect(&m_release, &QTimer::timeout, this, &StableOrderState::endGrace);
}

bool StableOrderState::advance(bool frozen)
{
    if (frozen) {
        m_wasFrozen = true;
        m_lingering = false;
        m_release.stop();
        return true;
    }
    if (m_wasFrozen) {
        m_wasFrozen = false;
        m_lingering = true;
        // A grace of 1.5 gives 1500 ms; a negative one counts as 0.
        m_release.start(static_cast<int>(std::lround(std::max(0.0, grace) * 1000)));
    }
    return m_lingering;
}

void StableOrderState::endGrace()
{
    m_lingering = false;
    ++m_released;
    emit releasedChanged();
}

} // namespace tarnel
