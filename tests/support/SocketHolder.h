#pragma once

#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace tarnel::test {

// A process of the test's own that opens, closes and passes sockets when
// told, over a unix socket pair. It keeps only its channel (fd 3) and what it
// was told to open, so two of them hold the same number of descriptors after
// the same commands. Killed and reaped by stop() or the destructor.
class SocketHolder {
public:
    // `port`: the loopback port its connections go to. `pid`: the pid to start
    // under (one just freed), where this process may choose it.
    explicit SocketHolder(uint16_t port, std::optional<pid_t> pid = std::nullopt);
    ~SocketHolder() { stop(); }
    SocketHolder(const SocketHolder&) = delete;
    SocketHolder& operator=(const SocketHolder&) = delete;

    bool started() const { return m_pid > 0; }
    // The errno of a start that failed.
    int error() const { return m_error; }
    pid_t pid() const { return m_pid; }

    // A new connection to the port; its inode, 0 when it failed.
    uint64_t connect() { return ask('c'); }
    // Closes what it opened last and connects again in its place.
    uint64_t reconnect() { return ask('r'); }
    // Listens on 127.0.0.1 at `port`; the listener's inode, 0 when it failed.
    uint64_t listen(uint16_t port);
    // Accepts a connection on the last listener it holds (one waits there
    // already); the connection's inode, 0 when none came.
    uint64_t accept() { return ask('a'); }
    // Opens a file, which takes a descriptor but is no socket.
    void openFile() { ask('n'); }
    // Closes what it opened last.
    void closeLast() { ask('x'); }
    // Sends what it opened last to `other` over a unix socket, keeping it:
    // both hold it then. Its inode, 0 when it failed.
    uint64_t passLastTo(SocketHolder& other);
    void stop();

private:
    uint64_t ask(char command);
    uint64_t reply();

    int m_channel = -1;
    pid_t m_pid = -1;
    int m_error = 0;
};

} // namespace tarnel::test
