/*
 * Builds a card of fixed texts and three buttons once, then refills its title, location line and
 * button states from a snapshot each time show() is called. The clicks do not use that snapshot:
 * they go to the shared StorageModel, and two of them read the root and hidden-item setting afresh
 * from a scan the model holds at that moment. The buttons follow the model's busy or idle state
 * only as often as show() is called.
 */
#include "ui/lens/LensAccessGaps.h"

#include "storage/SpaceLensNode.h"
#include "storage/SpaceLensSnapshot.h"
#include "storage/StorageModel.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/lens/LensFitRow.h"
#include "ui/lens/LensPanelText.h"

#include <QBoxLayout>
#include <QLocale>
#include <QPushButton>


namespace tarnel {

LensAccessGaps::LensAccessGaps(StorageModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_title = lensPanelText(QString(), 13, Palette::fair(), QFont::DemiBold);
    layout->addWidget(m_title);
    m_where = lensSelectableText(QString(), 12, std::nullopt);
    layout->addWidget(m_where);
    layout->addWidget(lensPanelText(QStringLiteral("Give your user read access to these folders (their owner, group or "
                                                   "permissions), or measure them as administrator."),
        11, Palette::secondaryText()));
    auto rescanRow = new QHBoxLayout;
    rescanRow->setSpacing(12);
    m_rescan = new FilledButton(QStringLiteral("Rescan after changing access"), Palette::disk(), true, false);
    connect(m_rescan, &QAbstractButton::clicked, this, [this] {
        // The finished scan's root again, with that scan's hidden-item setting.
        const auto finished = m_model.lens();
        // Without a finished scan there is no root to repeat, so the click does nothing.
        if (!finished)
            return;
        // The user may have changed the setting since that scan. It is put back before the rescan,
        // which is passed nothing.
        m_model.setLensShowHidden(finished->includesHidden);
        m_model.rescanLensRoot();
    });
    rescanRow->addWidget(m_rescan);
    rescanRow->addWidget(
        lensPanelText(QStringLiteral("Repeats this location and its hidden-item setting."), 11, Palette::secondaryText()), 1);
    layout->addLayout(rescanRow);
    // Side by side while they fit, else one under the other.
    auto adminRow = new LensFitRow(12, 8);
    m_quick = new QPushButton(QStringLiteral("Quick Rescan as Administrator"));
    m_everything = new QPushButton(QStringLiteral("Scan Everything as Administrator"));
    connect(m_quick, &QPushButton::clicked, this, [this] { m_model.rescanRestrictedFolders(); });
    connect(m_everything, &QPushButton::clicked, this, [this] {
        // The shown scan's root again, with that scan's hidden-item setting.
        const auto shown = m_model.shownLens();
        if (!shown)
            return;
        // Copied out first, so the calls below do not lean on `shown` once they start changing the
        // model.
        const std::string root = shown->root;
        const bool hidden = shown->includesHidden;
        // Root and setting must both be in the model before the scan starts, because the scan call
        // takes neither.
        m_model.setLensRoot(root);
        if (m_model.lensShowHidden() != hidden)
            m_model.setLensShowHidden(hidden);
        m_model.scanLensAsAdministrator();
    });
    for (QPushButton* b : { m_quick, m_everything }) {
        b->setFont(kitFont(textScaled(11)));
        adminRow->addWidget(b);
    }
    adminRow->addStretch();
    layout->addWidget(adminRow);
    // Under the buttons, not beside them: the card keeps to a column beside the map.
    layout->addWidget(lensPanelText(QStringLiteral("Needs an administrator password. Measures folders your permissions "
                                                   "keep out; it doesn't change access for Tarnel."),
        11, Palette::secondaryText()));
    layout->addWidget(lensPanelText(QStringLiteral("Tarnel checks coverage again on the next scan; it cannot confirm a "
                                                   "permission change by itself."),
        10, Palette::tertiaryText()));
}

// The count is grouped by the default locale, and only exactly 1 drops the "s": 1 gives "1 gap",
// 1234 gives "1,234 gaps" in an English locale.
QString LensAccessGaps::titleText(size_t gaps)
{
    return QStringLiteral("Some locations need access \u00b7 %1 gap%2")
        .arg(QLocale().toString(qulonglong(gaps)), gaps == 1 ? QString() : QStringLiteral("s"));
}

// Hides QWidget::show() for callers that hold a LensAccessGaps; visibility is decided here
// instead, from the number of gaps.
void LensAccessGaps::show(const SpaceLensSnapshot& shown)
{
    auto it = shown.coverage.groups.find(LensScanCoverage::Kind::permission);
    // A missing group and a group without paths both count as zero and hide the card.
    const size_t gaps = it == shown.coverage.groups.end() ? 0 : it->second.paths.size();
    setVisible(gaps > 0);
    if (gaps == 0)
        return;
    m_title->setText(titleText(gaps));
    // There is a single arg() call, so a percent sign in the path is not taken for another
    // placeholder.
    m_where->setText(QStringLiteral("File permissions kept Tarnel out of some locations while scanning %1. Unread "
                                    "contents are missing from these totals.")
                         .arg(QString::fromStdString(shown.root)));
    const bool idle = m_model.isIdle();
    const bool executable = !m_model.adminScanExecutable().empty();
    const size_t restricted = m_model.restrictedFolders().size();
    m_rescan->setEnabled(idle);
    // The title counts the snapshot's paths while this counts the model's restricted folders, so
    // the two numbers can differ. When idle with an executable but 0 restricted folders, this
    // button is off and the full scan stays on.
    m_quick->setEnabled(idle && restricted > 0 && executable);
    m_everything->setEnabled(idle && executable);
    m_quick->setToolTip(QStringLiteral("Rescans only the %1 restricted folder%2 as root. An administrator password is "
                                       "required.")
                            .arg(restricted)
                            .arg(restricted == 1 ? QString() : QStringLiteral("s")));
}

} // namespace tarnel
