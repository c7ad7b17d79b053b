#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

// Opens a terminal window whose shell starts in the folder. The path is passed on as it
// stands, never pasted into command text; a terminal that cannot be started is told
// through the desktop openers' failure reporter.
void openFolderInTerminal(const std::string& path);

// Opens "http://localhost:<port>" in the default browser; nothing is reported when it fails.
void openLocalhost(int64_t port);

// "http://localhost:" and the port in plain digits, without grouping.
std::string localhostAddress(int64_t port);

// Where both openers send their request; tests put their own in place. The defaults start the
// terminal through the project launcher and hand the address to the desktop.
struct OpenerHooks {
    std::function<void(const std::string& folder)> terminal;
    std::function<void(const std::string& address)> browser;
};
OpenerHooks& openerHooks();

} // namespace tarnel
