#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnel {

// A value handed to a statement or read from a row: absent (NULL), a 64-bit
// integer, a double, or text. Blobs are never written and read as absent.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;
using SqlRow = std::vector<SqlValue>;

inline std::optional<int64_t> sqlInteger(const SqlValue& value)
{
    if (const auto* v = std::get_if<int64_t>(&value))
        return *v;
    return std::nullopt;
}

inline std::optional<double> sqlDouble(const SqlValue& value)
{
    if (const auto* v = std::get_if<double>(&value))
        return *v;
    return std::nullopt;
}

inline const std::string* sqlText(const SqlValue& value) { return std::get_if<std::string>(&value); }

// The row's value at `index`, or NULL when the row is shorter.
inline const SqlValue& sqlAt(const SqlRow& row, std::size_t index)
{
    static const SqlValue null;
    return index < row.size() ? row[index] : null;
}

} // namespace tarnel
