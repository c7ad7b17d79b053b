#pragma once

#include "ui/kit/DynamicColor.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>

namespace tarnel {

class IconBadge;
class KitLabel;

// A small on/off switch; its label is not drawn but names it for accessibility. A click
// flips it and emits clicked(bool); setOn() from the page's setting emits nothing.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(const QString& label, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return isChecked(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A symbol badge, a title with an optional detail line, and a switch at the right end.
// The badge takes the row's colour only while the switch is on and the row enabled.
class SettingsSwitchRow : public QWidget {
    Q_OBJECT

public:
    SettingsSwitchRow(const QString& title, std::optional<QString> detail, std::string symbol, DynamicColor color,
        double badge, QWidget* parent = nullptr);
    SettingsSwitch* toggle() const { return m_switch; }
    void setOn(bool on);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tint();
    IconBadge* m_badge;
    SettingsSwitch* m_switch;
    std::string m_symbol;
    DynamicColor m_color;
};

} // namespace tarnel
