#pragma once

#include "ui/kit/DynamicColor.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace tarnel {

// A short tinted label in a capsule, at its ideal size.
class Chip : public QWidget {
    Q_OBJECT

public:
    Chip(QString text, DynamicColor color, std::optional<std::string> symbol = std::nullopt, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(DynamicColor color);
    QString text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    DynamicColor m_color;
    std::optional<std::string> m_symbol;
};

} // namespace tarnel
