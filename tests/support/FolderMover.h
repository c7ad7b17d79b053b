#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace tarnel::test {

// A child process of the test's own that works in one folder and moves to a
// second when asked: what a shell's `cd` does to the working folder the
// readers see. Killed and reaped when the object goes.
class FolderMover {
public:
    FolderMover(const std::filesystem::path& first, const std::filesystem::path& second);
    ~FolderMover();
    FolderMover(const FolderMover&) = delete;
    FolderMover& operator=(const FolderMover&) = delete;

    // The child, -1 when it could not be started; it works in `first` by now.
    pid_t pid() const { return m_pid; }
    // Moves it to `second`; returns once it is there (false when it failed).
    bool move();
    // Kills and reaps it now.
    void end();

private:
    pid_t m_pid = -1;
    int m_ask = -1;  // the test writes here to move it
    int m_told = -1; // it answers here once moved
};

} // namespace tarnel::test
