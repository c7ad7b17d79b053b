#pragma once

#include "ui/kit/DynamicColor.h"

#include <QAbstractButton>

namespace tarnel {

// A button filled with its colour (or tinted with it), in a rounded shape; dimmed while pressed.
class FilledButton : public QAbstractButton {
    Q_OBJECT

public:
    FilledButton(const QString& text, DynamicColor color, bool small, bool tinted, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    DynamicColor m_color;
    bool m_small;
    bool m_tinted;
};

} // namespace tarnel
