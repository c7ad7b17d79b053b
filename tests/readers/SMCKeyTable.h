/*
 * Answers requests from an in-memory list of keys, in place of the hardware behind SMCTransport.
 * Each call is counted, decoded and matched, either by position in the list or by four-character
 * code, and a result of 0 marks a hit while 1 marks a miss. The counter is shared with the test,
 * so it stays readable after the table itself has been handed to a reader.
 */
#pragma once

#include "readers/SMC.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test {

// A controller answering from a table of keys, counting the calls it gets.
class SMCKeyTable : public SMCTransport {
public:
    struct Key {
        std::string type;
        std::vector<uint8_t> bytes;
        uint32_t size = 0; // 0: the size of `bytes`
    };
    SMCKeyTable(std::vector<std::pair<std::string, Key>> keys, std::shared_ptr<int> calls)
        : m_keys(std::move(keys))
        , m_calls(std::move(calls))
    {
    }

    std::optional<std::array<uint8_t, SMCRequest::Size>> call(const std::array<uint8_t, SMCRequest::Size>& raw) override
    {
        ++*m_calls;
        SMCRequest request = SMCRequest::decode(raw);
        SMCRequest answer;
        answer.result = 1;
        if (request.command == SMCRequest::KeyAtIndex) {
            // An index past the end and the one in m_failIndex both keep result 1, so a single key
            // can fail in the middle of a listing.
            if (request.index < m_keys.size() && request.index != m_failIndex) {
                answer.key = fourCharCode(m_keys[request.index].first);
                answer.result = 0;
            }
            return answer.encode();
        }
        for (const auto& [name, key] : m_keys) {
            if (fourCharCode(name) != request.key)
                continue;
            answer.key = request.key;
            answer.result = 0;
            if (request.command == SMCRequest::KeyInformation) {
                // With no bytes and no declared size this announces a length of 0.
                answer.dataSize = key.size ? key.size : static_cast<uint32_t>(key.bytes.size());
                answer.dataType = fourCharCode(key.type);
            } else if (request.command == SMCRequest::ReadKey) {
                // An answer carries at most 32 value bytes, so a 40-byte key is cut to its first
                // 32.
                std::memcpy(answer.bytes.data(), key.bytes.data(), std::min<size_t>(key.bytes.size(), 32));
            }
        }
        return answer.encode();
    }

    // Changes a key's value bytes, as a sensor's reading changes.
    void setBytes(const std::string& name, std::vector<uint8_t> bytes)
    {
        // An unknown name changes nothing, and a declared size stays as it was.
        for (auto& [keyName, key] : m_keys) {
            if (keyName == name)
                key.bytes = std::move(bytes);
        }
    }

    // The default lies beyond the tables built here, so no index is refused until a test sets it.
    uint32_t m_failIndex = UINT32_MAX;

private:
    std::vector<std::pair<std::string, Key>> m_keys;
    std::shared_ptr<int> m_calls;
};

// A value's bytes for the types the tests use.
inline std::vector<uint8_t> floatBytes(float value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

} // namespace tarnel::test
