#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// A random (version 4) UUID. Its standard text is the 8-4-4-4-12 hex form in
// upper case; parsing accepts either case.
struct Uuid {
    std::array<uint8_t, 16> bytes {};

    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);
    std::string text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace tarnel

template <>
struct std::hash<tarnel::Uuid> {
    size_t operator()(const tarnel::Uuid& uuid) const noexcept
    {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(uuid.bytes.data()), uuid.bytes.size()));
    }
};
