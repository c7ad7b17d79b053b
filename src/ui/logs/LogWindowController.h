#pragma once

#include "logs/LogTarget.h"
#include "ui/logs/LogViewerContext.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QMenu;
class QWidget;

namespace tarnel {

class LogSession;
struct LogSessionEnvironment;

// The way into the log viewer: one top-level window per target id, each owning one session.
// Closing a window stops its session; quitting the application stops them all.
class LogWindowController : public QObject {
    Q_OBJECT

public:
    struct Services {
        // What every new session reads from; empty: the machine's own journal, files and crashes.
        std::function<LogSessionEnvironment()> environment;
        // The services of each window; empty fields get the central model's and the desktop's.
        std::function<LogViewerContext()> context;
    };

    explicit LogWindowController(Services services = {}, QObject* parent = nullptr);
    ~LogWindowController() override;

    // Shows the target's window, making it when none is open; an open one comes to the front.
    void open(const LogTarget& target);
    void stopAll();

    size_t openCount() const { return m_windows.size(); }
    QWidget* window(const std::string& targetID) const;
    std::shared_ptr<LogSession> session(const std::string& targetID) const;
    // The "Logs" menu a window's menu bar carries: the whole machine's log.
    QMenu* makeMenu(QWidget* parent);

    // Whether a window shows on screen: exposed and not minimised (Wayland reports no occlusion).
    static bool isOnScreen(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Window {
        QWidget* widget = nullptr;
        std::shared_ptr<LogSession> session;
    };

    void closed(const std::string& targetID);
    LogViewerContext makeContext();

    Services m_services;
    std::map<std::string, Window> m_windows;
    QPoint m_cascade;
};

} // namespace tarnel
