#pragma once

#include "model/Pane.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QMainWindow;
class QPropertyAnimation;
class QToolBar;
class QToolButton;

namespace tarnel {

class AppModel;
class Confirmations;
class PaneBar;
class Preferences;
class ToastView;

// What the main window shows: the selected pane, the app inspector beside it
// while an app is inspected, the toast at its foot, and in the window's
// toolbar the pane bar, the export menu and the settings button. It also
// owns the window's confirmations and error alert.
class MainView : public QWidget {
    Q_OBJECT

public:
    // Puts its toolbar into `window`; `window` may be null in tests and sheets,
    // where the view stands alone with its own bar. The window's owner places
    // the view and reports the window's state through the two setters below.
    MainView(AppModel& model, Preferences& preferences, QMainWindow* window = nullptr, QWidget* parent = nullptr);
    ~MainView() override;

    PaneBar* paneBar() const { return m_bar; }
    QToolBar* toolBar() const { return m_toolBar; }
    QToolButton* settingsButton() const { return m_settings; }
    Confirmations* confirmations() const { return m_confirmations; }
    QWidget* paneView() const { return m_pane; }
    QWidget* inspector() const { return m_inspector; }
    ToastView* toast() const { return m_toast; }
    // The export menu's place at the trailing end of the toolbar, before the settings button.
    void setExportMenu(QWidget* menu);
    void setOpenSettings(std::function<void()> open);
    // Offers the registered panes again (after a registration or a Docker change).
    void refreshPanes();
    // Whether the window holding the view is on screen, and whether it is covered.
    void setWindowOnScreen(bool onScreen);
    void setWindowCovered(bool covered);

    static double inspectorWidth(double windowWidth, double textScale);
    static double contentWidth(double windowWidth, double textScale);
    static bool compactBar(double windowWidth, double fullBarWidth);

signals:
    void windowOnScreenChanged(bool onScreen);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintSettingsIcon();
    void showPane();
    void layoutColumns();
    void updateInspector();
    void updateToast();
    void placeToast(bool shown);

    AppModel& m_model;
    Preferences& m_preferences;
    QToolBar* m_toolBar = nullptr;
    PaneBar* m_bar = nullptr;
    QHBoxLayout* m_exportSlot = nullptr;
    QToolButton* m_settings = nullptr;
    std::function<void()> m_openSettings;
    QWidget* m_content = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_pane = nullptr;
    std::optional<Pane> m_paneShown;
    QWidget* m_inspector = nullptr;
    std::optional<std::string> m_inspectorApp;
    ToastView* m_toast = nullptr;
    QPropertyAnimation* m_toastMove = nullptr;
    Confirmations* m_confirmations = nullptr;
    std::vector<std::shared_ptr<void>> m_connections; // model connections, kept alive here
};

} // namespace tarnel
