#pragma once

#include "ui/kit/DynamicColor.h"
#include "ui/kit/PlainToolTip.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLayout;

namespace tarnel {

// A rounded, filled surface of the log window: cards, tinted notes, capsules.
class LogPanel : public QWidget {
    Q_OBJECT

public:
    LogPanel(DynamicColor fill, double radius, QWidget* parent = nullptr);

    void setFill(DynamicColor fill);
    void setBorder(std::optional<DynamicColor> border);
    // A radius below 0 draws a capsule (half the height).
    void setRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor m_fill;
    std::optional<DynamicColor> m_border;
    double m_radius;
};

// A plain-text label whose text can never be read as markup.
QLabel* plainLabel(const QString& text, double points, QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const DynamicColor& color);
// Takes every item out of a layout and deletes its widget later (a click may still be running in it).
void clearLayout(QLayout* layout);

} // namespace tarnel
