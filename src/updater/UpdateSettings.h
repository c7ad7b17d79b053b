#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

// What the build fixes about updates (build settings, see the README):
// the host serving /tarnel/update.json (empty: no update server, every check fails
// as if it were unreachable), the public key that update archives must be signed
// with (base64 of the raw Ed25519 key; empty: every download counts as unsigned),
// and this program's version and build number.
std::string builtInUpdateHost();
std::string builtInUpdateKey();
std::string appShortVersion();
// The build setting as a decimal integer (optional sign, digits only); 0 when it
// is empty or does not convert.
int64_t appBuildNumber();

} // namespace tarnel
