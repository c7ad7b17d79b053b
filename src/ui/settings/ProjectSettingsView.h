#pragma once

#include "ui/settings/SettingsPage.h"

#include <QLineEdit>

namespace tarnel {

class Preferences;
struct SettingsContext;

// The protected process names: filled from the setting the first time it is shown, stored
// on Return, when it loses the focus and when it goes off screen.
class ProtectedListField : public QLineEdit {
    Q_OBJECT

public:
    explicit ProtectedListField(Preferences& preferences, QWidget* parent = nullptr);
    void load();
    void commit();
    bool isLoaded() const { return m_loaded; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Preferences& m_preferences;
    bool m_loaded = false;
};

// The fifth page: cleanup of idle servers, leaks, ports, stopping, the agent and GitHub
// links, the command-line tool and the global shortcuts.
class ProjectSettingsView : public SettingsPage {
    Q_OBJECT

public:
    explicit ProjectSettingsView(SettingsContext& context, QWidget* parent = nullptr);
    ProtectedListField* protectedField() const { return m_field; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* cleanupCard();
    QWidget* leakCard();
    QWidget* portsCard();
    QWidget* stoppingCard();
    QWidget* linksCard();
    QWidget* commandLineCard();
    QWidget* shortcutCard();

    SettingsContext& m_context;
    ProtectedListField* m_field = nullptr;
};

} // namespace tarnel
