#include "shell/DesktopApp.h"

#include "app/DesktopOpeners.h"
#include "app/AppModel.h"
#include "base/Signal.h"
#include "model/Preferences.h"
#include "platform/UserDefaults.h"

#include "app/AppIcon.h"
#include "shell/DesktopUpdater.h"
#include "shell/LaunchTiming.h"
#include "app/ShortcutsService.h"
#include "app/GlobalHotKey.h"
#include "app/LaunchOptions.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowView.h"
#include "shell/PaneRegistration.h"
#include "ui/main/MainPanes.h"
#include "ui/main/MainView.h"
#include "app/MenuBarPanelHost.h"
#include "ui/hover/HoverAction.h"
#include "app/NotificationActions.h"
#include "shell/PaneMenu.h"
#include "app/PromptFocusWatch.h"
#include "shell/StatusItem.h"
#include "shell/StatusItemMenu.h"
#include "app/WindowVisibility.h"
#include "ui/logs/LogWindowController.h"
#include "base/MainThread.h"
#include "base/XdgDirs.h"
#include "platform/desktop/PortalGlobalShortcuts.h"
#include "platform/desktop/QuitSignals.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/X11HotKeys.h"
#include "platform/desktop/X11WindowState.h"
#include "platform/desktop/XcbDisplay.h"
#include "readers/ContainersReader.h"
#include "sampling/FreedesktopPoster.h"
#include "sampling/FrontmostAppWatcher.h"
#include "sampling/HistoryStore.h"
#include "sampling/InsightNotifications.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/settings/SettingsWindowHost.h"
#include "ui/cloud/CloudLocationSection.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/HoverAfterScroll.h"
#include "ui/lens/LensLocationList.h"
#include "ui/mascot/TarnelRigClips.h"
#include "updater/Updater.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QUrl>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <malloc.h>
#include <unistd.h>

namespace tarnel {

namespace {

// The existing local folders among paths or file URLs, relative ones taken from the current folder.
std::vector<std::string> localFolders(const QStringList& paths)
{
    std::vector<std::string> local;
    for (const QString& path : paths) {
        const QUrl url(path);
        const QString file = url.isLocalFile() ? url.toLocalFile() : QDir::current().absoluteFilePath(path);
        // A NUL would end the path early; only an existing folder is scanned.
        if (!file.isEmpty() && !file.contains(QChar(u'\0')) && QFileInfo(file).isDir())
            local.push_back(QDir::cleanPath(file).toStdString());
    }
    return local;
}

std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The panes the main window can show; the View menu offers only these.
bool paneHasView(Pane pane)
{
    return hasMainPane(pane);
}

class Shell : public QObject {
public:
    Shell(AppModel& model, Preferences& preferences, const LaunchOptions& options)
        : m_model(model)
        , m_preferences(preferences)
        , m_options(options)
    {
    }

    void launch(SingleInstance& instance);
    void quitSequence();
    void saveForSessionEnd();

private:
    void openMainWindow();
    // The main window's frame, kept between runs.
    void keepWindowFrame();
    static constexpr const char* MainWindowFrameKey = "MainWindowFrame";
    void connectStorageWindow();
    void togglePanel();
    void hotKeyPressed(int id);
    void notificationAction(const std::string& action, const std::map<std::string, std::string>& payload);
    void openFolders(const QStringList& paths);
    QStringList launchPaths() const;
    void rebuildViewMenu();
    void applyDockPolicy();
    void startUpdates();

