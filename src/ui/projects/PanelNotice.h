#pragma once

#include "base/Signal.h"

#include <QWidget>

#include <vector>

class QLabel;

namespace tarnel {

class AppModel;
class PanelIconButton;

// The servers tab's notice line: the model's error with a dismiss button, else its
// toast, else nothing (and no room taken).
class PanelNotice : public QWidget {
    Q_OBJECT

public:
    explicit PanelNotice(AppModel& model, QWidget* parent = nullptr);
    ~PanelNotice() override;

    enum class Shown { nothing, error, toast };
    Shown shown() const { return m_shown; }
    // The error or the whole toast (the line may show it cut after two lines).
    QString text() const;
    // Clears the model's error, as the dismiss button does.
    void dismiss();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void applyColors();
    void cutToast();

    AppModel& m_model;
    Shown m_shown = Shown::nothing;
    QWidget* m_error;
    QLabel* m_errorIcon;
    QLabel* m_errorText;
    PanelIconButton* m_dismiss;
    QWidget* m_toast;
    QLabel* m_toastIcon;
    QLabel* m_toastText;
    bool m_toastIsProblem = false;
    QString m_toastFull;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
