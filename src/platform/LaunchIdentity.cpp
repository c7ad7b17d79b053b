/*
 * Snapshots the process's ids and privilege signs, then decides from them whether the mode picked
 * by the first argument may run.
 */
#include "platform/LaunchIdentity.h"

#include <cstdlib>

#include <sys/auxv.h>
#include <unistd.h>

namespace tarnel {

LaunchIdentity LaunchIdentity::current()
{
    LaunchIdentity identity;
    identity.pkexecCaller = std::getenv("PKEXEC_UID") != nullptr;
    identity.realUid = ::getuid();
    identity.effectiveUid = ::geteuid();
    identity.realGid = ::getgid();
    identity.effectiveGid = ::getegid();
    identity.secureExecution = ::getauxval(AT_SECURE) != 0;
    return identity;
}

bool LaunchIdentity::granted() const
{
    // One sign is enough: real uid 1000 with effective uid 0 counts as granted.
    return pkexecCaller || realUid != effectiveUid || realGid != effectiveGid || secureExecution;
}

bool mayRunMode(const LaunchIdentity& identity, const char* firstArgument)
{
    if (!identity.granted())
        return true;
    // Null is tested first, because a string_view cannot be built from it.
    return firstArgument && std::string_view(firstArgument) == GrantedModeArgument;
}

} // namespace tarnel
