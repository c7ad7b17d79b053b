#include "shell/MainWindow.h"

#include "platform/desktop/X11Backdrop.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace tarnel {

namespace {

constexpr QSize FirstSize(1120, 800);
constexpr QSize MinimumSize(880, 620);
// What the desktop's title bar may take of the screen's height.
constexpr int TitleBarRoom = 40;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tarnel"));
    setMinimumSize(MinimumSize);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(firstSize(screen ? screen->availableGeometry().size() : FirstSize));
    // A drag or resize sends many events; the frame is kept once it has been still a moment.
    m_frameQuiet = new QTimer(this);
    m_frameQuiet->setSingleShot(true);
    m_frameQuiet->setInterval(1000);
    connect(m_frameQuiet, &QTimer::timeout, this, &MainWindow::frameSettled);

    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_settings = m_fileMenu->addAction(QStringLiteral("Settings…"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setVisible(false);
    connect(m_settings, &QAction::triggered, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    m_fileMenu->addSeparator();
    m_quit = m_fileMenu->addAction(QStringLiteral("Quit Tarnel"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);

    m_viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewMenu->menuAction()->setVisible(false);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("mainContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 12);
    m_note = new QLabel(QString::fromUtf8(NoStatusAreaNote));
    m_note->setObjectName(QStringLiteral("noStatusAreaNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setMargin(10);
    m_note->setAutoFillBackground(true);
    m_note->setBackgroundRole(QPalette::Base);
    m_note->setForegroundRole(QPalette::Text);
    m_note->setFrameShape(QFrame::StyledPanel);
    m_note->hide();
    layout->addWidget(m_note);
    layout->addStretch(1);
    setCentralWidget(content);
}

MainWindow::~MainWindow() = default;

void MainWindow::setPaneMenu(const std::vector<PaneMenuEntry>& entries, const std::function<void(Pane)>& open)
{
    fillPaneMenu(m_viewMenu, entries, open);
}

void MainWindow::setOpenSettings(std::function<void()> openSettings)
{
    m_openSettings = std::move(openSettings);
    m_settings->setVisible(static_cast<bool>(m_openSettings));
}

void MainWindow::setMainView(QWidget* view)
{
    auto* layout = static_cast<QVBoxLayout*>(centralWidget()->layout());
    if (m_view) {
        layout->removeWidget(m_view);
        m_view->deleteLater();
    } else if (QLayoutItem* stretch = layout->takeAt(layout->count() - 1)) {
        delete stretch;
    }
    m_view = view;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 1);
}

void MainWindow::setNoStatusAreaNoteShown(bool shown)
{
    m_note->setVisible(shown);
}

bool MainWindow::noStatusAreaNoteShown() const
{
    return !m_note->isHidden();
}

void MainWindow::bringForward()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible() && !std::exchange(m_drawnBeforeShowing, true))
        drawBeforeShowing();
    show();
    raise();
    activateWindow();
}

void MainWindow::drawBeforeShowing()
{
    // Mapped, a window shows what lay beneath it until its first paint has gone out, which
    // its first expose starts only after a round trip through the window manager and the
    // server: drawn now, at the size it maps at, the server shows the drawing from the start.
    winId();
    QWindow* handle = windowHandle();
    if (!handle || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_drawing = true;
    const QImage drawn = grab().toImage();
    m_drawing = false;
    m_backdrop = X11Backdrop::set(*handle, drawn);
}

bool MainWindow::event(QEvent* event)
{
    // The window's own first frame is painted in this event and goes out right after it.
    if (event->type() == QEvent::Paint && !m_drawing && !std::exchange(m_painted, true))
        QTimer::singleShot(0, this, [this] {
            m_backdrop.reset();
            emit firstFramePainted();
        });
    return QMainWindow::event(event);
}

QSize MainWindow::firstSize(const QSize& room)
{
    // On a laptop's 1366 by 768 the whole window, title bar included, is on the screen.
    return FirstSize.boundedTo(room - QSize(0, TitleBarRoom)).expandedTo(MinimumSize);
}

QByteArray MainWindow::frame() const
{
    return saveGeometry();
}

void MainWindow::restoreFrame(const QByteArray& frame)
{
    if (!frame.isEmpty())
        restoreGeometry(frame);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (isVisible())
        m_frameQuiet->start();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible())
        m_frameQuiet->start();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible())
        m_frameQuiet->start();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_watchingWindow && windowHandle()) {
        windowHandle()->installEventFilter(this);
        m_watchingWindow = true;
    }
    emit onScreenChanged(true);
    // Shown counts as seen at once; the window's real state is asked again
    // once the window manager has had half a second to map it.
    emit coveredChanged(false);
    QTimer::singleShot(500, this, &MainWindow::recheckCovered);
}

void MainWindow::recheckCovered()
{
    if (isVisible())
        reportCovered();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    emit onScreenChanged(false);
    m_frameQuiet->stop();
    emit frameSettled();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange))
        reportCovered();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::reportCovered()
{
    // What the windowing system tells: a minimised or unexposed window shows
    // nothing. X11 does not say when other windows cover it completely (and
    // a compositor keeps covered windows exposed; Wayland says nothing at
    // all), so a window is never called covered on a guess.
    const QWindow* window = windowHandle();
    const bool covered = isMinimized() || (window && !window->isExposed());
    emit coveredChanged(covered);
}

} // namespace tarnel