    AppModel& m_model;
    Preferences& m_preferences;
    LaunchOptions m_options;
    std::unique_ptr<MainWindow> m_window;
    StatusItemMenu* m_menu = nullptr;
    StatusItem* m_statusItem = nullptr;
    X11HotKeys* m_x11 = nullptr;
    GlobalHotKey* m_hotKeys = nullptr;
    std::unique_ptr<WindowVisibility> m_visibility;
    std::shared_ptr<FreedesktopPoster> m_poster;
    // The drop-down panel; without one a click opens the main window.
    std::unique_ptr<MenuBarPanelHost> m_panel;
    // One log window per target; every "Show Logs" goes through it.
    std::unique_ptr<LogWindowController> m_logWindows;
    // Where the focus goes while the desktop's password prompt is up.
    std::unique_ptr<PromptFocusWatch> m_promptFocus;
    std::unique_ptr<FrontmostAppWatcher> m_frontmost;
    Connection m_frontTracking;
    Connection m_scanTracking;
    Connection m_dockerTracking;
    Connection m_settingsTracking;
    DesktopUpdater* m_updates = nullptr;
    bool m_quitDone = false;
};

void Shell::launch(SingleInstance& instance)
{
    markLaunch("shell starts");
    registerPanesAndPages();
    m_window = std::make_unique<MainWindow>();
    m_window->setWindowIcon(appIcon());
    if (const auto frame = m_preferences.defaults().string(MainWindowFrameKey))
        m_window->restoreFrame(QByteArray::fromBase64(QByteArray::fromStdString(*frame)));
    connect(m_window.get(), &MainWindow::frameSettled, m_window.get(), [this] { keepWindowFrame(); });
    m_logWindows = std::make_unique<LogWindowController>();
    m_model.openLogs = [this](const LogTarget& target) { m_logWindows->open(target); };
    m_window->menuBar()->addMenu(m_logWindows->makeMenu(m_window.get()));
    connect(m_window.get(), &MainWindow::quitRequested, qApp, &QCoreApplication::quit);
    // A file or folder that nothing on the desktop opened, found out after the click.
    DesktopOpeners::setLateFailureReporter([self = QPointer<Shell>(this)](const std::string& text) {
        if (self)
            self->m_model.showProblemToast(text);
    });
    connectStorageWindow();

    m_visibility = std::make_unique<WindowVisibility>(m_model,
        WindowVisibility::Environment {
            [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
            [] { return ContainersReader::findDocker(); },
            [this] {
                if (m_window->isVisible())
                    m_window->bringForward();
            },
        });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { m_model.visibilityChanged(); });

    // Launch decision: a hidden start only keeps the window from opening now.
    m_model.openWindowAtLaunch = !m_options.hiddenStart;
    applyDockPolicy();

    // Notifications: the desktop's service, with the actions coming back here.
    m_poster = std::make_shared<FreedesktopPoster>();
    QPointer<Shell> self = this;
    m_poster->setActionHandler([self](const std::string& action, const std::map<std::string, std::string>& payload) {
        // Called on the bus thread: the action runs on the main thread.
        QMetaObject::invokeMethod(qApp, [self, action, payload] {
            if (self)
                self->notificationAction(action, payload);
        }, Qt::QueuedConnection);
    });
    notifications::registerNotificationCategories(*m_poster);
    m_model.setPoster(m_poster);

    markLaunch("model starts");
    m_model.start();
    markLaunch("model started");
    // Opened on folders, the window starts on the disk pane they are shown in: the
    // overview would otherwise be built only to be dropped a moment later. The model
    // has the folders as soon as it runs, so the first one's scan is walked while the
    // panel, the status item, the shortcuts and the window are made.
    if (!m_options.paths.empty())
        m_model.openFolders(localFolders(launchPaths()));
    // Which app is in front, so that no alert is raised about the app the user works in. The
    // app in front at start is known once the first sample has grouped the processes.
    m_frontmost = std::make_unique<FrontmostAppWatcher>(
        m_model.activityTracker(), [&apps = m_model.appsByPid()](int32_t pid) { return apps.appOf(pid); });
    m_frontTracking = m_model.hasDataChanged().connect([this] { m_frontmost->lookAgain(); });

    // Global hot keys, registered again whenever a shortcut setting changes.
    PortalGlobalShortcuts* portal = nullptr;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_x11 = new X11HotKeys(this);
    else if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        portal = new PortalGlobalShortcuts(QDBusConnection::sessionBus(), this);
    m_hotKeys = new GlobalHotKey(m_preferences, m_x11, portal, this);
    connect(m_hotKeys, &GlobalHotKey::pressed, this, &Shell::hotKeyPressed);
    // A shortcut that cannot be had is said on the terminal as well as on the settings card.
    connect(m_hotKeys, &GlobalHotKey::messageChanged, this, [this] {
        if (const auto& message = m_hotKeys->message())
            std::fprintf(stderr, "tarnel: %s\n", qPrintable(*message));
    });
    m_hotKeys->trackSettings();

    markLaunch("panel starts");
    m_panel = createMenuBarPanel(m_model, m_preferences);
    markLaunch("panel made");
    // A hover card's action that opens the main window first closes the panel it came from.
    HoverAction::panelCloser() = [this] {
        if (m_panel && m_panel->isPanelOpen())
            m_panel->closePanel();
    };

    // The status item with its menu.
    m_menu = new StatusItemMenu(this);
    connect(m_menu, &StatusItemMenu::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_statusItem = new StatusItem(QDBusConnection::sessionBus(), m_menu, this);
    markLaunch("status item made");
    m_statusItem->setIcon(appIconImage(22));
    m_statusItem->setToolTip(QStringLiteral("Tarnel"), {});
    // From here on the item shows the figures. Without a status area nothing ever
    // shows the image: drawing it every second would be waste.
    if (m_statusItem->kind() != StatusItem::Kind::none) {
        m_statusItem->setLabelDrawn(MenuBarLabel::desktopDrawsLabel(qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
        auto* label = new MenuBarLabel(m_model, m_preferences, [item = m_statusItem](const MenuBarLabel::Output& output) {
            item->setIcons(output.icons);
            item->setLabel(output.label, output.guide);
            item->setToolTip(QStringLiteral("Tarnel"), output.toolTip);
        }, this);
        label->setIconOnly(m_statusItem->kind() == StatusItem::Kind::trayIcon);
    }
    // The menu replaces the panel, as a right click on the item should.
    connect(m_statusItem, &StatusItem::menuAboutToShow, this, [this] {
        if (m_panel && m_panel->isPanelOpen())
            m_panel->closePanel();
    });
    connect(m_statusItem, &StatusItem::activated, this, [this](QPoint point) {
        if (m_panel) {
            if (m_panel->isPanelOpen())
                m_panel->closePanel();
            else
                m_panel->openPanel(point);
        } else {
            m_visibility->openWindow(m_model.panelTab());
        }
    });

    // The scripting actions answer on the instance's object, beside org.freedesktop.Application.
    ShortcutsService::Host actions;
    actions.start = [this] { m_model.start(); };
    actions.sampleNow = [this] { m_model.sampler().sampleNow(); };
    actions.hasData = [this] { return m_model.hasData(); };
    actions.latest = [this] { return m_model.latest(); };
    actions.openMainWindow = [this] {
        if (m_model.openMainWindow)
            m_model.openMainWindow();
    };
    actions.activate = [this] { m_window->activateWindow(); };
    actions.panelVisible = [this] { return m_model.panelVisible(); };
    actions.toggleMenuBarPanel = [this] { togglePanel(); };
    new ShortcutsService(std::move(actions), QDBusConnection::sessionBus(), &instance);

    // One instance: later launches come here.
    connect(&instance, &SingleInstance::activateRequested, this, [this] { m_visibility->openWindow(std::nullopt); });
    connect(&instance, &SingleInstance::openRequested, this, &Shell::openFolders);

    // The actions the main window and the menus call.
    m_model.openMainWindow = [this] { openMainWindow(); };
    auto* settings = new SettingsWindowHost(desktopSettingsContext(m_model, m_preferences, m_hotKeys,
        m_x11 && m_x11->isAvailable() ? ShortcutSession::x11
            : portal && portal->isAvailable() ? ShortcutSession::portal : ShortcutSession::none), this);
    m_model.openSettingsWindow = [settings] { settings->open(); };
    const auto openSettings = m_model.openSettingsWindow;
    if (openSettings) {
        m_menu->setOpenSettings(openSettings);
        m_window->setOpenSettings(openSettings);
    }
    // The window's content, made once the model's actions are in place.
    markLaunch("view starts");
    installMainView(*m_window, m_model, m_preferences);
    markLaunch("view made");
    rebuildViewMenu();
    m_dockerTracking = m_model.dockerInstalledChanged().connect([this] { rebuildViewMenu(); });
    m_settingsTracking = m_preferences.changed().connect([this](const PreferenceKey& key) {
        if (key == PreferenceKey::showInDock)
            applyDockPolicy();
    });

    if (!m_preferences.hasLaunchedBefore())
        m_preferences.setHasLaunchedBefore(true);

    if (m_statusItem->kind() == StatusItem::Kind::none) {
        std::fputs("tarnel: this session has no status area; the main window stands in for the status item\n",
            stderr);
        m_window->setNoStatusAreaNoteShown(true);
        m_model.openWindowAtLaunch = true;
    }
    markFirstFrame(*m_window);
    if (m_model.openWindowAtLaunch) {
        m_model.openWindowAtLaunch = false;
        markLaunch("window shows");
        m_visibility->openWindow(std::nullopt);
        markLaunch("window shown");
    }
    // The updater's first look waits for the window's first frame: nothing on it needs one.
    if (m_window->isVisible()) {
        auto started = std::make_shared<bool>(false);
        auto start = [this, started] {
            if (!std::exchange(*started, true))
                startUpdates();
        };
        connect(m_window.get(), &MainWindow::firstFramePainted, this, start);
        QTimer::singleShot(2000, this, start);
    } else {
        startUpdates();
    }
    markLaunch("shell started");
    if (!m_options.paths.empty())
        m_visibility->openWindow(Pane::disk);
}

QStringList Shell::launchPaths() const
{
    QStringList paths;
    for (const std::string& path : m_options.paths)
        paths << QString::fromStdString(path);
    return paths;
}

void Shell::startUpdates()
{
    m_updates = new DesktopUpdater(Updater::shared(), m_model, m_preferences, [] {
        const auto windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
            return window->isVisible() && window->windowType() != Qt::ToolTip;
        });
    }, this);
    m_updates->addMenuItem(m_menu->settingsAction());
    m_updates->addMenuItem(m_window->settingsAction());
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toStdString());
    m_updates->start(arguments);
}

void Shell::connectStorageWindow()
{
    // The space lens's location list ends with the cloud accounts.
    LensLocationList::setCloudSectionFactory(
        [this](StorageModel& storage) -> QWidget* { return new CloudLocationSection(m_model.cloud(), storage); });
    // The storage screens live in the main window: it is the window that chooses
    // folders and is brought back after a password prompt.
    QPointer<MainWindow> window = m_window.get();
    m_model.storage().setWindowHooks(
        [window](const std::string& start) -> std::optional<std::string> {
            if (!window)
                return std::nullopt;
            const QString chosen = QFileDialog::getExistingDirectory(window, QString(), QString::fromStdString(start));
            if (chosen.isEmpty())
                return std::nullopt;
            return chosen.toStdString();
        },
        [window] {
            if (window)
                window->bringForward();
        },
        [window] { return window && window->isVisible() && !window->isMinimized(); });
    // A password prompt can only come while a scan runs: the focus is watched then alone.
    m_scanTracking = m_model.storage().scanningChanged().connect([this] {
        if (!m_model.storage().scanning()) {
            m_promptFocus.reset();
            return;
        }
        if (m_promptFocus)
            return;
        PromptFocusWatch::Sink sink;
        sink.resigned = [this] { m_model.storage().noteApplicationResigned(); };
        sink.activated = [this](const std::optional<std::string>& windowClass, const std::optional<std::string>& ownClass) {
            m_model.storage().noteWindowActivated(windowClass, ownClass);
        };
        m_promptFocus = std::make_unique<PromptFocusWatch>(
            std::move(sink), [](std::function<void()> work) { postToMain(std::move(work)); }, int32_t(::getpid()));
    });
}

void Shell::keepWindowFrame()
{
    const std::string frame = m_window->frame().toBase64().toStdString();
    if (m_preferences.defaults().string(MainWindowFrameKey) != frame)
        m_preferences.defaults().set(MainWindowFrameKey, frame);
}

void Shell::openMainWindow()
{
    m_window->bringForward();
}

void Shell::applyDockPolicy()
{
    // The taskbar entry follows the setting where the window manager lets us say so.
    m_window->winId();
    setSkipTaskbar(m_window->windowHandle(), !m_preferences.showInDock());
}

void Shell::rebuildViewMenu()
{
    m_window->setPaneMenu(paneMenuEntries(m_model.dockerInstalled(), paneHasView),
        [this](Pane pane) { m_visibility->openWindow(pane); });
}

void Shell::togglePanel()
{
    if (m_panel && m_panel->isPanelOpen()) {
        m_panel->closePanel();
        return;
    }
    if (m_panel && m_statusItem->kind() != StatusItem::Kind::none) {
        // The last point the item was clicked at, else the screen's top right corner.
        QPoint anchor;
        if (auto point = m_statusItem->lastClickPoint()) {
            anchor = *point;
        } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            anchor = screen->availableGeometry().topRight();
        }
        m_panel->openPanel(anchor);
        return;
    }
    m_visibility->openWindow(m_model.panelTab());
}

void Shell::hotKeyPressed(int id)
{
    if (id == GlobalHotKey::PanelId) {
        togglePanel();
        return;
    }
    if (m_model.openMainWindow)
        m_model.openMainWindow();
}

void Shell::notificationAction(const std::string& action, const std::map<std::string, std::string>& payload)
{
    answerNotification(action, payload, m_model, m_preferences, *m_visibility);
}

void Shell::openFolders(const QStringList& paths)
{
    // The window opens on the disk pane; the storage model shows the first folder
    // in its space lens.
    m_visibility->openWindow(Pane::disk);
    m_model.openFolders(localFolders(paths));
}

void Shell::quitSequence()
{
    if (m_quitDone)
        return;
    m_quitDone = true;
    if (m_window)
        keepWindowFrame();
    if (m_logWindows)
        m_logWindows->stopAll();
    if (AudioMixer* mixer = m_model.mixer())
        mixer->teardown();
    if (m_poster)
        m_poster->withdrawAll();
    if (m_model.started()) {
        m_model.history().flushPending();
        // The sampler's threads end before the program does: nothing samples, records or
        // hands a snapshot to a main loop that has gone.
        m_model.sampler().stop();
    }
    // A ready update is installed once the program has ended, without relaunching it.
    if (m_updates)
        m_updates->quit();
}

void Shell::saveForSessionEnd()
{
    // The session manager may not wait for a normal quit, and may yet cancel the end:
    // the history is saved now and sampling goes on.
    if (m_model.started())
        m_model.history().flushPending();
}

} // namespace

