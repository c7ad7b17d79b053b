#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The Wi-Fi link of one interface as nl80211 (the kernel's Wi-Fi interface,
// over generic netlink) tells it. Every figure is optional: drivers differ.
struct Nl80211Link {
    enum class Mode { legacy, ht, vht, he, eht }; // 802.11a/b/g, n, ac, ax, be

    std::optional<std::string> ssid;
    std::optional<uint32_t> frequencyMHz;
    std::optional<int> signal;           // dBm, of the access point we are associated with
    std::optional<double> txBitrateMbps; // current transmit rate
    std::optional<Mode> mode;            // from the transmit rate's kind
    std::optional<int> noise;            // dBm, of the channel in use
};

// Asks nl80211 about an interface; nullopt when there is no nl80211 (no
// Wi-Fi driver), no such interface, or no association. Bounded to about a
// second in all.
std::optional<Nl80211Link> readNl80211Link(const std::string& interface);

// The pieces of the replies, exposed so they can be fed recorded attributes.
// Each takes the attributes of one message (after the generic netlink header).
void parseInterfaceAttributes(std::string_view attributes, Nl80211Link& link);
// false when the message holds no station information.
bool parseStationAttributes(std::string_view attributes, Nl80211Link& link);
// Sets the noise when the survey is of the channel in use.
void parseSurveyAttributes(std::string_view attributes, Nl80211Link& link);

// "2.4 GHz", "5 GHz", "6 GHz" or nullopt; and the channel number.
std::optional<std::string> wifiBand(uint32_t frequencyMHz);
std::optional<int> wifiChannel(uint32_t frequencyMHz);

} // namespace tarnel
