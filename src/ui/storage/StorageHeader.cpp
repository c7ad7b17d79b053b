/*
 * Lays out a storage screen's title row, with the texts in a column on the left and a stretch that
 * pushes whatever addAction appends to the right edge.
 */
#include "ui/storage/StorageHeader.h"

#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QBoxLayout>

namespace tarnel {

StorageHeader::StorageHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new KitLabel(title, 22, QFont::DemiBold));
    texts->addWidget(new KitLabel(subtitle, 12, QFont::Normal, Palette::secondaryText()));
    m_scanLine = new KitLabel({}, 10.5, QFont::Normal, Palette::tertiaryText());
    m_scanLine->hide();
    texts->addWidget(m_scanLine);
    row->addLayout(texts);
    row->addStretch(1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    row->addLayout(m_actions);
}

// The wording is fixed at the moment of the call and does not age by itself, so a screen that
// stays open has to call this again to refresh it.
void StorageHeader::setDate(std::optional<Date> date)
{
    m_scanLine->setVisible(date.has_value());
    if (date)
        m_scanLine->setText(QString::fromStdString(storageScannedLine(*date, currentDate())));
}

void StorageHeader::addAction(QWidget* action)
{
    m_actions->addWidget(action, 0, Qt::AlignVCenter);
}

} // namespace tarnel
