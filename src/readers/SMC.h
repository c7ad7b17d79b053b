#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The 80-byte record exchanged with the system management controller, in
// host byte order for the multi-byte fields.
struct SMCRequest {
    static constexpr size_t Size = 80;
    static constexpr uint8_t ReadKey = 5;
    static constexpr uint8_t KeyAtIndex = 8;
    static constexpr uint8_t KeyInformation = 9;

    uint32_t key = 0;
    uint32_t dataSize = 0;
    uint32_t dataType = 0;
    uint8_t dataAttributes = 0;
    uint8_t result = 0;
    uint8_t status = 0;
    uint8_t command = 0;
    uint32_t index = 0;
    std::array<uint8_t, 32> bytes {};

    std::array<uint8_t, Size> encode() const;
    static SMCRequest decode(const std::array<uint8_t, Size>& raw);
};

// Carries one request to a controller and brings back its answer; nullopt
// when the call itself failed. The kernel's user client is one transport;
// tests and machines without a controller use others.
class SMCTransport {
public:
    virtual ~SMCTransport() = default;
    virtual std::optional<std::array<uint8_t, SMCRequest::Size>> call(const std::array<uint8_t, SMCRequest::Size>& request) = 0;
};

// Folds a key's bytes into its four-character code, most significant first.
uint32_t fourCharCode(const std::string& text);
// The four bytes of a code as text, most significant first.
std::string fourCharText(uint32_t code);

// A client of the system management controller: reads single keys, decodes
// their bytes by type and remembers each key's size and type.
class SMC {
public:
    struct KeyInfo {
        uint32_t dataSize = 0;
        uint32_t dataType = 0;
        uint8_t dataAttributes = 0;
    };

    // A connected client, or null when there is no controller. Linux offers
    // no controller, so `open()` without a transport always gives null.
    static std::unique_ptr<SMC> open(std::unique_ptr<SMCTransport> transport = nullptr);

    std::optional<double> readKey(const std::string& key);
    std::vector<std::string> allKeys();
    std::optional<KeyInfo> keyInfo(uint32_t code);
    std::optional<SMCRequest> call(const SMCRequest& request);

    // Decodes a value's bytes by its type code; nullopt for unknown types or
    // too few bytes.
    static std::optional<double> decode(uint32_t dataType, const std::vector<uint8_t>& bytes);

private:
    explicit SMC(std::unique_ptr<SMCTransport> transport);

    std::unique_ptr<SMCTransport> m_transport;
    std::map<uint32_t, KeyInfo> m_infoCache;
};

} // namespace tarnel