int runDesktopApp(int argc, char** argv)
{
    // Asked on a terminal, with or without a display: answered there, no window opens.
    const LaunchOptions asked = LaunchOptions::parse(
        std::vector<std::string>(argv + std::min(argc, 1), argv + argc), [](const char*) { return std::nullopt; }, "/");
    if (asked.info == LaunchOptions::Info::help) {
        std::printf("%s\n", LaunchUsageText);
        return 0;
    }
    if (asked.info == LaunchOptions::Info::version) {
        std::printf("tarnel %s\n", TARNEL_VERSION);
        return 0;
    }
    if (!hasDisplay(environmentValue)) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage);
        return 1;
    }
    // The window runs a few dozen threads, most of them idle. An allocation arena for
    // each busy one keeps the pages freed in it resident, and a large space-lens scan
    // piles its own on top; two shared arenas leave little behind and scan as fast.
    mallopt(M_ARENA_MAX, 2);
    // A block of a few hundred kilobytes (a chunk of a scan's nodes, a preview's) is
    // mapped on its own and handed back whole when freed. Left to itself the allocator
    // raises that bound after the first such block is freed, and later ones land in the
    // arenas between the scan's lasting data, where their pages stay once freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication::setApplicationName(QStringLiteral("Tarnel"));
    QApplication::setDesktopFileName(QStringLiteral("tarnel"));
    preferCopiedWindowContents();
    // Nothing in this thread needs GLib's main loop (the keyring is asked synchronously, on a
    // context of its own): Qt's own event loop does the same work for less on each wake-up,
    // which the walking caretaker pays 25 times a second. An explicit setting is left as it is,
    // and ours is not passed on to the programs started from here.
    const bool chooseLoop = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (chooseLoop)
        qputenv("QT_NO_GLIB", "1");
    markLaunch("main");
    QApplication app(argc, argv);
    markLaunch("application made");
    if (chooseLoop)
        qunsetenv("QT_NO_GLIB");
    widenDisplayConnectionBuffer();
    // The mascot's frames are kept at the finest ratio these screens draw.
    double finestRatio = 0;
    for (const QScreen* screen : QGuiApplication::screens())
        finestRatio = std::max(finestRatio, screen->devicePixelRatio());
    if (finestRatio > 0)
        TarnelRigClips::setSharedPixelRatio(finestRatio);
    app.setQuitOnLastWindowClosed(false);
    followHoverAfterScroll(app);
    showFocusRings(app);
    app.setWindowIcon(appIcon());
    setMainThreadPoster([](std::function<void()> work) {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
    });

    std::vector<std::string> arguments;
    const QStringList qtArguments = app.arguments();
    for (qsizetype i = 1; i < qtArguments.size(); ++i)
        arguments.push_back(qtArguments.at(i).toStdString());
    const LaunchOptions options = LaunchOptions::parse(arguments, environmentValue, QDir::currentPath().toStdString());
    // A mistyped folder is told on the terminal; with no folder left there is nothing to open.
    const std::vector<std::string> unusable = unusableFolders(options.paths);
    for (const std::string& reason : unusable)
        std::fprintf(stderr, "tarnel: %s\n", reason.c_str());
    if (!options.paths.empty() && unusable.size() == options.paths.size())
        return 1;

    const auto runtime = xdg::runtimeDir();
    SingleInstance instance(QDBusConnection::sessionBus(),
        runtime.empty() ? QString() : QString::fromStdString((runtime / "tarnel").string()));
    QStringList paths;
    for (const std::string& path : options.paths)
        paths << QString::fromStdString(path);
    switch (instance.claim(paths)) {
    case SingleInstance::Outcome::first:
        break;
    case SingleInstance::Outcome::forwarded:
        return 0;
    case SingleInstance::Outcome::running:
        std::fputs("tarnel: Tarnel is already running\n", stderr);
        return 0;
    case SingleInstance::Outcome::failed:
        std::fprintf(stderr, "tarnel: %s\n", qPrintable(instance.error()));
        return 1;
    }

    Shell shell(AppModel::shared(), Preferences::shared(), options);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, &QCoreApplication::quit);
    // At the end of the session the manager may not wait for a normal quit: the
    // history is saved as soon as it announces the end.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&shell](QSessionManager&) {
        shell.saveForSessionEnd();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&shell] { shell.quitSequence(); });

    shell.launch(instance);
    const int status = app.exec();
    shell.quitSequence();
    setMainThreadPoster({});
    return status;
}

} // namespace tarnel
