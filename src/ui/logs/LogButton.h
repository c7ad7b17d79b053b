#pragma once

#include "ui/kit/DynamicColor.h"

#include <QAbstractButton>

#include <optional>
#include <string>

namespace tarnel {

// The capsule button of the log window: a symbol and a title, or the symbol alone.
class LogButton : public QAbstractButton {
    Q_OBJECT

public:
    LogButton(const QString& title, std::string symbol, bool small, QWidget* parent = nullptr);

    void setTint(std::optional<DynamicColor> tint);
    void setIconOnly(bool iconOnly);
    void setSymbol(std::string symbol);
    bool iconOnly() const { return m_iconOnly; }
    // The width with icon and title at the current text scale.
    int titledWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double height() const;

    std::string m_symbol;
    bool m_small;
    bool m_iconOnly = false;
    bool m_hovering = false;
    std::optional<DynamicColor> m_tint;
};

} // namespace tarnel
