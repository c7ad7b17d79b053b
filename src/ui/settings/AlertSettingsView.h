#pragma once

#include "ui/settings/SettingsExampleApps.h"
#include "ui/settings/SettingsPage.h"

#include <optional>

namespace tarnel {

struct SettingsContext;

// The fourth page: the alert rules with their thresholds, the notification switch with a
// test notification and an example banner of the rule in focus, and the muted apps.
class AlertSettingsView : public SettingsPage {
    Q_OBJECT

public:
    explicit AlertSettingsView(SettingsContext& context, QWidget* parent = nullptr);

    settings::SettingsAlertRule focus() const { return m_focus; }
    void setFocusRule(settings::SettingsAlertRule rule);
    // The example names, picked when the page came on screen (computed on the spot before).
    settings::SettingsExampleApps examples() const;
    // Posts the test notification; false when this session has no notification service.
    bool sendTestNotification();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addRulesCard();
    void addNotificationCard();
    void addMutedCard();

    SettingsContext& m_context;
    settings::SettingsAlertRule m_focus = settings::SettingsAlertRule::cpu;
    std::optional<settings::SettingsExampleApps> m_examples;
};

} // namespace tarnel
