/*
 * Asks the kernel over generic netlink for the SSID, frequency, signal, transmit rate and noise of
 * one Wi-Fi interface. readNl80211Link first resolves the nl80211 family name to the number that
 * later requests are addressed to, then asks for the interface, its station and the channel survey
 * over the same socket. GenericNetlink frames each request, matches replies by sequence number and
 * hands their attribute bytes to a callback. The parse functions walk those bytes and fill one
 * shared Nl80211Link, leaving a field unset when its attribute is absent. Band and channel are
 * worked out from a frequency alone.
 */
#include "platform/Nl80211.h"

#include <cstring>
#include <functional>
#include <vector>

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Walks netlink attributes; stops at the first one whose length does not fit.
void forEachAttribute(std::string_view data, const std::function<void(uint16_t type, std::string_view payload)>& visit)
{
    size_t offset = 0;
    while (offset + NLA_HDRLEN <= data.size()) {
        nlattr header;
        // Copied out because the view may start at any address, and reading a header in place
        // could be misaligned.
        std::memcpy(&header, data.data() + offset, sizeof header);
        // A length below the header's own size would wrap the payload size around, and a length of
        // 0 would keep the loop on the same spot forever.
        if (header.nla_len < NLA_HDRLEN || offset + header.nla_len > data.size())
            return;
        // The mask strips the nested and byte-order flags that share the type field.
        visit(uint16_t(header.nla_type & NLA_TYPE_MASK),
            data.substr(offset + NLA_HDRLEN, header.nla_len - NLA_HDRLEN));
        // nla_len leaves out the padding: a length of 7 puts the next header 8 bytes on. Unpadded
        // data at the end may push offset past the size, which ends the loop.
        offset += NLA_ALIGN(header.nla_len);
    }
}

// Reads a number in host byte order. A payload that is too short gives nullopt; bytes beyond the
// size of T are ignored.
template <typename T>
std::optional<T> scalar(std::string_view payload)
{
    if (payload.size() < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, payload.data(), sizeof value);
    return value;
}

// Both rate attributes are collected before one is chosen, so their order in the message does not
// matter. Without an MCS attribute the mode is legacy.
void parseRate(std::string_view rate, Nl80211Link& link)
{
    std::optional<double> bitrate32;
    std::optional<double> bitrate16;
    Nl80211Link::Mode mode = Nl80211Link::Mode::legacy;
    forEachAttribute(rate, [&](uint16_t type, std::string_view payload) {
        switch (type) {
        case NL80211_RATE_INFO_BITRATE32:
            if (auto v = scalar<uint32_t>(payload))
                bitrate32 = double(*v) / 10.0; // units of 100 kbit/s
            break;
        case NL80211_RATE_INFO_BITRATE:
            if (auto v = scalar<uint16_t>(payload))
                bitrate16 = double(*v) / 10.0;
            break;
        case NL80211_RATE_INFO_MCS:
            // Mode is declared from oldest to newest, so max keeps the newest kind if several
            // appear.
            mode = std::max(mode, Nl80211Link::Mode::ht);
            break;
        case NL80211_RATE_INFO_VHT_MCS:
            mode = std::max(mode, Nl80211Link::Mode::vht);
            break;
        case NL80211_RATE_INFO_HE_MCS:
            mode = std::max(mode, Nl80211Link::Mode::he);
            break;
        case NL80211_RATE_INFO_EHT_MCS:
            mode = std::max(mode, Nl80211Link::Mode::eht);
            break;
        default:
            break;
        }
    });
    // The 16-bit figure ends at 6553.5 Mbit/s, so the 32-bit one is preferred. A raw value of 8667
    // is 866.7 Mbit/s.
    link.txBitrateMbps = bitrate32 ? bitrate32 : bitrate16;
    link.mode = mode;
}

