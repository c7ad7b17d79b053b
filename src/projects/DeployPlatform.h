#pragma once

#include "model/DeployTarget.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The platform's display name ("Railway", "Fly.io", ...).
std::string_view deployPlatformName(DeployTarget::Platform platform);

// Exactly a display name; anything else is absent.
std::optional<DeployTarget::Platform> deployPlatformFromName(std::string_view text);

// The first platform, in declaration order, whose key (the display name in lower
// case without ".io") occurs in the lower-cased text.
std::optional<DeployTarget::Platform> matchingDeployPlatform(const std::optional<std::string>& text);

// A target's identity: the display name followed by its name, without separator.
std::string deployTargetID(const DeployTarget& target);

} // namespace tarnel
