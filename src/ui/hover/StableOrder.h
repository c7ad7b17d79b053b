#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The part of a held list order that does not depend on the row identity: the freeze state and
// the grace period after it. `released` is the one value a list redraws on.
class StableOrderState : public QObject {
    Q_OBJECT
public:
    explicit StableOrderState(QObject* parent = nullptr);

    double grace = 1.5; // seconds the held order lingers after the freeze ends
    int64_t released() const { return m_released; }
    bool isFrozen() const { return m_wasFrozen; }
    bool isLingering() const { return m_lingering; }

signals:
    // A grace period ended: the list should apply its order again, now live. A list that can
    // animate moves its rows with a critically damped spring of 0.45 s; others move them at once.
    void releasedChanged();

protected:
    // Moves the freeze state for one apply; true when the held order is to be shown.
    bool advance(bool frozen);

private:
    void endGrace();

    int64_t m_released = 0;
    bool m_wasFrozen = false;
    bool m_lingering = false;
    QTimer m_release;
};

// Keeps a sorted list's rows in place while the list says its order is held, and for a grace
// period after: rows recorded by the last live pass keep their places, new rows follow in their
// live order, vanished rows drop out. One instance per list view, main thread only.
template <typename Key>
class StableOrder : public StableOrderState {
public:
    using StableOrderState::StableOrderState;

    template <typename Row, typename Identity>
    std::vector<Row> apply(std::vector<Row> rows, bool frozen, Identity&& identity)
    {
        if (advance(frozen) && !m_ranks.empty()) {
            const size_t count = rows.size();
            m_rank.resize(count);
            m_index.resize(count);
            for (size_t i = 0; i < count; ++i) {
                auto found = m_ranks.find(identity(rows[i]));
                m_rank[i] = found != m_ranks.end() ? found->second : m_rankCount + static_cast<int64_t>(i);
            }
            std::iota(m_index.begin(), m_index.end(), size_t { 0 });
            std::stable_sort(m_index.begin(), m_index.end(), [&](size_t a, size_t b) { return m_rank[a] < m_rank[b]; });
            std::vector<Row> held;
            held.reserve(count);
            for (size_t i : m_index)
                held.push_back(std::move(rows[i]));
            return held;
        }
        m_ranks.clear();
        for (size_t i = 0; i < rows.size(); ++i)
            m_ranks.try_emplace(identity(rows[i]), static_cast<int64_t>(i));
        m_rankCount = static_cast<int64_t>(rows.size());
        return rows;
    }

private:
    std::unordered_map<Key, int64_t> m_ranks;
    int64_t m_rankCount = 0;
    std::vector<int64_t> m_rank;
    std::vector<size_t> m_index;
};

} // namespace tarnel
