/*
 * Builds the labels, figures and small layout boxes that settings cards are put together from. The
 * label functions return new widgets without a parent, which belong to the caller until a layout
 * or parent takes them. hbox() and vbox() share box(), which takes over the children it is given
 * and turns the marker made by stretch() into real layout stretch.
 */
#include "ui/settings/SettingsLabels.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel::settings {

KitLabel* noteLabel(const QString& text)
{
    auto* label = new KitLabel(text, 11, QFont::Normal, Palette::tertiaryText());
    label->setElided(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

KitLabel* wrappedNote(const QString& text, std::optional<DynamicColor> color)
{
    auto* label = new KitLabel(text, 11, QFont::Normal, color ? *color : Palette::secondaryText());
    label->setWordWrap(true);
    // A vertical policy of Minimum makes the size hint the least height, so a layout can't squeeze
    // wrapped lines away.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

KitLabel* plainLabel(const QString& text, double points)
{
    return new KitLabel(text, points, QFont::Normal);
}

SettingsFigure::SettingsFigure(const QString& value, const QString& unit, QWidget* parent)
    : QWidget(parent)
    , m_value(new KitLabel(value, 22, QFont::DemiBold))
    , m_unit(new KitLabel(unit, 12, QFont::Medium, Palette::secondaryText()))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    QFont digits = m_value->font();
    m_value->setFont(digits);
    layout->addWidget(m_value, 0, Qt::AlignBaseline);
    layout->addWidget(m_unit, 0, Qt::AlignBaseline);
    // Takes up the spare width, so value and unit stay together at the left.
    layout->addStretch(1);
}

void SettingsFigure::setFigure(const QString& value, const QString& unit)
{
    m_value->setText(value);
    m_unit->setText(unit);
}

namespace {

QWidget* box(QBoxLayout* layout, std::initializer_list<QWidget*> children, Qt::Alignment alignment)
{
    auto* widget = new QWidget;
    // Installed before the children are added, so addWidget() makes them children of this widget
    // and they are deleted with it.
    widget->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* child : children) {
        // The marker is known by its object name and deleted here, so a caller must not keep the
        // pointer stretch() returned.
        if (child->objectName() == QLatin1String("settings-stretch")) {
            layout->addStretch(1);
            delete child;
        } else {
            layout->addWidget(child, 0, alignment);
        }
    }
    return widget;
}

} // namespace

QWidget* hbox(std::initializer_list<QWidget*> children, int spacing, Qt::Alignment alignment)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    return box(layout, children, alignment);
}

QWidget* vbox(std::initializer_list<QWidget*> children, int spacing, Qt::Alignment alignment)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(spacing);
    return box(layout, children, alignment);
}

QWidget* stretch()
{
    auto* marker = new QWidget;
    marker->setObjectName(QStringLiteral("settings-stretch"));
    return marker;
}

void setFaded(QWidget* widget, double opacity)
{
    const bool full = std::abs(opacity - 1.0) < 1e-6;
    // Null also when another kind of effect is installed: full opacity then leaves that effect
    // alone, while fading replaces it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (full) {
        // Removing the effect, which Qt then deletes, spares the widget the offscreen drawing an
        // opacity effect needs.
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace tarnel::settings
