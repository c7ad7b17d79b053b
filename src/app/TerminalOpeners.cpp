#include "app/TerminalOpeners.h"

#include "projects/OpenInTerminal.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace tarnel {

OpenerHooks& openerHooks()
{
    static OpenerHooks hooks {
        [](const std::string& folder) {
            // The terminal starts in the folder and runs the user's shell there itself.
            ServerControl::openTerminalIn(folder);
        },
        [](const std::string& address) {
            QUrl url(QString::fromStdString(address), QUrl::StrictMode);
            // Where the display layer has no handler of its own, hand the link to xdg-open
            // as one argument word.
            if (url.isValid() && !QDesktopServices::openUrl(url))
                QProcess::startDetached(QStringLiteral("xdg-open"), { url.toString(QUrl::FullyEncoded) });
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
