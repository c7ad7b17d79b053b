/*
 * Hands build-time macros to the program as values. The #ifndef defaults let a build that sets no
 * host, key or build number still compile, and an empty version is shown as "?".
 */
#include "updater/UpdateSettings.h"

#include "updater/UpdateFeed.h"

#ifndef TARNEL_UPDATE_HOST
#define TARNEL_UPDATE_HOST ""
#endif
#ifndef TARNEL_UPDATE_PUBLIC_KEY
#define TARNEL_UPDATE_PUBLIC_KEY ""
#endif
#ifndef TARNEL_BUILD_NUMBER
#define TARNEL_BUILD_NUMBER ""
#endif

namespace tarnel {

std::string builtInUpdateHost()
{
    return TARNEL_UPDATE_HOST;
}

std::string builtInUpdateKey()
{
    return TARNEL_UPDATE_PUBLIC_KEY;
}

std::string appShortVersion()
{
    const std::string version = TARNEL_VERSION;
    return version.empty() ? "?" : version;
}

int64_t appBuildNumber()
{
    return parseDecimalInteger(TARNEL_BUILD_NUMBER).value_or(0);
}

} // namespace tarnel
