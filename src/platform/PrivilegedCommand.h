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
};

// launcher is pkexec's path (a test passes a stand-in).
PrivilegedRun runPrivileged(const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& launcher = "/usr/bin/pkexec");

} // namespace tarnel::platform
