/*
 * Runs a forked child that changes folder on request, with one pipe carrying requests and another
 * carrying answers. The constructor waits for the child's first byte, so a caller that sees a
 * valid pid knows the child is in the first folder. After that, move() sends one byte and waits
 * for the next answer.
 */
#include "support/FolderMover.h"

#include "support/Spawn.h"

#include <unistd.h>

namespace tarnel::test {

FolderMover::FolderMover(const std::filesystem::path& first, const std::filesystem::path& second)
{
    int ask[2];
    int told[2];
    if (::pipe(ask) != 0)
        return;
    if (::pipe(told) != 0) {
        ::close(ask[0]);
        ::close(ask[1]);
        return;
    }
    // Made before fork: only async-signal-safe calls in the child.
    const std::string one = first.string();
    const std::string two = second.string();
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        if (::chdir(one.c_str()) != 0 || ::write(told[1], "1", 1) != 1 || ::read(ask[0], &byte, 1) != 1
            || ::chdir(two.c_str()) != 0 || ::write(told[1], "2", 1) != 1)
            ::_exit(1);
        [[maybe_unused]] auto until = ::read(ask[0], &byte, 1); // until the test ends it
        ::_exit(0);
    }
    ::close(ask[0]);
    ::close(told[1]);
    m_ask = ask[1];
    m_told = told[0];
    char byte = 0;
    if (child > 0 && ::read(m_told, &byte, 1) == 1)
        m_pid = child;
    else
        stopChild(child);
}

FolderMover::~FolderMover()
{
    end();
    if (m_ask >= 0)
        ::close(m_ask);
    if (m_told >= 0)
        ::close(m_told);
}

bool FolderMover::move()
{
    char byte = 0;
    // Works once: a second request ends the child's last read and it exits, so the answer pipe
    // closes and this returns false.
    return m_pid > 0 && ::write(m_ask, "x", 1) == 1 && ::read(m_told, &byte, 1) == 1;
}

void FolderMover::end()
{
    stopChild(m_pid);
    m_pid = -1;
}

} // namespace tarnel::test
