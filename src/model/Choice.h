#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// A choice is an enum class whose cases have a text value (the "raw value"),
// listed in declared order by a ChoiceTraits specialisation beside the enum:
//
//     template <> struct ChoiceTraits<Metric> {
//         static constexpr std::array cases { std::pair { Metric::cpu, std::string_view("cpu") }, … };
//     };
//
// Stored and transmitted forms always use the raw value; parsing is exact and
// case-sensitive.
template <typename E>
struct ChoiceTraits;

template <typename E>
constexpr std::string_view rawValue(E value)
{
    for (const auto& [item, text] : ChoiceTraits<E>::cases) {
        if (item == value)
            return text;
    }
    return {};
}

template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view text)
{
    for (const auto& [item, raw] : ChoiceTraits<E>::cases) {
        if (raw == text)
            return item;
    }
    return std::nullopt;
}

// Every case in declared order.
template <typename E>
std::vector<E> allCases()
{
    std::vector<E> out;
    out.reserve(ChoiceTraits<E>::cases.size());
    for (const auto& entry : ChoiceTraits<E>::cases)
        out.push_back(entry.first);
    return out;
}

} // namespace tarnel
