#pragma once

#include <string>
#include <vector>

// Runs a program with administrator rights through pkexec, as an argument vector
// (never a shell string), and waits for it.
namespace tarnel::platform {

struct PrivilegedRun {
    bool started = false;
    int exitStatus = -1;     // the program's status, or pkexec's own
    bool dismissed = false;  // pkexec: the user dismissed or failed the authentication (126)
    bool notAuthorized = false; // pkexec: not authorized or could not run (127)
    std::string error;       // why it could not start
    std::string output;      // standard output
    std::string errorOutput; // standard error
};

// launcher is pkexec's path (a test passes a stand-in). Standard output and
// standard error are drained together, so a child that fills one pipe before it
// writes the other never stalls.
PrivilegedRun runPrivileged(const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& launcher = "/usr/bin/pkexec");

// Whether pkexec may run path: the file and every folder above it (links
// resolved) belong to root and nobody else can write them, so no user can change
// what runs as root.
bool isSafeForAdministrator(const std::string& path);

} // namespace tarnel::platform
