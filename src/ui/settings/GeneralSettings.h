#pragma once

#include "ui/settings/SettingsPage.h"

namespace tarnel {

struct SettingsContext;

// The first page: login, taskbar, text size, units with live examples, connection
// measuring, the app icon, the mascot and the system-wide shortcuts.
class GeneralSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit GeneralSettings(SettingsContext& context, QWidget* parent = nullptr);

    // The text sizes the Text Size card offers.
    struct Size {
        const char* title;
        double scale;
    };
    static constexpr Size Sizes[] { { "Standard", 1.0 }, { "Larger", 1.15 }, { "Largest", 1.3 } };
    static bool sizeSelected(double stored, double scale) { return stored - scale < 0.01 && scale - stored < 0.01; }

private:
    void addSwitchRow();
    void addUnitCards();
    void addConnectionCard();
    void addAppIconCard();
    void addTarnelCard();
    void addShortcutCard();

    SettingsContext& m_context;
};

} // namespace tarnel
