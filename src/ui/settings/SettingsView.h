#pragma once

#include "base/Signal.h"
#include "ui/settings/SettingsContext.h"

#include <QWidget>

#include <optional>
#include <string_view>

class QTabWidget;

namespace tarnel {

class SettingsPage;

// The pages of the settings window, in tab order.
enum class SettingsPane { general, menubar, layout, alerts, projects, history };

// The pane with this raw value ("menubar"), compared exactly; none for any other text.
std::optional<SettingsPane> settingsPaneFromRaw(std::string_view raw);
std::string_view settingsPaneRaw(SettingsPane pane);

// The settings window: six pages under a tab bar, opening on General. It has no size of its
// own: it takes the width and height the shown page asks for. Its object name holds
// "settings", by which the program counts it as on screen. A change of the text size
// builds every page again at the new size.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(SettingsContext context, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsContext& context() { return m_context; }
    QTabWidget* tabs() const { return m_tabs; }
    SettingsPage* page(SettingsPane pane) const;
    void showPane(SettingsPane pane);
    // Shows the window (or raises it) where the desktop puts new windows.
    void open();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void fitToPage();

    SettingsContext m_context;
    QTabWidget* m_tabs;
    Connection m_scale;
};

} // namespace tarnel
