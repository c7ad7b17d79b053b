#pragma once

#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsContext.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;

namespace tarnel {

class KitLabel;

// The two system-wide shortcuts: switches and combinations. The card only stores the
// choices; the hot-key service grabs them again after every change and says when a
// combination is taken, which the card then shows.
class SettingsShortcutCard : public SettingsCard {
    Q_OBJECT

public:
    SettingsShortcutCard(SettingsContext& context, QWidget* parent = nullptr);
    void refresh();

    // The letters offered, each with its stored key code (the original keyboard's codes).
    static const std::vector<std::pair<QString, int64_t>>& keys();
    // The modifier choices as the key grab maps them, each with its stored mask.
    static const std::vector<std::pair<QString, int64_t>>& modifierChoices();

    QCheckBox* panelSwitch() const { return m_panelSwitch; }
    QCheckBox* windowSwitch() const { return m_windowSwitch; }
    QComboBox* panelModifiers() const { return m_panelModifiers; }
    QComboBox* panelKey() const { return m_panelKey; }
    QComboBox* windowModifiers() const { return m_windowModifiers; }
    QComboBox* windowKey() const { return m_windowKey; }
    // The conflict or availability message now shown; empty when none.
    QString message() const;
    QString sessionNote() const;

private:
    SettingsContext& m_context;
    QCheckBox* m_panelSwitch;
    QComboBox* m_panelModifiers;
    QComboBox* m_panelKey;
    QCheckBox* m_windowSwitch;
    QComboBox* m_windowModifiers;
    QComboBox* m_windowKey;
    QWidget* m_panelRow;
    QWidget* m_windowRow;
    KitLabel* m_message;
    KitLabel* m_session;
};

} // namespace tarnel
