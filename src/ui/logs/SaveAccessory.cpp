/*
 * Builds a small row of save options and answers for their current state. The format choice is
 * also pushed out through a callback, while the choice of entries is only read on request.
 */
#include "ui/logs/SaveAccessory.h"

#include "ui/logs/LogTextRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnel {

SaveAccessory::SaveAccessory(int64_t shown, int64_t kept, bool filterActive, QWidget* parent)
    : QWidget(parent)
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(8);
    auto row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("Format:"), this));
    m_format = new QComboBox(this);
    m_format->addItems({ QStringLiteral("Plain Text"), QStringLiteral("JSON") });
    // Connected after the items are added, so the initial selection of the first one does not call
    // formatChanged.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (formatChanged)
            formatChanged(index == 1);
    });
    row->addWidget(m_format);
    row->addStretch(1);
    column->addLayout(row);
    // With nothing hidden there is no choice to offer: the box stays null and onlyShown() returns
    // false.
    if (filterActive && shown < kept) {
        m_onlyShown = new QCheckBox(QString::fromStdString("Only the " + groupedInteger(shown) + " entries shown, not all " + groupedInteger(kept)), this);
        m_onlyShown->setToolTip(QStringLiteral("Save just what passes the search and filters"));
        m_onlyShown->setChecked(true);
        column->addWidget(m_onlyShown);
    }
}

bool SaveAccessory::json() const { return m_format->currentIndex() == 1; }
bool SaveAccessory::onlyShown() const { return m_onlyShown && m_onlyShown->isChecked(); }

} // namespace tarnel
