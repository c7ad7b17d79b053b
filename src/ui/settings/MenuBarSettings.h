#pragma once

#include "model/SettingChoices.h"
#include "ui/settings/SettingsPage.h"

#include <optional>

namespace tarnel {

struct SettingsContext;

// The second page: a live picture of the status item in a drawn top bar, its icon, style
// and readouts, then the figures, the figures that join when needed and the warning sign.
class MenuBarSettings : public SettingsPage {
    Q_OBJECT

public:
    explicit MenuBarSettings(SettingsContext& context, QWidget* parent = nullptr);

    // The metric the pointer rests on in the automatic card; none when it is elsewhere.
    std::optional<MenuBarMetric> pointed() const { return m_pointed; }
    // How many status-item images the last refresh rendered.
    int rendersPerRefresh() const { return m_renders; }

private:
    void addScene();
    void addIconCard();
    void addStyleCard();
    void addReadoutsCard();
    void addFiguresCard();
    void addAutoCard();
    void addWarningCard();

    SettingsContext& m_context;
    std::optional<MenuBarMetric> m_pointed;
    int m_renders = 0;
};

} // namespace tarnel
