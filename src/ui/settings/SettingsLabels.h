#pragma once

#include "ui/kit/DynamicColor.h"
#include "ui/kit/KitLabel.h"

#include <QString>
#include <QWidget>

#include <optional>

class QBoxLayout;

// The texts of the settings cards, every size a base size times the text scale.
namespace tarnel::settings {

// A faint one-line note, most often a card's accessory (11 points, tertiary).
KitLabel* noteLabel(const QString& text);
// A wrapping explanation (11 points, secondary unless another colour is given).
KitLabel* wrappedNote(const QString& text, std::optional<DynamicColor> color = std::nullopt);
// A plain label line (12 points, the primary text colour).
KitLabel* plainLabel(const QString& text, double points = 12);

// A large number with its unit on one baseline.
class SettingsFigure : public QWidget {
    Q_OBJECT

public:
    SettingsFigure(const QString& value, const QString& unit, QWidget* parent = nullptr);
    void setFigure(const QString& value, const QString& unit);
    QString value() const { return m_value->fullText(); }
    QString unit() const { return m_unit->fullText(); }

private:
    KitLabel* m_value;
    KitLabel* m_unit;
};

// A widget holding `children` side by side (or stacked), no margins.
QWidget* hbox(std::initializer_list<QWidget*> children, int spacing, Qt::Alignment alignment = {});
QWidget* vbox(std::initializer_list<QWidget*> children, int spacing, Qt::Alignment alignment = {});
// A stretch-holding spacer widget for hbox() rows.
QWidget* stretch();
// Draws the widget and its children faded (1: as it is); a widget that is off also stops reacting.
void setFaded(QWidget* widget, double opacity);

} // namespace tarnel::settings
