/*
 * Exchanges fixed 80-byte records with a management controller and turns its typed answers into
 * doubles. A read takes two steps: the key's name is folded into a number and its size and type
 * are looked up, then a second request carrying that size fetches the bytes, which are decoded by
 * type. Transport failures and non-zero result bytes both come back as nullopt. Key information is
 * cached for the client's life in a map without a lock, so calls on one client must not overlap.
 */
#include "readers/SMC.h"

#include <cstring>

namespace tarnel {
namespace {

// The width written is that of the argument's type, so changing a field's type in SMCRequest also
// changes how many bytes land in the record. Copying with memcpy avoids any demand on the
// alignment of the offset.
template <typename T>
void put(std::array<uint8_t, SMCRequest::Size>& raw, size_t offset, T value)
{
    std::memcpy(raw.data() + offset, &value, sizeof value);
}

template <typename T>
T get(const std::array<uint8_t, SMCRequest::Size>& raw, size_t offset)
{
    T value {};
    std::memcpy(&value, raw.data() + offset, sizeof value);
    return value;
}

// Needs at least two bytes, which decode checks before each call. The bytes 0x01 0x90 give 400.
uint16_t bigEndian16(const std::vector<uint8_t>& bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

} // namespace

std::array<uint8_t, SMCRequest::Size> SMCRequest::encode() const
{
    // Zeroed first because the fields leave gaps, such as bytes 4 to 27, that would otherwise go
    // out uninitialised.
    std::array<uint8_t, Size> raw {};
    put(raw, 0, key);
    put(raw, 28, dataSize);
    put(raw, 32, dataType);
    raw[36] = dataAttributes;
    raw[40] = result;
    raw[41] = status;
    raw[42] = command;
    put(raw, 44, index);
    std::memcpy(raw.data() + 48, bytes.data(), bytes.size());
    return raw;
}

// The offsets must stay equal to those in encode, or the two directions disagree about the record.
SMCRequest SMCRequest::decode(const std::array<uint8_t, Size>& raw)
{
    SMCRequest request;
    request.key = get<uint32_t>(raw, 0);
    request.dataSize = get<uint32_t>(raw, 28);
    request.dataType = get<uint32_t>(raw, 32);
    request.dataAttributes = raw[36];
    request.result = raw[40];
    request.status = raw[41];
    request.command = raw[42];
    request.index = get<uint32_t>(raw, 44);
    std::memcpy(request.bytes.data(), raw.data() + 48, request.bytes.size());
    return request;
}

uint32_t fourCharCode(const std::string& text)
{
    uint32_t code = 0;
    // Taking each byte as unsigned keeps one above 0x7f from being sign-extended over the bytes
    // already folded in. Only the last four bytes of a longer text survive.
    for (unsigned char byte : text)
        code = (code << 8) | byte; // modulo 2^32 by the width of the type
    return code;
}

std::string fourCharText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text.push_back(static_cast<char>((code >> shift) & 0xff));
    return text;
}

std::unique_ptr<SMC> SMC::open(std::unique_ptr<SMCTransport> transport)
{
    if (!transport)
        return nullptr;
    return std::unique_ptr<SMC>(new SMC(std::move(transport)));
}

SMC::SMC(std::unique_ptr<SMCTransport> transport)
    : m_transport(std::move(transport))
{
}

std::optional<SMCRequest> SMC::call(const SMCRequest& request)
{
    auto answer = m_transport->call(request.encode());
    if (!answer)
        return std::nullopt;
    SMCRequest decoded = SMCRequest::decode(*answer);
    if (decoded.result != 0)
        return std::nullopt;
    return decoded;
}

std::optional<SMC::KeyInfo> SMC::keyInfo(uint32_t code)
{
    if (auto cached = m_infoCache.find(code); cached != m_infoCache.end())
        return cached->second;
    SMCRequest request;
    request.key = code;
    request.command = SMCRequest::KeyInformation;
    auto answer = call(request);
    if (!answer)
        return std::nullopt;
    KeyInfo info { answer->dataSize, answer->dataType, answer->dataAttributes };
    // Only successes are remembered, so a key whose lookup failed is asked for again next time.
    m_infoCache.emplace(code, info);
    return info;
}

std::optional<double> SMC::decode(uint32_t dataType, const std::vector<uint8_t>& bytes)
{
    std::string type = fourCharText(dataType);
    size_t n = bytes.size();
    // The trailing space is part of the four-character type. The float is copied in host byte
    // order, unlike the integer types below, which are read most significant byte first.
    if (type == "flt " && n >= 4) {
        float value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return static_cast<double>(value);
    }
    if (type == "ui8 " && n >= 1)
        return static_cast<double>(bytes[0]);
    if (type == "ui16" && n >= 2)
        return static_cast<double>(bigEndian16(bytes));
    if (type == "ui32" && n >= 4)
        return static_cast<double>((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3]);
    // Signed, with eight fraction bits: 0x19 0x80 is 6528, and 6528 / 256 gives 25.5. The cast to
    // int16_t must come before the division, or negative values would turn into large positive
    // ones.
    if (type == "sp78" && n >= 2)
        return static_cast<double>(static_cast<int16_t>(bigEndian16(bytes))) / 256.0;
    // Unsigned, with two fraction bits: 0x12 0xC0 is 4800, which gives 1200.
    if (type == "fpe2" && n >= 2)
        return static_cast<double>(bigEndian16(bytes)) / 4.0;
    if (type == "si16" && n >= 2)
        return static_cast<double>(static_cast<int16_t>(bigEndian16(bytes)));
    return std::nullopt;
}

std::optional<double> SMC::readKey(const std::string& key)
{
    uint32_t code = fourCharCode(key);
    auto info = keyInfo(code);
    if (!info || info->dataSize == 0)
        return std::nullopt;
    SMCRequest request;
    request.key = code;
    request.dataSize = info->dataSize;
    request.command = SMCRequest::ReadKey;
    auto answer = call(request);
    if (!answer)
        return std::nullopt;
    // The reported size may exceed the 32 bytes a record carries; without this limit the copy
    // would run past the array.
    size_t count = std::min<size_t>(info->dataSize, answer->bytes.size());
    std::vector<uint8_t> bytes(answer->bytes.begin(), answer->bytes.begin() + static_cast<ptrdiff_t>(count));
    return decode(info->dataType, bytes);
}

std::vector<std::string> SMC::allKeys()
{
    std::vector<std::string> keys;
    auto count = readKey("#KEY");
    // A count that is not a finite number below any real controller's size reads as none.
    if (!count || !(*count >= 1) || *count > 100000)
        return keys;
    auto total = static_cast<uint32_t>(*count);
    for (uint32_t i = 0; i < total; ++i) {
        SMCRequest request;
        request.command = SMCRequest::KeyAtIndex;
        request.index = i;
        // An index that fails is skipped, so the list can be shorter than the count.
        if (auto answer = call(request))
            keys.push_back(fourCharText(answer->key));
    }
    return keys;
}

} // namespace tarnel
