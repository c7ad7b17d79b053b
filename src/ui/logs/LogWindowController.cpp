/*
 * Keeps a map from target id to a top-level widget and its session, and keeps the two in step.
 * Opening a target either raises the window already listed or builds a session, a viewer and a
 * widget, and lists them before showing. From then on an event filter on the widget and its native
 * window tells the session whether it can be seen, and a close event drops the entry. Sessions are
 * also stopped when the application quits and when the controller is destroyed.
 */
#include "app/AppModel.h"
#include "logs/LogSession.h"

#include "ui/logs/LogWindowController.h"

#include "ui/logs/LogViewer.h"
#include "ui/kit/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace tarnel {
namespace {

constexpr int CascadeStep = 28;

} // namespace

LogWindowController::LogWindowController(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The entries stay in the map after this, so the destructor stops the same sessions a second
    // time.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &LogWindowController::stopAll);
}

LogWindowController::~LogWindowController()
{
    stopAll();
    // Emptying the member first means that an event sent during the deletions finds no entry to
    // act on. The widgets are deleted directly because the event loop that deleteLater needs may
    // already have ended.
    auto windows = std::exchange(m_windows, {});
    for (auto& [id, window] : windows) {
        window.widget->removeEventFilter(this);
        if (QWindow* handle = window.widget->windowHandle())
            handle->removeEventFilter(this);
        delete window.widget;
    }
}

LogViewerContext LogWindowController::makeContext()
{
    LogViewerContext context = m_services.context ? m_services.context() : LogViewerContext {};
    if (!context.showToast)
        context.showToast = [](const std::string& text) { AppModel::shared().showToast(text); };
    if (!context.showProblem)
        context.showProblem = [](const std::string& text) { AppModel::shared().showProblemToast(text); };
    // The three toast callbacks are filled in as a set, so the text and its change signal come
    // from the same source.
    if (!context.toast && !context.watchToast) {
        context.toast = [] { return AppModel::shared().toast(); };
        context.toastIsProblem = [] { return AppModel::shared().toastIsProblem(); };
        context.watchToast = [](std::function<void()> changed) -> std::shared_ptr<void> {
            // The Connection is handed out as an untyped pointer and is still destroyed correctly
            // when its last holder lets go.
            return std::make_shared<Connection>(AppModel::shared().toastChanged().connect([changed] { changed(); }));
        };
    }
    if (!context.openLogs)
        context.openLogs = [this](const LogTarget& target) { open(target); };
    return context;
}

void LogWindowController::open(const LogTarget& target)
{
    const std::string id = target.id();
    if (auto found = m_windows.find(id); found != m_windows.end()) {
        QWidget* widget = found->second.widget;
        widget->show();
        // Clears only the minimised bit, so a window that was maximised before it was minimised
        // comes back maximised.
        widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        widget->raise();
        widget->activateWindow();
        return;
    }
    LogSessionEnvironment environment;
    if (m_services.environment)
        environment = m_services.environment();
    else
        environment.latestSnapshot = []() -> std::optional<Snapshot> { return AppModel::shared().latest(); };
    auto session = LogSession::make(target, std::move(environment));
    auto widget = new QWidget;
    // The map holds a plain pointer to the widget, so Qt must not delete it on close; closed()
    // does that.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->setWindowTitle(outsideText(QString::fromStdString(target.name + " Logs")));
    auto layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LogViewer(session, makeContext(), widget));
    widget->setMinimumSize(760, 540);
    widget->resize(1000, 760);
    // The desktop's Close keys (Ctrl+W) close a log window as they close other apps' windows.
    connect(new QShortcut(QKeySequence::Close, widget), &QShortcut::activated, widget, &QWidget::close);
    widget->installEventFilter(this);
    // The entry has to exist before show(), because eventFilter finds the session for the Show
    // event through this map.
    m_windows[id] = { widget, session };

    // The first window is centred; each further one, while others are open, steps down and right.
    if (m_cascade.isNull()) {
        // On a 1920x1080 area at the origin the centre is (959, 539), so a 1000x760 window goes to
        // (459, 159) and the next one to (487, 187). Without a primary screen the point stays null
        // and the window goes to (0, 0).
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_cascade = area.center() - QPoint(widget->width() / 2, widget->height() / 2);
        }
    } else {
        m_cascade += QPoint(CascadeStep, CascadeStep);
    }
    widget->move(m_cascade);
    widget->show();
    // The native window exists only once the widget has been shown, and Expose events go to it
    // rather than to the widget, so it needs a filter of its own.
    if (QWindow* handle = widget->windowHandle())
        handle->installEventFilter(this);
    widget->raise();
    widget->activateWindow();
}

void LogWindowController::stopAll()
{
    for (auto& [id, window] : m_windows)
        window.session->stop();
}

QWidget* LogWindowController::window(const std::string& targetID) const
{
    auto found = m_windows.find(targetID);
    return found == m_windows.end() ? nullptr : found->second.widget;
}

std::shared_ptr<LogSession> LogWindowController::session(const std::string& targetID) const
{
    auto found = m_windows.find(targetID);
    return found == m_windows.end() ? nullptr : found->second.session;
}

QMenu* LogWindowController::makeMenu(QWidget* parent)
{
    auto menu = new QMenu(QStringLiteral("&Logs"), parent);
    auto system = menu->addAction(QStringLiteral("System Log"));
    // Passing this as the context ends the connection with the controller, even if the menu lives
    // longer.
    connect(system, &QAction::triggered, this, [this] { open(LogTarget::system()); });
    return menu;
}

bool LogWindowController::isOnScreen(const QWidget* window)
{
    if (!window)
        return true;
    // Before a native window exists, visibility and the minimised state alone decide.
    const QWindow* handle = window->windowHandle();
    return window->isVisible() && !(window->windowState() & Qt::WindowMinimized) && (!handle || handle->isExposed());
}

void LogWindowController::closed(const std::string& targetID)
{
    auto found = m_windows.find(targetID);
    if (found == m_windows.end())
        return;
    found->second.session->stop();
    found->second.widget->removeEventFilter(this);
    if (QWindow* handle = found->second.widget->windowHandle())
        handle->removeEventFilter(this);
    // This runs inside the widget's own close event, so the deletion has to wait until that event
    // has been handled.
    found->second.widget->deleteLater();
    m_windows.erase(found);
    if (m_windows.empty())
        m_cascade = {};
}

bool LogWindowController::eventFilter(QObject* watched, QEvent* event)
{
    for (auto& [id, window] : m_windows) {
        if (window.widget != watched && window.widget->windowHandle() != watched)
            continue;
        switch (event->type()) {
        case QEvent::Close:
            // The id is copied because closed() erases the entry that holds it. The loop cannot go
            // on after that, hence the immediate return; false lets the close itself proceed.
            closed(std::string(id));
            return false;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::Expose:
            // The state is worked out afresh instead of being read from the event type: a shown
            // window may still be unexposed.
            window.session->setIsOnScreen(isOnScreen(window.widget));
            break;
        default:
            break;
        }
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnel
