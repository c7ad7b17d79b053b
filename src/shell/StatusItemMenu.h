#pragma once

#include <QObject>
#include <QMenu>
#include <QPointer>

#include <functional>

class QAction;


namespace tarnel {

// The status item's right-click menu: "Settings…" and "Quit Tarnel". The same
// menu goes to the status-area host over the bus, to the tray icon, or pops up
// where the host asks.
class StatusItemMenu : public QObject {
    Q_OBJECT

public:
    explicit StatusItemMenu(QObject* parent = nullptr);
    ~StatusItemMenu() override;

    QMenu* menu() const { return m_menu; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }

    // Until a settings window exists, its item stays in place but disabled.
    void setOpenSettings(std::function<void()> openSettings);

signals:
    void quitRequested();

private:
    QPointer<QMenu> m_menu; // may be handed to a parent widget that deletes it first
    QAction* m_settings;
    QAction* m_quit;
    std::function<void()> m_openSettings;
};

} // namespace tarnel
