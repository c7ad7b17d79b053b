/*
 * Supplies parts shared by lists and rows: a symbol button that can fade, a link-like push button,
 * a figure over a meter bar, a rounded row background and a string conversion. The fading button
 * holds the only state that changes over time: the opacity now drawn, the target it is heading for
 * and one animation, made on first use and reused. setOpacity() jumps and fadeTo() glides, and
 * both keep the target up to date so that the next call can tell whether there is anything to do.
 */
#include "ui/apps/ListParts.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QPushButton>
#include <QVariantAnimation>

#include <cmath>

namespace tarnel {

SymbolButton::SymbolButton(std::string symbol, double points, DynamicColor color, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_points(points)
    , m_color(color)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

void SymbolButton::setOpacity(double opacity)
{
    // A running fade would overwrite the new opacity at its next step. Stopping it does not emit
    // finished, so a hide that was due at its end is dropped too.
    if (m_fade)
        m_fade->stop();
    m_target = opacity;
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void SymbolButton::fadeTo(double opacity, bool hideAtEnd)
{
    // A hidden button is made fully transparent before it is shown, so it fades in from 0 instead
    // of flashing at its old opacity.
    if (opacity > 0 && isHidden()) {
        setOpacity(0);
        show();
    }
    const bool running = m_fade && m_fade->state() == QAbstractAnimation::Running;
    // Nothing to start when the button is already on its way to this opacity or resting there. At
    // rest at 0 it may still have to be hidden.
    if (opacity == m_target && (running || opacity == m_opacity)) {
        if (!running && hideAtEnd && opacity <= 0)
            hide();
        return;
    }
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(Motion::HoverMilliseconds);
        m_fade->setEasingCurve(QEasingCurve::OutQuad);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toDouble();
            update();
        });
    }
    m_fade->stop();
    // The old handler holds the hideAtEnd of an earlier call. Left connected, it could hide the
    // button after a later fade that should keep it, and handlers would pile up.
    disconnect(m_fade, &QVariantAnimation::finished, this, nullptr);
    connect(m_fade, &QVariantAnimation::finished, this, [this, hideAtEnd] {
        m_opacity = m_target;
        if (hideAtEnd && m_target <= 0)
            hide();
        update();
    });
    m_target = opacity;
    // Starts from what is drawn now, so a fade turned around halfway, say at 0.6, goes on from 0.6
    // without a jump.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(opacity);
    Motion::run(m_fade, this);
}

QSize SymbolButton::sizeHint() const
{
    // The scaled size is rounded up and 4 added, 2 on each side of the symbol: 11.25 gives 12 + 4
    // = 16.
    const int side = int(std::ceil(textScaled(m_points))) + 4;
    return { side, side };
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressing dims in proportion: at a resting 0.35 the symbol is drawn at 0.35 * 0.6 = 0.21.
    painter.setOpacity(m_opacity * (isDown() ? 0.6 : 1.0));
    Symbols::draw(painter, m_symbol, QRectF(rect()), textScaled(m_points), m_color.resolve(this));
}

QPushButton* makeLinkButton(const QString& title, double points, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(kitFont(textScaled(points)));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Palette::accent().resolve(parent));
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    return button;
}

FigureColumn::FigureColumn(double points, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_figure = new LineText({}, points, QFont::DemiBold, std::nullopt, this);
    m_figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_figure->holdWidth(120);
    layout->addWidget(m_figure);
    m_bar = new MeterBar(0, Palette::cpu(), 4, this);
    layout->addWidget(m_bar);
    holdScaledWidth(this, 120);
}

// Call it from the row's own paintEvent, before a painter is opened there: Qt paints a widget only
// during its paint event and allows one active painter on it at a time.
void paintRowBackground(QWidget* row, double radius, const DynamicColor& color)
{
    QPainter painter(row);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(row->rect()), radius, radius);
    painter.fillPath(shape, color.resolve(row));
}

QString qs(const std::string& text)
{
    // Reads the bytes as UTF-8, which the dots, dashes and ellipses in the inspector's texts need.
    return QString::fromStdString(text);
}

} // namespace tarnel
