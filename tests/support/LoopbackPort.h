#pragma once

namespace tarnel::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago, below the
// ephemeral range and inside the default development port range.
int freeLoopbackPort();

// True when a TCP socket can bind 127.0.0.1 at the port right now.
bool loopbackPortIsFree(int port);

} // namespace tarnel::test
