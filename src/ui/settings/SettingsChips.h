#pragma once

#include "model/SettingChoices.h"
#include "ui/settings/SettingsLists.h"

#include <QAbstractButton>

#include <optional>

namespace tarnel {

// One figure the status item can show: its symbol and short title, its live value (a dash
// when the computer has none), an order badge in the stacked style, an accent border while on.
class SettingsFigureChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsFigureChip(MenuBarMetric metric, QWidget* parent = nullptr);
    void setState(std::optional<QString> value, bool isOn, std::optional<int> order, std::optional<QString> help);
    MenuBarMetric metric() const { return m_metric; }
    bool isOn() const { return m_on; }
    std::optional<int> order() const { return m_order; }
    std::optional<QString> value() const { return m_value; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MenuBarMetric m_metric;
    std::optional<QString> m_value;
    bool m_on = false;
    std::optional<int> m_order;
};

// One metric that may join the status item by itself: Auto, Off or Always (the last when it
// is already a figure of the style, and then it cannot be pressed).
class SettingsAutoChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsAutoChip(MenuBarMetric metric, QWidget* parent = nullptr);
    void setMode(settings::AutoChipMode mode);
    settings::AutoChipMode mode() const { return m_mode; }
    MenuBarMetric metric() const { return m_metric; }
    QSize sizeHint() const override;

signals:
    // The pointer entered (true) or left (false) the chip.
    void pointed(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyMode();

    MenuBarMetric m_metric;
    settings::AutoChipMode m_mode = settings::AutoChipMode::off;
};

// The stacked places used: a row of capsules and "2 of 4".
class SettingsSlotMeter : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSlotMeter(QWidget* parent = nullptr);
    void setSlots(int used, int total);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_used = 0;
    int m_total = 4;
};

// A position number in a small accent circle.
void paintOrderBadge(QPainter& painter, const QRectF& circle, int number, const QColor& ring);

} // namespace tarnel
