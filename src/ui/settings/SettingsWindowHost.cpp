/*
 * Connects the settings window to the running program. A context is filled with the shared
 * services, and the host passes a copy of it to the window it creates on first use. The host
 * follows the preferences from its construction on, so icon and text size stay current even while
 * no window exists. It also gives the model a way to ask whether a settings window is on screen.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/SettingsWindowHost.h"

#include "updater/Updater.h"

#include "app/AppIcon.h"
#include "base/XdgDirs.h"
#include "cli/LauncherScript.h"
#include "projects/GitHubLookup.h"
#include "sampling/SystemReaders.h"
#include "ui/kit/TextScale.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

namespace tarnel {

namespace {

void applyAppIcon(AppIconChoice choice)
{
    // An icon that cannot be loaded leaves the present one in place.
    const QIcon icon = appIcon(choice);
    if (icon.isNull())
        return;
    QApplication::setWindowIcon(icon);
    // A window with an icon of its own does not follow the application's, so each existing
    // top-level window is set as well.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->setWindowIcon(icon);
}

} // namespace

SettingsContext desktopSettingsContext(AppModel& model, Preferences& preferences, GlobalHotKey* hotKeys,
    ShortcutSession shortcuts)
{
    SettingsContext context { model, preferences };
    context.history = &model.history();
    context.github = &GitHubLookup::shared();
    context.hotKeys = hotKeys;
    context.updater = &Updater::shared();
    context.shortcuts = shortcuts;
    context.home = xdg::homeDir();
    context.executable = currentExecutablePath();
    context.internetHost = SystemReaders::internetHostSetting();
    // True for any platform name starting with "wayland", such as "wayland-egl".
    context.waylandSession = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // History reads share the model's history queue, so they never run beside its own.
    context.background = [&model](std::function<void()> work) { model.historyQueue().async(std::move(work)); };
    return context;
}

bool isSettingsWindowVisible()
{
    // A minimized window does not count, although Qt still calls it visible.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->isMinimized()
            && window->objectName().contains(QLatin1String("settings"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

SettingsWindowHost::SettingsWindowHost(SettingsContext context, QObject* parent)
    : QObject(parent)
    , m_context(std::move(context))
{
    Preferences& preferences = m_context.preferences;
    TextScale::shared().setValue(Preferences::usableTextScale(preferences.textScale()));
    applyAppIcon(preferences.appIcon());
    // The handler holds the preferences by reference, so they must outlive this connection.
    m_tracking = preferences.changed().connect([&preferences](const PreferenceKey& key) {
        if (key == PreferenceKey::textScale)
            TextScale::shared().setValue(Preferences::usableTextScale(preferences.textScale()));
        // The taskbar policy changed: the chosen icon again, not the default one.
        if (key == PreferenceKey::appIcon || key == PreferenceKey::showInDock)
            applyAppIcon(preferences.appIcon());
    });
    m_context.model.setSettingsWindowVisible([] { return isSettingsWindowVisible(); });
}

SettingsWindowHost::~SettingsWindowHost()
{
    // The model outlives the host, so its query is replaced with an empty one here.
    m_context.model.setSettingsWindowVisible({});
}

void SettingsWindowHost::open()
{
    if (!m_window)
        m_window = std::make_unique<SettingsView>(m_context);
    m_window->open();
    // Told after the window is shown, so a model that asks about visibility now finds it on
    // screen.
    m_context.model.visibilityChanged();
}

} // namespace tarnel
