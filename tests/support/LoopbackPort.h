#pragma once

#include <cstddef>

namespace tarnel::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago, below the
// ephemeral range and inside the default development port range.
int freeLoopbackPort();

// True when a TCP socket can bind 127.0.0.1 at the port right now.
bool loopbackPortIsFree(int port);

// A TCP connection of this test's to 127.0.0.1 at `port`, blocking; -1 when
// it failed. System calls only: a forked child may call it.
int connectToLoopback(int port);

// A TCP socket of this test listening on a port the system picks, on 127.0.0.1
// (AF_INET) or on ::1 only (AF_INET6), not blocking; `port` is set. -1 when
// the family can't be had here.
int listenOnLoopback(int family, int& port);

// Sends `bytes` from `from` and receives them all at `to`, two ends of one
// connection of this test's.
void sendThrough(int from, int to, std::size_t bytes);

} // namespace tarnel::test