// One generic netlink conversation on a socket of its own.
class GenericNetlink {
public:
    // On failure m_fd stays or becomes -1, so ok() must be asked before the first request.
    GenericNetlink()
    {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
        if (m_fd < 0)
            return;
        // Limits each recv to 300 ms, so a request that gets no reply returns instead of blocking.
        timeval timeout { 0, 300'000 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_nl local {};
        local.nl_family = AF_NETLINK;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(m_fd);
            // Keeps the destructor from closing the same descriptor twice.
            m_fd = -1;
        }
    }
    ~GenericNetlink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Sends one request and hands each reply's attributes to `visit`; false
    // when the kernel answered with an error or nothing came.
    bool request(uint16_t family, uint8_t command, bool dump, const std::vector<std::pair<uint16_t, std::string>>& attrs,
        const std::function<void(std::string_view attributes)>& visit)
    {
        // Room for both headers comes first; they are filled in last, when the attributes have
        // settled the total length.
        std::string message(NLMSG_HDRLEN + GENL_HDRLEN, '\0');
        for (const auto& [type, value] : attrs) {
            // The length counts header and value but not the padding added below: a 5-byte value
            // gives 9 and takes up 12 bytes.
            nlattr header { uint16_t(NLA_HDRLEN + value.size()), type };
            std::string piece(reinterpret_cast<const char*>(&header), sizeof header);
            piece += value;
            piece.resize(NLA_ALIGN(piece.size()), '\0');
            message += piece;
        }
        nlmsghdr header {};
        header.nlmsg_len = uint32_t(message.size());
        header.nlmsg_type = family;
        // A dump ends with NLMSG_DONE. A plain request asks for an acknowledgement so that it too
        // has a definite end and need not wait for the timeout.
        header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : NLM_F_ACK);
        header.nlmsg_seq = ++m_sequence;
        genlmsghdr generic { command, 1, 0 };
        std::memcpy(message.data(), &header, sizeof header);
        std::memcpy(message.data() + NLMSG_HDRLEN, &generic, sizeof generic);
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
            != ssize_t(message.size()))
            return false;

        std::vector<char> buffer(32768);
        bool answered = false;
        // A bounded number of reads: a dump of one interface's stations or
        // surveys is a handful of messages.
        for (int reads = 0; reads < 64; ++reads) {
            // A timeout or error after some data still counts as answered.
            ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return answered;
            size_t left = size_t(got);
            for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(reply, left);
                 reply = NLMSG_NEXT(reply, left)) {
                // A late reply to an earlier request on this socket carries a lower number and
                // must not reach this visitor.
                if (reply->nlmsg_seq != m_sequence)
                    continue;
                if (reply->nlmsg_type == NLMSG_DONE)
                    return answered;
                if (reply->nlmsg_type == NLMSG_ERROR) {
                    // The length is checked before the error code is read. An acknowledgement with
                    // no data before it gives false.
                    auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(reply));
                    // An acknowledgement (error 0) ends a plain request.
                    return reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == 0 && answered;
                }
                // Also keeps the subtraction below from wrapping around.
                if (reply->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN)
                    continue;
                answered = true;
                // The view points into buffer, which the next recv overwrites, so visitors must
                // copy what they keep.
                const char* attributes = static_cast<const char*>(NLMSG_DATA(reply)) + GENL_HDRLEN;
                visit(std::string_view(attributes, reply->nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN));
            }
        }
        return answered;
    }

private:
    int m_fd = -1;
    uint32_t m_sequence = 0;
};

