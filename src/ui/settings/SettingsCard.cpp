/*
 * Lays out and paints the rounded cards of the settings pages. Both constructors build an outer
 * column with a content column inside it; the titled one also puts a header row on top. Without a
 * header the title, badge and header pointers stay null, and the setters test them and do nothing.
 * The background painter is a free function, so widgets that are not a SettingsCard can share the
 * look.
 */
#include "ui/settings/SettingsCard.h"

#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnel {

SettingsCard::SettingsCard(const QString& title, std::string symbol, DynamicColor color, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(Padding, Padding, Padding, Padding);
    outer->setSpacing(12);
    auto* header = new QWidget;
    header->setMinimumHeight(int(textScaled(22)));
    m_header = new QHBoxLayout(header);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(8);
    m_badge = new IconBadge(std::move(symbol), color, textScaled(22));
    m_title = new KitLabel(title, 13, QFont::DemiBold);
    m_title->setElided(true);
    m_header->addWidget(m_badge, 0, Qt::AlignVCenter);
    // The title takes all spare width, which pushes an accessory added later to the right end.
    m_header->addWidget(m_title, 1, Qt::AlignVCenter);
    m_header->addSpacing(8);
    outer->addWidget(header);
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    outer->addLayout(m_content);
    // Takes up the extra height when the card is stretched to match a taller neighbour, so the
    // content stays at the top.
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SettingsCard::SettingsCard(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(Padding, Padding, Padding, Padding);
    outer->setSpacing(12);
    m_content = new QVBoxLayout;
    m_content->setSpacing(10);
    outer->addLayout(m_content);
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsCard::setTitle(const QString& title)
{
    if (m_title)
        m_title->setText(title);
}

QString SettingsCard::title() const
{
    // The title may be cut on screen, so the full text is asked for.
    return m_title ? m_title->fullText() : QString();
}

void SettingsCard::setBadge(std::string symbol, DynamicColor color)
{
    if (m_badge)
        m_badge->setSymbol(std::move(symbol), color);
}

void SettingsCard::setAccessory(QWidget* accessory)
{
    if (!m_header)
        return;
    // Deletion waits for the event loop, so an accessory may be replaced from within its own
    // signal handler.
    if (m_accessory)
        m_accessory->deleteLater();
    m_accessory = accessory;
    if (accessory)
        m_header->addWidget(accessory, 0, Qt::AlignVCenter | Qt::AlignRight);
}

void paintSettingsCardBackground(QWidget& card)
{
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card.rect()), SettingsCard::CornerRadius, SettingsCard::CornerRadius);
    painter.fillPath(shape, Palette::cardBackground().resolve(&card));
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    paintSettingsCardBackground(*this);
}

QWidget* settingsEqualRow(std::initializer_list<QWidget*> cards, int spacing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* card : cards) {
        // Ignored makes the layout disregard each card's own width, so equal stretch gives equal
        // widths: two cards in a row of 612 with spacing 12 get 300 each.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        layout->addWidget(card, 1);
    }
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return row;
}

} // namespace tarnel
