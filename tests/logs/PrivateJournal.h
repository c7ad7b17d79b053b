#pragma once

#include <map>
#include <string>
#include <sys/types.h>

namespace tarnel::test {

// A journald instance of our own: a private namespace with a unique name, started
// for a test and stopped with everything it wrote when the test ends. Needs root
// and /lib/systemd/systemd-journald; `ready()` says whether it runs.
class PrivateJournal {
public:
    PrivateJournal();
    ~PrivateJournal();
    PrivateJournal(const PrivateJournal&) = delete;
    PrivateJournal& operator=(const PrivateJournal&) = delete;

    bool ready() const { return m_pid > 0; }
    const std::string& name() const { return m_name; }
    const std::string& whyNot() const { return m_whyNot; }
    // The folder journald keeps the namespace's files in; journal files put there are read with them.
    const std::string& storage() const { return m_storage; }

    // Writes one entry as a native datagram from this process (so its _PID is ours).
    bool send(const std::map<std::string, std::string>& fields) const;
    // Writes one line through the syslog socket with `logger`, from another process.
    bool logger(const std::string& tag, const std::string& message, const std::string& priority = "user.err") const;
    // Waits until the namespace holds at least `count` entries.
    bool waitForEntries(size_t count) const;
    // Waits until a message (one line) is stored: entries sent through different sockets may
    // be stored in any order.
    bool waitForMessage(const std::string& message) const;

private:
    std::string m_name;
    std::string m_runtime;
    std::string m_storage;
    pid_t m_pid = -1;
    std::string m_whyNot;
};

} // namespace tarnel::test
