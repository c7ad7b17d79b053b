/*
 * Declares a widget for one label and its value on a line. The label is fixed when the row is
 * made, while the value and the dot can be replaced later.
 */
#pragma once

#include "ui/kit/DynamicColor.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tarnel {

// One labelled figure on a line: label left, value right.
class StatRow : public QWidget {
    Q_OBJECT

public:
    StatRow(QString label, QString value, std::optional<DynamicColor> dot = std::nullopt, QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setDot(std::optional<DynamicColor> dot);
    QString label() const { return m_label; }
    QString value() const { return m_value; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_value;
    // Empty when no dot is drawn; the label then starts at the left edge.
    std::optional<DynamicColor> m_dot;
};

} // namespace tarnel
