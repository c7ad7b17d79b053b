#include "platform/EchoChannel.h"

namespace tarnel {

std::unique_ptr<EchoChannel> openPingToolChannel(const std::string&, const std::string&)
{
    return nullptr;
}

} // namespace tarnel
