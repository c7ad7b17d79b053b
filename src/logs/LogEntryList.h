#pragma once

#include "logs/LogEntry.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace tarnel {

// An entry once the session keeps it: never changed again, and shared by the window
// and every list of rows that shows it, so showing an entry costs a pointer, not a copy.
using SharedLogEntry = std::shared_ptr<const LogEntry>;

// A run of entries read as entries, whether they are held in place or shared.
class LogEntryView {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = LogEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const LogEntry*;
        using reference = const LogEntry&;

        iterator() = default;
        iterator(const LogEntry* plain, const SharedLogEntry* shared)
            : m_plain(plain)
            , m_shared(shared)
        {
        }

        reference operator*() const { return m_shared ? **m_shared : *m_plain; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        iterator& operator+=(difference_type n)
        {
            if (m_shared)
                m_shared += n;
            else
                m_plain += n;
            return *this;
        }
        iterator& operator-=(difference_type n) { return *this += -n; }
        iterator& operator++() { return *this += 1; }
        iterator& operator--() { return *this -= 1; }
        iterator operator++(int)
        {
            auto old = *this;
            ++*this;
            return old;
        }
        iterator operator--(int)
        {
            auto old = *this;
            --*this;
            return old;
        }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b)
        {
            return a.m_shared || b.m_shared ? a.m_shared - b.m_shared : a.m_plain - b.m_plain;
        }
        friend bool operator==(const iterator& a, const iterator& b) = default;
        friend std::strong_ordering operator<=>(const iterator& a, const iterator& b) { return (a - b) <=> 0; }

    private:
        const LogEntry* m_plain = nullptr;
        const SharedLogEntry* m_shared = nullptr;
    };
    using reverse_iterator = std::reverse_iterator<iterator>;

    LogEntryView() = default;
    LogEntryView(const std::vector<LogEntry>& entries)
        : m_begin(entries.data(), nullptr)
        , m_size(entries.size())
    {
    }
    LogEntryView(const SharedLogEntry* first, size_t count)
        : m_begin(nullptr, first)
        , m_size(count)
    {
    }

    iterator begin() const { return m_begin; }
    iterator end() const { return m_begin + static_cast<std::ptrdiff_t>(m_size); }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const LogEntry& operator[](size_t i) const { return m_begin[static_cast<std::ptrdiff_t>(i)]; }
    const LogEntry& front() const { return *m_begin; }
    const LogEntry& back() const { return (*this)[m_size - 1]; }

private:
    iterator m_begin;
    size_t m_size = 0;
};

// The session's window of kept entries, in arrival order.
class LogEntryList {
public:
    using iterator = LogEntryView::iterator;
    using reverse_iterator = LogEntryView::reverse_iterator;

    // `growthLimit`: past it the list grows only by what a batch needs.
    explicit LogEntryList(size_t growthLimit = SIZE_MAX)
        : m_growthLimit(growthLimit)
    {
    }

    LogEntryView view() const { return { m_items.data(), m_items.size() }; }
    operator LogEntryView() const { return view(); }
    const std::vector<SharedLogEntry>& items() const { return m_items; }

    iterator begin() const { return view().begin(); }
    iterator end() const { return view().end(); }
    reverse_iterator rbegin() const { return view().rbegin(); }
    reverse_iterator rend() const { return view().rend(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const LogEntry& operator[](size_t i) const { return *m_items[i]; }
    const LogEntry& front() const { return *m_items.front(); }
    const LogEntry& back() const { return *m_items.back(); }

    void clear() { m_items.clear(); }
    void append(std::vector<LogEntry>&& batch)
    {
        // Past the cap the list grows to what is needed, not doubled: it is trimmed
        // back right after, so doubling would only keep room that is never used.
        const size_t needed = m_items.size() + batch.size();
        if (m_items.capacity() < needed)
            m_items.reserve(std::max(needed, std::min(2 * m_items.capacity(), m_growthLimit)));
        for (auto& entry : batch)
            m_items.push_back(std::make_shared<const LogEntry>(std::move(entry)));
    }
    template <typename Predicate>
    void eraseIf(Predicate drop)
    {
        std::erase_if(m_items, [&](const SharedLogEntry& e) { return drop(*e); });
    }

private:
    std::vector<SharedLogEntry> m_items;
    size_t m_growthLimit;
};

} // namespace tarnel
