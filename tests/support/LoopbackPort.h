#pragma once

namespace tarnel::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago, below the
// ephemeral range and inside the default development port range.
int freeLoopbackPort();

} // namespace tarnel::test
