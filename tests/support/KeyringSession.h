#pragma once

#include "support/TempDir.h"

#include <string>

#include <sys/types.h>

namespace tarnel::test {

// A real Secret Service for the test process: a private session bus and
// gnome-keyring-daemon on it, unlocked without a prompt, with its keyring files
// in a throwaway home. The process's DBUS_SESSION_BUS_ADDRESS points at the bus
// from then on, so start it before anything in the process reaches the bus.
// One per process (libsecret keeps its first connection).
class KeyringSession {
public:
    // The process's session, started on first use; check running() and skip with skipReason().
    static KeyringSession& shared();

    bool running() const { return m_keyring > 0; }
    const std::string& skipReason() const { return m_skipReason; }
    ~KeyringSession();

private:
    KeyringSession();
    TempDir m_home;
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
    std::string m_skipReason;
};

} // namespace tarnel::test
