#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

namespace tarnel {

// Hashing of records over all their fields: `hashValues(a.x, a.y, …)` inside
// a std::hash specialisation. Optionals, lists, sets, maps and time points of
// hashable values hash too.
inline void hashCombine(size_t& seed, size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Declared together first, so each can hash the others (an optional list, a
// map of lists) whatever the order of definition.
template <typename T>
size_t hashValue(const T& value);
template <typename T>
size_t hashValue(const std::optional<T>& value);
template <typename T>
size_t hashValue(const std::vector<T>& values);
template <typename T>
size_t hashValue(const std::set<T>& values);
template <typename K, typename V>
size_t hashValue(const std::map<K, V>& values);
template <typename Clock, typename Duration>
size_t hashValue(const std::chrono::time_point<Clock, Duration>& value);

template <typename T>
size_t hashValue(const std::optional<T>& value)
{
    return value ? hashValue(*value) * 31 + 1 : 0;
}

template <typename Range>
size_t hashRange(const Range& values)
{
    size_t seed = values.size();
    for (const auto& value : values)
        hashCombine(seed, hashValue(value));
    return seed;
}

template <typename T>
size_t hashValue(const std::vector<T>& values)
{
    return hashRange(values);
}

template <typename T>
size_t hashValue(const std::set<T>& values)
{
    return hashRange(values);
}

template <typename K, typename V>
size_t hashValue(const std::map<K, V>& values)
{
    size_t seed = values.size();
    for (const auto& [key, value] : values) {
        hashCombine(seed, hashValue(key));
        hashCombine(seed, hashValue(value));
    }
    return seed;
}

template <typename Clock, typename Duration>
size_t hashValue(const std::chrono::time_point<Clock, Duration>& value)
{
    return std::hash<typename Duration::rep>()(value.time_since_epoch().count());
}

template <typename T>
size_t hashValue(const T& value)
{
    return std::hash<T>()(value);
}

template <typename... T>
size_t hashValues(const T&... values)
{
    size_t seed = 0;
    (hashCombine(seed, hashValue(values)), ...);
    return seed;
}

} // namespace tarnel
