#include "platform/UserIdRange.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tarnel {

UserIdRange UserIdRange::parse(const std::string& text)
{
    UserIdRange range;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key >> value) || key.starts_with("#"))
            continue;
        uint32_t number = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (ec != std::errc() || end != value.data() + value.size())
            continue;
        if (key == "UID_MIN")
            range.first = number;
        else if (key == "UID_MAX")
            range.last = number;
    }
    if (range.first > range.last)
        return {};
    return range;
}

UserIdRange UserIdRange::read(const std::string& loginDefs)
{
    std::ifstream in(loginDefs);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

} // namespace tarnel
