#pragma once

#include <QDialog>

#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace tarnel {

class AppModel;
class KitLabel;
class MainView;
class Preferences;

// The first-run sheet: how many processes run now, folding after a moment into how many apps
// they belong to; three features; the login, notification and menu-bar choices with a live
// preview of the status item; and "Get Started", which stores the choices.
class WelcomeView : public QDialog {
    Q_OBJECT

public:
    WelcomeView(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    ~WelcomeView() override;

    bool folded() const { return m_folded; }
    // Shows the app count in place of the process count (1.8 s after the sheet appears).
    void fold();
    QCheckBox* openAtLoginBox() const { return m_openAtLogin; }
    QCheckBox* notifyBox() const { return m_notify; }
    QPushButton* getStartedButton() const { return m_start; }
    QButtonGroup* styleButtons() const { return m_styles; }
    QString countText() const;
    QString wordText() const;
    QString explanationText() const;
    QImage preview() const;
    // Stores the choices and closes the sheet.
    void getStarted();

    static constexpr int FoldDelayMs = 1800;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshTexts();
    void refreshPreview();
    // Draws the preview once the current round of model changes is over.
    void refreshPreviewSoon();
    void showCount(double count);

    AppModel& m_model;
    Preferences& m_preferences;
    bool m_folded = false;
    bool m_foldStarted = false;
    bool m_previewPending = false;
    KitLabel* m_count;
    KitLabel* m_word;
    KitLabel* m_explanation;
    QCheckBox* m_openAtLogin;
    QCheckBox* m_notify;
    QButtonGroup* m_styles;
    QLabel* m_preview;
    QPushButton* m_start;
    QVariantAnimation* m_roll;
    std::vector<std::shared_ptr<void>> m_connections;
};

// Raises the welcome sheet over the main window while the model asks for it, and asks for it
// each time the window comes on screen until "Get Started" has been pressed once.
void attachWelcome(MainView* view, AppModel& model, Preferences& preferences, QWidget* window);

} // namespace tarnel
