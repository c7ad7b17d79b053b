/*
 * Finds a name to show for the machine by trying firmware strings in order of preference. Each
 * candidate goes through cleaned(), and one that is absent, unprintable or a placeholder falls
 * through to the next source.
 */
#include "platform/MachineName.h"

#include "platform/SysFs.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnel {
namespace {

// Firmware fills unset DMI strings with these; they name nothing.
bool isPlaceholder(std::string_view value)
{
    // The comparison is exact on the whole text, so entries in the list must be written in lower
    // case.
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::string_view, 9> Placeholders = { "", "to be filled by o.e.m.", "system product name",
        "default string", "not applicable", "none", "unknown", "o.e.m.", "not specified" };
    return std::find(Placeholders.begin(), Placeholders.end(), lower) != Placeholders.end();
}

std::optional<std::string> cleaned(std::optional<std::string> value)
{
    if (!value)
        return std::nullopt;
    // A device tree string ends in a NUL byte. It has to be cut off before the control character
    // check below, which would otherwise reject the name.
    std::string text = value->substr(0, value->find('\0'));
    text = text.substr(0, text.find(" ("));
    text = std::string(sysfs::trim(text));
    // Keep only printable text; firmware strings are sometimes binary junk.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return std::nullopt;
    if (isPlaceholder(text))
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> readProductName(const std::filesystem::path& sysRoot)
{
    if (auto name = cleaned(sysfs::readLine(sysRoot / "class/dmi/id/product_name")))
        return name;
    if (auto family = cleaned(sysfs::readLine(sysRoot / "class/dmi/id/product_family")))
        return family;
    return cleaned(sysfs::readText(sysRoot / "firmware/devicetree/base/model", 4096));
}

} // namespace tarnel
