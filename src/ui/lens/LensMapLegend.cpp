/*
 * Shows the figures and notes that explain the lens map's rings, and a separate caption offering
 * file sizes when the rings are empty. The constructor builds every label and button once; show
 * then changes only texts and visibility from a snapshot and the size basis. The static helpers
 * choose the wording and decide when the empty-rings caption applies, without touching a widget.
 * Clicks leave through callbacks that may be unset, in which case they do nothing.
 */
#include "ui/lens/LensMapLegend.h"

#include "storage/SpaceLensNode.h"
#include "storage/SpaceLensSnapshot.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/lens/LensFitRow.h"
#include "ui/lens/LensPanelText.h"

#include <QBoxLayout>
#include <QPushButton>

namespace tarnel {

namespace {

// Missing disk usage becomes a default LensDiskUsage and a missing root node counts as 0 bytes, so
// callers always get a breakdown. They must check diskUsage themselves before drawing conclusions
// from the difference between the two.
LensDiskBreakdown lensLegendBreakdown(const SpaceLensSnapshot& shown)
{
    const SpaceLensNode* root = shown.node(shown.root);
    return { shown.diskUsage.value_or(LensDiskUsage {}), root ? root->allocatedBytes : 0 };
}

} // namespace

LensMapLegend::LensMapLegend(QWidget* parent)
    : QWidget(parent)
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_chips = new LensFitRow(14, 6, Qt::AlignHCenter);
    m_free = lensPanelText(QString(), 11, lensFreeTeal());
    m_other = lensPanelText(QString(), 11, lensOtherPurple());
    m_available = lensPanelText(QString(), 11, Palette::secondaryText());
    for (KitLabel* chip : { m_free, m_other, m_available }) {
        // Each chip stays on a single line, so a figure is not split from its name.
        chip->setWordWrap(false);
        m_chips->addWidget(chip);
    }
    layout->addWidget(m_chips);
    m_unaccounted = new QPushButton;
    m_unaccounted->setFlat(true);
    m_unaccounted->setCursor(Qt::PointingHandCursor);
    m_unaccounted->setFont(kitFont(textScaled(11)));
    m_unaccounted->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    QPalette fair = m_unaccounted->palette();
    // The style sheet sets no text colour, leaving it to this palette entry.
    fair.setColor(QPalette::ButtonText, Palette::fair().resolve(this));
    m_unaccounted->setPalette(fair);
    // The callback is looked up at each click, so it can be assigned after construction.
    connect(m_unaccounted, &QPushButton::clicked, this, [this] {
        if (explainUnaccounted)
            explainUnaccounted();
    });
    layout->addWidget(m_unaccounted, 0, Qt::AlignLeft);
    m_caption = lensPanelText(QString(), 10, Palette::tertiaryText());
    layout->addWidget(m_caption);
    m_reclaimable = lensPanelText(QStringLiteral("Available includes reclaimable used space; the teal arc shows free "
                                                 "capacity only."),
        10, Palette::tertiaryText());
    layout->addWidget(m_reclaimable);
    m_refresh = lensPanelText(QStringLiteral("Disk space needs refreshing after moving files to Trash."), 10, Palette::fair());
    layout->addWidget(m_refresh);
}

QString LensMapLegend::captionText(const SpaceLensSnapshot& shown, LensSizeBasis basis)
{
    // The logical basis is settled first, since the remaining captions compare allocated sizes
    // with the disk's reported use.
    if (basis == LensSizeBasis::logical)
        return QStringLiteral("Main rings: file lengths. Switch to Size on disk to see unaccounted used space. Thin outer "
                              "ring: disk / pool capacity.");
    // Without reported usage there is nothing to exceed, so the default figures must not reach the
    // overcount test.
    if (shown.diskUsage && lensLegendBreakdown(shown).overcount() != 0)
        return QStringLiteral("Main rings: allocated estimates exceed reported use. Thin outer ring: disk / pool capacity.");
    return QStringLiteral("Main rings: used space on this disk. Thin outer ring: disk / pool capacity.");
}

bool LensMapLegend::allocationCaptionShown(const SpaceLensSnapshot& shown, const std::string& centre,
    LensSizeBasis basis, bool ringsEmpty)
{
    // The caption needs empty rings on the allocated basis and a centre node whose bytes are not
    // zero. With bytes at 4096 it appears; with 0, or a centre absent from the snapshot, it stays
    // hidden.
    if (!ringsEmpty || basis != LensSizeBasis::allocated)
        return false;
    const SpaceLensNode* node = shown.node(centre);
    return node && node->bytes != 0;
}

// Every row's visibility is set on each call, so nothing from the previous snapshot or basis
// lingers.
void LensMapLegend::show(const SpaceLensSnapshot& shown, LensSizeBasis basis)
{
    const LensDiskBreakdown breakdown = lensLegendBreakdown(shown);
    const LensDiskUsage& usage = breakdown.usage;
    m_free->setText(QStringLiteral("\u25cf Free \u00b7 ") + lensBytes(usage.free));
    m_other->setText(QStringLiteral("\u25cf Other volumes \u00b7 ") + lensBytes(breakdown.otherVolumes()));
    m_other->setVisible(breakdown.otherVolumes() != 0);
    m_available->setText(QStringLiteral("Available \u00b7 ") + lensBytes(usage.available));
    // Space counts as unaccounted only on the allocated basis and with real disk usage, because
    // file lengths or default figures would give a meaningless remainder.
    const bool unaccounted = basis == LensSizeBasis::allocated && shown.diskUsage && breakdown.unaccounted() != 0;
    m_unaccounted->setVisible(unaccounted);
    if (unaccounted)
        m_unaccounted->setText(QStringLiteral("Not accounted for \u00b7 ") + lensBytes(breakdown.unaccounted()));
    m_caption->setText(captionText(shown, basis));
    // The note appears only when the two figures differ in that direction: 20 GB free with 35 GB
    // available shows it, equal figures hide it.
    m_reclaimable->setVisible(usage.free < usage.available);
    m_refresh->setVisible(shown.diskUsageNeedsRefresh);
}

LensAllocationCaption::LensAllocationCaption(QWidget* parent)
    : QWidget(parent)
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // This stretch and the equal one at the end centre the text and button together.
    row->addStretch(1);
    row->addWidget(lensPanelText(QStringLiteral("No separately allocated file data in this view."), 11,
        Palette::secondaryText()));
    auto button = new QPushButton(QStringLiteral("View file sizes"));
    button->setFont(kitFont(textScaled(11)));
    connect(button, &QPushButton::clicked, this, [this] {
        if (showFileSizes)
            showFileSizes();
    });
    row->addWidget(button);
    row->addStretch(1);
}

} // namespace tarnel