std::string u32Attribute(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

void parseInterfaceAttributes(std::string_view attributes, Nl80211Link& link)
{
    forEachAttribute(attributes, [&](uint16_t type, std::string_view payload) {
        // An empty SSID leaves the field unset rather than set to an empty string.
        if (type == NL80211_ATTR_SSID && !payload.empty())
            link.ssid = std::string(payload);
        else if (type == NL80211_ATTR_WIPHY_FREQ)
            link.frequencyMHz = scalar<uint32_t>(payload);
    });
}

bool parseStationAttributes(std::string_view attributes, Nl80211Link& link)
{
    bool found = false;
    forEachAttribute(attributes, [&](uint16_t type, std::string_view payload) {
        if (type != NL80211_ATTR_STA_INFO)
            return;
        // Set by the presence of the station block alone; signal and rate may both be missing from
        // it.
        found = true;
        forEachAttribute(payload, [&](uint16_t infoType, std::string_view info) {
            if (infoType == NL80211_STA_INFO_SIGNAL) {
                // The byte is signed: 0xC4 is -60 dBm.
                if (auto v = scalar<int8_t>(info))
                    link.signal = *v;
            } else if (infoType == NL80211_STA_INFO_TX_BITRATE) {
                parseRate(info, link);
            }
        });
    });
    return found;
}

void parseSurveyAttributes(std::string_view attributes, Nl80211Link& link)
{
    forEachAttribute(attributes, [&](uint16_t type, std::string_view payload) {
        if (type != NL80211_ATTR_SURVEY_INFO)
            return;
        // A survey dump sends a message per channel. The in-use mark is a flag without payload,
        // and it may come before or after the noise, so both are gathered first.
        bool inUse = false;
        std::optional<int> noise;
        forEachAttribute(payload, [&](uint16_t infoType, std::string_view info) {
            if (infoType == NL80211_SURVEY_INFO_IN_USE)
                inUse = true;
            else if (infoType == NL80211_SURVEY_INFO_NOISE)
                if (auto v = scalar<int8_t>(info))
                    noise = *v;
        });
        if (inUse && noise)
            link.noise = noise;
    });
}

std::optional<std::string> wifiBand(uint32_t mhz)
{
    // Frequencies in the gaps between the ranges, such as 5900, have no band.
    if (mhz >= 2400 && mhz <= 2500)
        return "2.4 GHz";
    if (mhz >= 5150 && mhz <= 5895)
        return "5 GHz";
    if (mhz >= 5925 && mhz <= 7125)
        return "6 GHz";
    return std::nullopt;
}

std::optional<int> wifiChannel(uint32_t mhz)
{
    // Channel 14 is off the 5 MHz grid: the formula below would make it 15.
    if (mhz == 2484)
        return 14;
    // 2437 gives 30 / 5 = 6. Division rounds down for a frequency between channels.
    if (mhz >= 2412 && mhz < 2484)
        return int(mhz - 2407) / 5;
    // This 6 GHz channel lies below the base of 5950 used next, so it needs its own case.
    if (mhz == 5935)
        return 2;
    // 5955 gives channel 1 and 7115 gives 233.
    if (mhz >= 5955 && mhz <= 7115)
        return int(mhz - 5950) / 5;
    // 5180 gives 36. The range starts below that of wifiBand, so 5000 to 5149 has a channel number
    // but no band.
    if (mhz >= 5000 && mhz <= 5895)
        return int(mhz - 5000) / 5;
    return std::nullopt;
}

std::optional<Nl80211Link> readNl80211Link(const std::string& interface)
{
    unsigned index = ::if_nametoindex(interface.c_str());
    if (index == 0)
        return std::nullopt;
    GenericNetlink netlink;
    if (!netlink.ok())
        return std::nullopt;
    std::optional<uint16_t> family;
    // The attribute's length must cover the name's closing NUL, which std::string would leave out.
    // The results of these requests are ignored: what the visitors stored decides.
    netlink.request(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, false,
        { { CTRL_ATTR_FAMILY_NAME, std::string(NL80211_GENL_NAME) + '\0' } }, [&](std::string_view attributes) {
            forEachAttribute(attributes, [&](uint16_t type, std::string_view payload) {
                if (type == CTRL_ATTR_FAMILY_ID)
                    family = scalar<uint16_t>(payload);
            });
        });
    if (!family)
        return std::nullopt;
    const std::vector<std::pair<uint16_t, std::string>> byIndex { { NL80211_ATTR_IFINDEX, u32Attribute(index) } };
    Nl80211Link link;
    netlink.request(*family, NL80211_CMD_GET_INTERFACE, false, byIndex,
        [&](std::string_view attributes) { parseInterfaceAttributes(attributes, link); });
    bool associated = false;
    // A dump, because fetching a single station would need the access point's address, which is
    // not known here.
    netlink.request(*family, NL80211_CMD_GET_STATION, true, byIndex, [&](std::string_view attributes) {
        // A client has one station: the access point it is associated with.
        if (!associated)
            associated = parseStationAttributes(attributes, link);
    });
    // Without a station the SSID and frequency already read are discarded, and the survey is not
    // asked for.
    if (!associated)
        return std::nullopt;
    // Comes last because it is optional: if it fails, only the noise stays unset.
    netlink.request(*family, NL80211_CMD_GET_SURVEY, true, byIndex,
        [&](std::string_view attributes) { parseSurveyAttributes(attributes, link); });
    return link;
}

} // namespace tarnel
