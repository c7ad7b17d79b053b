/*
 * Creates UUIDs and converts them to and from text. random() fills 16 bytes from the kernel and
 * then stamps the version and variant bits over them; parse() and text() both work on the
 * 36-character dashed form, so what text() prints parse() reads back.
 */
#include "base/Uuid.h"

#include <random>
#include <sys/random.h>

namespace tarnel {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDashPosition(size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random()
{
    Uuid uuid;
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on after those already
    // filled; an error or zero leaves the rest to the fallback below.
    while (filled < uuid.bytes.size()) {
        const ssize_t got = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (got <= 0)
            break;
        filled += size_t(got);
    }
    if (filled < uuid.bytes.size()) {
        // getrandom cannot fail on a kernel that has it; this only guards old ones.
        std::random_device device;
        for (auto& byte : uuid.bytes)
            byte = uint8_t(device());
    }
    uuid.bytes[6] = uint8_t((uuid.bytes[6] & 0x0F) | 0x40); // version 4
    uuid.bytes[8] = uint8_t((uuid.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // 36 characters less four dashes leave 32 digits, so byte cannot run past the 16 bytes.
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (high < 0 || low < 0 || isDashPosition(i + 1))
            return std::nullopt;
        uuid.bytes[byte++] = uint8_t(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::text() const
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 lands at characters 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += Digits[bytes[i] >> 4];
        out += Digits[bytes[i] & 0x0F];
    }
    return out;
}

} // namespace tarnel
