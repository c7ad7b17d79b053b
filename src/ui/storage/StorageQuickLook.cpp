/*
 * Sends a preview request either to GNOME's previewer over the session bus or to the program's own
 * window. preview() records the path and tries askPreviewer() first; a false answer opens the
 * window at once. A true answer means that the call was sent, not that it succeeded: an error
 * reply arriving later still turns to the window, if the path is the one last asked for.
 */
#include "ui/storage/StorageQuickLook.h"

#include "app/DesktopOpeners.h"
#include "ui/storage/StoragePreviewWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarnel {
namespace {

const QString PreviewerService = QStringLiteral("org.gnome.NautilusPreviewer");

} // namespace

StorageQuickLook& StorageQuickLook::shared()
{
    static StorageQuickLook* instance = new StorageQuickLook; // lives for the whole run
    return *instance;
}

StoragePreviewWindow* StorageQuickLook::window()
{
    if (!m_window) {
        m_window = new StoragePreviewWindow;
        // Closing must only hide the window, because m_window is kept and used again for the next
        // preview.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return m_window;
}

void StorageQuickLook::preview(const std::string& path, QWidget* from)
{
    m_url = path;
    if (askPreviewer(path)) {
        m_route = Route::previewer;
        return;
    }
    m_route = Route::window;
    StoragePreviewWindow* shown = window();
    // Read before the window is shown, since activating it moves the focus.
    QWidget* focused = QApplication::focusWidget();
    // If `from` is a pane and a list inside it has the focus, the list gets the keyboard back; if
    // the focus is elsewhere, `from` itself does.
    shown->setReturnFocus(from && focused && (focused == from || from->isAncestorOf(focused)) ? focused : from);
    shown->preview(path);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

bool StorageQuickLook::askPreviewer(const std::string& path)
{
    // Without a session bus there is nothing to ask (and nothing to start one for).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Either answer will do: a service that is not running but can be activated is started by the
    // bus when the call reaches it.
    const auto registered = bus.interface()->isServiceRegistered(PreviewerService);
    const auto activatable = bus.interface()->activatableServiceNames();
    if (!(registered.isValid() && registered.value()) && !(activatable.isValid() && activatable.value().contains(PreviewerService)))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(PreviewerService, QStringLiteral("/org/gnome/NautilusPreviewer"),
        PreviewerService, QStringLiteral("ShowFile"));
    // The C++ types decide the call's D-Bus signature, so 0 must stay an int and false a bool.
    call << DesktopOpeners::fileAddress(path) << 0 << false;
    // Sent without waiting, so a slow previewer does not hold up the interface. The watcher
    // deletes itself once the reply is in.
    auto watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, path](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        // A previewer that refused the file leaves the preview to our own window,
        // unless another preview has been asked for meanwhile.
        if (done->isError() && m_url == path) {
            m_route = Route::window;
            StoragePreviewWindow* shown = window();
            shown->preview(path);
            shown->show();
            shown->raise();
        }
    });
    return true;
}

} // namespace tarnel
