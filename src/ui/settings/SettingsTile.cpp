/*
 * Builds a button out of child widgets and paints its own background, tint and border beneath
 * them. The children let the mouse through, so hover, press and click all belong to the tile.
 * Selection is a flag of its own that setSelected changes and paintEvent reads; a click alone
 * leaves it as it was.
 */
#include "ui/settings/SettingsTile.h"

#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsLabels.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// A label or picture that took the press itself would keep the tile from emitting clicked().
void passClicksThrough(QWidget* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

SettingsTile::SettingsTile(const QString& title, std::optional<QString> caption, QWidget* content, QWidget* parent)
    : QAbstractButton(parent)
    , m_content(content)
    , m_title(new KitLabel(title, 12, QFont::DemiBold))
{
    // Hover events repaint the tile as the pointer enters and leaves, which the hover tint in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 11, 8, 9);
    layout->setSpacing(8);
    if (m_content) {
        passClicksThrough(m_content);
        layout->addWidget(m_content, 1);
    }
    auto* text = new QWidget;
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(1);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    textLayout->addWidget(m_title);
    // Title and caption are read out as one name: "Compact" with the caption "Small rows" becomes
    // "Compact, Small rows".
    QString spoken = title;
    if (caption) {
        auto* captionLabel = new KitLabel(*caption, 10.5, QFont::Normal, Palette::secondaryText());
        captionLabel->setAlignment(Qt::AlignHCenter);
        captionLabel->setWordWrap(true);
        textLayout->addWidget(captionLabel);
        spoken += QStringLiteral(", ") + *caption;
    }
    passClicksThrough(text);
    layout->addWidget(text);
    setAccessibleName(spoken);
    // The width hint is ignored, so a long title wraps within the width the row gives instead of
    // widening the tile.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString SettingsTile::title() const
{
    return m_title->fullText();
}

void SettingsTile::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_title->setColor(selected ? std::optional<DynamicColor>(Palette::accent()) : std::nullopt);
    update();
}

void SettingsTile::setAccessibleValue(const QString& value)
{
    setAccessibleDescription(value);
}

void SettingsTile::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        settings::setFaded(this, isEnabled() ? 1.0 : 0.45);
    QAbstractButton::changeEvent(event);
}

// Layers go from back to front: raised fill, selection or hover tint, border, press shade.
// Selection wins over hover.
void SettingsTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, CornerRadius, CornerRadius);
    painter.fillPath(shape, Palette::raisedBackground().resolve(this));
    if (m_selected) {
        painter.fillPath(shape, Palette::accent().withOpacity(0.08).resolve(this));
    } else if (underMouse() && isEnabled()) {
        QColor hover = Palette::primaryText(this);
        hover.setAlphaF(0.035);
        painter.fillPath(shape, hover);
    }
    // A stroke is centred on its path, so the path moves in by half the pen width: a selected tile
    // insets by 1 with radius 9, any other by 0.5 with radius 9.5. Both outer edges then meet the
    // same radius of 10.
    const double width = m_selected ? 2 : 1;
    const QRectF inner = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath border;
    border.addRoundedRect(inner, CornerRadius - width / 2, CornerRadius - width / 2);
    painter.setPen(QPen((m_selected ? Palette::accent() : Palette::hoverBackground()).resolve(this), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 12));
}

} // namespace tarnel
