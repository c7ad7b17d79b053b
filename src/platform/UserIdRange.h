#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

// The ids the system hands to people's accounts (UID_MIN to UID_MAX of login.defs);
// ids outside it belong to the system and its services.
struct UserIdRange {
    uint32_t first = 1000;
    uint32_t last = 60000;

    bool isUser(uint32_t uid) const { return uid >= first && uid <= last; }

    // The range login.defs sets; the usual defaults where it sets none or cannot be read.
    static UserIdRange read(const std::string& loginDefs = "/etc/login.defs");
    static UserIdRange parse(const std::string& text);
};

} // namespace tarnel
