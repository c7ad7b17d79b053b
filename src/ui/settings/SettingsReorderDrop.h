#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace tarnel {

// The drop handling of one cell of a reorderable grid. The card owns `dragging`, which
// only its own drag sources fill: text dragged in from elsewhere, or a tile of another card,
// is refused. The order changes as the pointer enters a cell, not on release.
template <typename T>
class SettingsReorderDrop {
public:
    using Move = std::function<void(const T& dragged, const T& target)>;

    SettingsReorderDrop(T target, std::shared_ptr<std::optional<T>> dragging, Move move)
        : m_target(target), m_dragging(std::move(dragging)), m_move(std::move(move))
    {
    }

    bool validate() const { return m_dragging && m_dragging->has_value(); }

    void entered() const
    {
        if (validate() && !(**m_dragging == m_target))
            m_move(**m_dragging, m_target);
    }

    // The release: the drag is over; its content is never read.
    bool perform() const
    {
        if (m_dragging)
            m_dragging->reset();
        return true;
    }

private:
    T m_target;
    std::shared_ptr<std::optional<T>> m_dragging;
    Move m_move;
};

} // namespace tarnel
