#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tarnel::test {

// Starts a helper program (a bus, a stand-in server, a display) with its output
// discarded; -1 when it could not be started.
pid_t spawnQuiet(const std::vector<std::string>& arguments);
// Runs one to its end.
void runQuiet(const std::vector<std::string>& arguments);
// Starts Xvfb with `arguments` after the display, which the server chooses itself among
// the free ones (so tests running side by side never share one) and which is returned
// in `display` (":N") once it accepts clients; -1 when it did not start.
pid_t spawnXvfb(const std::vector<std::string>& arguments, std::string& display);
// Ends a helper the test started and reaps it.
void stopChild(pid_t pid);
// Waits up to 20 s for `parent`, a child of the test, to have started one child of its own,
// then kills the parent with SIGKILL and reaps it. True when that child ended within 30 s
// (whoever reaps it); one still running then is killed, and `problem` says what went wrong.
bool childEndsWhenKilled(pid_t parent, std::string& problem);

// Runs body in a forked child of the test and returns the child's exit status: what
// body returned, `thrown` when it threw, -1 when the child could not start or did not exit.
int exitStatusOfChild(const std::function<int()>& body, int thrown);

// A session bus of the test's own, listening on `socket`; returns the daemon
// (-1 when it did not start) once the socket is there, and its address in `address`.
pid_t spawnPrivateBus(const std::filesystem::path& socket, std::string& address);

} // namespace tarnel::test
