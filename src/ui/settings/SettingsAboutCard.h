#pragma once

#include "base/Signal.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace tarnel {

class FilledButton;
class KitLabel;
class Preferences;
class SettingsSwitch;
class Updater;

// The compact About card: the program's icon, name and version, where the updater stands in
// one line, the "Update automatically" switch and the one control that fits the updater's
// state (Check Now, Install or Download, Restart Now, or a spinner while it works). Without an
// updater (a build that cannot update itself) it shows the version and "Up to date" only.
class SettingsAboutCard : public QWidget {
    Q_OBJECT

public:
    SettingsAboutCard(Preferences& preferences, Updater* updater, QWidget* parent = nullptr);

    void refresh();
    QString statusText() const;
    // The state control's text; empty while the spinner shows.
    QString actionText() const;
    QAbstractButton* actionButton() const;
    SettingsSwitch* autoSwitch() const { return m_auto; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void act();

    Preferences& m_preferences;
    Updater* m_updater;
    QLabel* m_icon = nullptr;
    KitLabel* m_title = nullptr;
    KitLabel* m_status = nullptr;
    SettingsSwitch* m_auto = nullptr;
    FilledButton* m_action = nullptr;
    QProgressBar* m_spinner = nullptr;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
