/*
 * Builds the settings card for the connection measurement and paints its diagram of three nodes.
 * The stored setting is the single source of state: a click on the switch writes it to the
 * preferences, and refresh() reads it back into both the switch and the diagram. The diagram holds
 * just the address and an active flag, and works out its layout afresh on each paint from the
 * widget's width and the text metrics.
 */
#include "model/Preferences.h"
#include "ui/settings/SettingsConnectionCard.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

struct Node {
    const char* symbol;
    QString label;
};

} // namespace

SettingsConnectionDiagram::SettingsConnectionDiagram(QString address, QWidget* parent)
    : QWidget(parent)
    , m_address(std::move(address))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsConnectionDiagram::setActive(bool active)
{
    // refresh() passes the flag on whether or not it changed, so an equal value stops here and
    // costs no repaint.
    if (active == m_active)
        return;
    m_active = active;
    update();
}

QSize SettingsConnectionDiagram::sizeHint() const
{
    const QFontMetricsF label(kitFont(textScaled(10)));
    // Box height, a gap of 4 and one label line: the same sums paintEvent() lays out with, so the
    // two must change together. Rounding up keeps a fractional font height from cutting the label.
    return { 360, int(std::ceil(textScaled(28) + 4 + label.height())) };
}

QSize SettingsConnectionDiagram::minimumSizeHint() const
{
    return { 220, sizeHint().height() };
}

void SettingsConnectionDiagram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = (m_active ? Palette::network() : Palette::tertiaryText()).resolve(this);
    QColor fill = ink;
    fill.setAlphaF(0.13);
    const Node nodes[] { { "laptopcomputer", QStringLiteral("This computer") }, { "wifi.router", QStringLiteral("Router") },
        { "globe", m_address } };
    const QFont labelFont = kitFont(textScaled(10));
    const QFontMetricsF metrics(labelFont);
    const double boxWidth = textScaled(40);
    const double boxHeight = textScaled(28);
    // Each node is as wide as the wider of its box and its label; the links share the rest.
    double nodeWidths[3];
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        nodeWidths[i] = std::max(boxWidth, metrics.horizontalAdvance(nodes[i].label));
        total += nodeWidths[i];
    }
    // At width 360 with nodes 80, 40 and 90 wide, 150 is left over and each link gets 75. The
    // floor of 10 matches the inset of 5 at both ends of the dotted line, so its ends can't cross.
    const double link = std::max((width() - total) / 2, 10.0);
    double x = 0;
    for (int i = 0; i < 3; ++i) {
        const double centre = x + nodeWidths[i] / 2;
        const QRectF box(centre - boxWidth / 2, 0, boxWidth, boxHeight);
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        painter.fillPath(shape, fill);
        Symbols::draw(painter, nodes[i].symbol, box, textScaled(14), ink);
        painter.setFont(labelFont);
        // Set again in each pass, because the link drawn at the end of the previous pass left its
        // dotted pen on the painter.
        painter.setPen(Palette::secondaryText().resolve(this));
        painter.drawText(QRectF(x, boxHeight + 4, nodeWidths[i], metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
            nodes[i].label);
        x += nodeWidths[i];
        if (i < 2) {
            // Round dots 2.2 points across, 5.1 apart, level with the middle of the boxes.
            QPen dots(ink, 2.2, Qt::CustomDashLine, Qt::RoundCap);
            // Dash lengths count in pen widths, hence the division by 2.2. The dash of 0.1 is
            // nearly a point, and the round caps add 1.1 on either side to make the dot.
            dots.setDashPattern({ 0.1 / 2.2, 5.0 / 2.2 });
            painter.setPen(dots);
            painter.drawLine(QPointF(x + 5, boxHeight / 2), QPointF(x + link - 5, boxHeight / 2));
            x += link;
        }
    }
}

SettingsConnectionCard::SettingsConnectionCard(Preferences& preferences, QString address, QWidget* parent)
    : SettingsCard(QStringLiteral("Connection Quality"), "wifi", Palette::network(), parent)
    , m_preferences(preferences)
    , m_switch(new SettingsSwitch(QStringLiteral("Check connection quality")))
    , m_diagram(new SettingsConnectionDiagram(std::move(address)))
{
    setAccessory(m_switch);
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { m_preferences.setMeasureConnection(on); });
    content()->setSpacing(10);
    content()->addWidget(m_diagram);
    content()->addWidget(settings::wrappedNote(QStringLiteral(
        "One ping a second while Tarnel is on screen, for latency, jitter and loss. Nothing else is sent.")));
    // The diagram starts out active, so the stored setting has to be applied once before the card
    // is first seen.
    refresh();
}

void SettingsConnectionCard::refresh()
{
    m_switch->setOn(m_preferences.measureConnection());
    m_diagram->setActive(m_preferences.measureConnection());
}

} // namespace tarnel
