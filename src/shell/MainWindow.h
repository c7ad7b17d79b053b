#pragma once

#include "shell/PaneMenu.h"

#include <QMainWindow>

#include <memory>

class QLabel;
class QTimer;

namespace tarnel {

class X11Backdrop;

// The frame of the main window "main": title, size, the menu bar (File, and
// View with one item per pane the window can show) and, in a session without
// a status area, a note saying that the window stands in for the status item.
// It reports whether it is on screen and whether it is covered.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    // The size a window opens at before it has a frame of its own: 1120 by 800, or less on a
    // screen with less room (its available area), title bar included, never below the minimum.
    static QSize firstSize(const QSize& room);

    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }

    void setPaneMenu(const std::vector<PaneMenuEntry>& entries, const std::function<void(Pane)>& open);
    void setOpenSettings(std::function<void()> openSettings);
    void setNoStatusAreaNoteShown(bool shown);
    // Places the window's view under the note, filling the window.
    void setMainView(QWidget* view);
    bool noStatusAreaNoteShown() const;

    // Shows the window, or brings it forward when it is shown already. The first time, the
    // window is drawn before it maps, and shows that drawing until its own first paint is out.
    void bringForward();

    // The window's place, size and whether it was maximised, as kept between runs; a frame
    // that cannot be read (or one from a screen that is gone) leaves the default.
    QByteArray frame() const;
    void restoreFrame(const QByteArray& frame);

    static constexpr const char* NoStatusAreaNote
        = "This session has no status area, so Tarnel shows its window instead of a status item. "
          "Closing the window keeps Tarnel running; start Tarnel again to bring the window back.";

signals:
    void onScreenChanged(bool onScreen);
    void coveredChanged(bool covered);
    void quitRequested();
    // The frame came to rest after a move, resize or maximise, or the window was hidden.
    void frameSettled();
    // The window's first paint has gone out.
    void firstFramePainted();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void drawBeforeShowing();
    void reportCovered();
    void recheckCovered();

    QMenu* m_fileMenu;
    QMenu* m_viewMenu;
    QAction* m_settings;
    QAction* m_quit;
    QLabel* m_note;
    std::function<void()> m_openSettings;
    bool m_watchingWindow = false;
    QWidget* m_view = nullptr;
    QTimer* m_frameQuiet;
    bool m_drawnBeforeShowing = false;
    bool m_drawing = false; // drawn beforehand, not on screen
    bool m_painted = false;
    std::unique_ptr<X11Backdrop> m_backdrop;
};

} // namespace tarnel
