#include "app/TerminalOpeners.h"

#include "app/DesktopOpeners.h"
#include "projects/OpenInTerminal.h"

#include <QUrl>

namespace tarnel {

OpenerHooks& openerHooks()
{
    static OpenerHooks hooks {
        [](const std::string& folder) {
            // The terminal starts in the folder and runs the user's shell there itself; a
            // desktop without one is told so, as the click would otherwise do nothing.
            if (auto failure = ServerControl::openTerminalIn(folder))
                DesktopOpeners::tellFailure(*failure);
        },
        [](const std::string& address) {
            QUrl url(QString::fromStdString(address), QUrl::StrictMode);
            // The link goes to xdg-open as one argument word; a desktop with no browser
            // for it is told when xdg-open gives up.
            if (url.isValid())
                DesktopOpeners::openWithDefaultApp(url.toString(QUrl::FullyEncoded).toStdString());
        },
    };
    return hooks;
}

std::string localhostAddress(int64_t port)
{
    return "http://localhost:" + std::to_string(port);
}

void openFolderInTerminal(const std::string& path)
{
    if (openerHooks().terminal)
        openerHooks().terminal(path);
}

void openLocalhost(int64_t port)
{
    if (openerHooks().browser)
        openerHooks().browser(localhostAddress(port));
}

} // namespace tarnel
