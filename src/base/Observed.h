#pragma once

#include "base/Signal.h"

#include <utility>

namespace tarnel {

// One observed field of a model: its value and the signal that tells its
// observers. With `NotifyEveryAssignment` false, storing a value equal to the
// current one notifies nobody; with true (types without equality, such as a
// whole sample), every assignment notifies.
template <typename T, bool NotifyEveryAssignment = false>
class Observed {
public:
    Observed() = default;
    explicit Observed(T initial)
        : m_value(std::move(initial))
    {
    }

    const T& get() const { return m_value; }
    Signal<>& changed() { return m_changed; }

    // The stored value for a change that is undone before anyone could see
    // it (a model lending its list to a computation); tells nobody.
    T& unobserved() { return m_value; }

    // Stores the value; returns whether the observers were told.
    bool set(T value)
    {
        if constexpr (!NotifyEveryAssignment) {
            if (value == m_value)
                return false;
        }
        m_value = std::move(value);
        m_changed.send();
        return true;
    }

private:
    T m_value {};
    Signal<> m_changed;
};

} // namespace tarnel
