/*
 * Answers questions about Wi-Fi from the proc and sys trees: signal and noise per link, which
 * interfaces are wireless, and whether a radio is blocked. Each query reads the system afresh;
 * only the two root paths are kept. A file or folder that cannot be opened gives an empty list or
 * false, so callers cannot tell it from having no Wi-Fi.
 */
#include "platform/WirelessLink.h"

#include "platform/NetLinks.h"

#include "base/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tarnel {
namespace {

// Levels print as "-56." when the driver gives dBm; the dot is dropped.
std::optional<int> level(const std::string& text)
{
    // stod throws on text that is no number or overflows; both count as no level.
    try {
        size_t used = 0;
        double value = std::stod(text, &used);
        if (used == 0 || !std::isfinite(value) || value < -1000 || value > 1000)
            return std::nullopt;
        // The range check above keeps this cast defined; it cuts toward zero, so "-56.7" gives
        // -56.
        return int(value);
    } catch (...) {
        return std::nullopt;
    }
}

// Values in sysfs end in a newline, which would defeat the exact comparisons with "wlan" and "1".
std::string trimmedFile(const std::filesystem::path& path)
{
    std::error_code error;
    std::string text = readFile(path, error);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return error ? std::string() : text;
}

} // namespace

std::vector<WirelessLink> parseProcNetWireless(std::string_view text)
{
    std::vector<WirelessLink> links;
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        // For an all-blank name find_first_not_of gives npos, which erases everything, and the
        // next check drops the line.
        name.erase(0, name.find_first_not_of(' '));
        if (name.empty() || name.find('|') != std::string::npos)
            continue;
        std::istringstream columns(line.substr(colon + 1));
        std::string status, quality, signal, noise;
        if (!(columns >> status >> quality >> signal >> noise))
            continue;
        auto signalLevel = level(signal);
        if (!signalLevel)
            continue;
        // "wlan0: 0000 54. -56. -256" gives level -56 and no noise. An unreadable noise only
        // leaves its field empty, while an unreadable signal has already dropped the line.
        WirelessLink link { name, *signalLevel, level(noise) };
        if (link.noise && *link.noise <= -256)
            link.noise.reset();
        links.push_back(link);
    }
    return links;
}

WirelessLinkSource::WirelessLinkSource(std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
{
}

std::vector<WirelessLink> WirelessLinkSource::links() const
{
    std::error_code error;
    std::string text = readFile(m_procRoot / "net" / "wireless", error);
    return error ? std::vector<WirelessLink>() : parseProcNetWireless(text);
}

std::vector<std::string> WirelessLinkSource::wirelessInterfaces() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_sysRoot / "class" / "net", error)) {
        std::string name = entry.path().filename().string();
        if (isWireless(name))
            names.push_back(name);
    }
    // Directory order is unspecified, so sorting keeps the result stable between calls.
    std::sort(names.begin(), names.end());
    return names;
}

bool WirelessLinkSource::radioBlocked() const
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_sysRoot / "class" / "rfkill", error)) {
        if (trimmedFile(entry.path() / "type") != "wlan")
            continue;
        // One blocked Wi-Fi radio is enough, even if another is on.
        if (trimmedFile(entry.path() / "soft") == "1" || trimmedFile(entry.path() / "hard") == "1")
            return true;
    }
    return false;
}

// Links are told apart in one place, the interface layer's classifyLink.
bool WirelessLinkSource::isWireless(const std::string& interface) const
{
    return classifyLink(m_sysRoot, interface) == LinkKind::WiFi;
}

// WiFi is a kind of its own in classifyLink, so it must be accepted beside Physical.
bool WirelessLinkSource::isPhysical(const std::string& interface) const
{
    const auto kind = classifyLink(m_sysRoot, interface);
    return kind == LinkKind::Physical || kind == LinkKind::WiFi;
}

} // namespace tarnel
