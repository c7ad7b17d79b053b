/*
 * Builds the panel that compares the files a scan measured with the use its disk reports. The
 * entry point is show(), which condenses the scan and the model's state into a string key and
 * rebuilds the whole content only when that key differs from the last one. The section builders
 * read the snapshot and the model and return fresh widgets, while the buttons call straight into
 * the model. A result therefore appears on the next show(), not from the click itself. Only the
 * open state of the details and the scan's id and groups outlive a rebuild.
 */
#include "ui/lens/LensSpacePanel.h"

#include "storage/LensDiskFacts.h"
#include "storage/SpaceLensNode.h"
#include "storage/SpaceLensSnapshot.h"
#include "storage/StorageModel.h"
#include "ui/kit/DateTexts.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/lens/LensCoverageDetails.h"
#include "ui/lens/LensDisclosure.h"
#include "ui/lens/LensFitRow.h"
#include "ui/lens/LensPanelText.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

namespace tarnel {

namespace {

// Pairs the reported usage with the root's allocated bytes, whichever size basis the map is using.
// Absent disk figures become a default usage and a missing root node counts as 0, so callers need
// no checks of their own.
LensDiskBreakdown lensPanelBreakdown(const SpaceLensSnapshot& shown)
{
    const SpaceLensNode* root = shown.node(shown.root);
    return { shown.diskUsage.value_or(LensDiskUsage {}), root ? root->allocatedBytes : 0 };
}

// The colour goes to the title only, tying the figure to its segment in the bar; the value keeps
// the label's default colour.
QWidget* lensFigure(const QString& title, const DynamicColor& color, uint64_t bytes)
{
    auto figure = new QWidget;
    auto layout = new QVBoxLayout(figure);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto head = new KitLabel(title, 11, QFont::Normal, color);
    head->setTextFormat(Qt::PlainText);
    layout->addWidget(head);
    auto value = new KitLabel(lensBytes(bytes), 17, QFont::DemiBold);
    value->setTextFormat(Qt::PlainText);
    layout->addWidget(value);
    return figure;
}

// Accounted, unaccounted and other volumes from the leading edge, the rest free.
class LensSpaceBar : public QWidget {
public:
    // Keeps its own copy of the breakdown, so the bar can repaint after the snapshot it came from
    // is gone. The segments are only painted, so the accessible name carries the same amounts as
    // words.
    explicit LensSpaceBar(LensDiskBreakdown breakdown)
        : m_breakdown(breakdown)
    {
        setFixedHeight(7);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const uint64_t total = breakdown.usage.total;
        setAccessibleName(QStringLiteral("Measured %1, not accounted for %2, other volumes %3, of %4")
                              .arg(lensBytes(breakdown.accounted()), lensBytes(breakdown.unaccounted()),
                                  lensBytes(breakdown.otherVolumes()), lensBytes(total)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF strip(rect());
        QPainterPath capsule;
        capsule.addRoundedRect(strip, strip.height() / 2, strip.height() / 2);
        // The segments are plain rectangles; this clip is what rounds the ends of the strip.
        painter.setClipPath(capsule);
        QColor rest = Palette::tertiaryText().resolve(this);
        rest.setAlphaF(0.12f);
        painter.fillRect(strip, rest);
        const double total = double(m_breakdown.usage.total);
        // Without a reported total there is nothing to divide by, and the bar stays an empty grey
        // strip.
        if (total <= 0)
            return;
        QColor fair = Palette::fair().resolve(this);
        fair.setAlphaF(0.55f);
        QColor purple = lensOtherPurple().resolve(this);
        purple.setAlphaF(0.45f);
        // Each segment starts where the previous one ended. With a total of 1000 on a strip 200
        // wide, amounts of 400, 100 and 200 take 80, 20 and 40 pixels, and the last 60 keep the
        // grey of the free part.
        double x = 0;
        for (const auto& [bytes, color] : { std::pair { m_breakdown.accounted(), Palette::disk().resolve(this) },
                 std::pair { m_breakdown.unaccounted(), fair }, std::pair { m_breakdown.otherVolumes(), purple } }) {
            const double w = double(bytes) / total * strip.width();
            painter.fillRect(QRectF(x, 0, w, strip.height()), color);
            x += w;
        }
    }

private:
    LensDiskBreakdown m_breakdown;
};

// Takes seconds since the epoch and writes local time to the second. The order of the parts is
// fixed, while the month name follows the default locale.
QString lensAbbreviatedDate(double seconds)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000));
    const QLocale locale;
    return locale.toString(when.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ')
        + locale.toString(when.time(), QStringLiteral("HH:mm:ss"));
}

QString lensShortDate(double seconds)
{
    return shortDateTimeText(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)));
}

QPushButton* lensPanelButton(const QString& text)
{
    auto button = new QPushButton(text);
    button->setFont(kitFont(textScaled(11)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LensSpacePanel::LensSpacePanel(StorageModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

// Only drops the key, so the widgets on screen stay as they are until the next show() finds a
// mismatch and rebuilds with the new state.
void LensSpacePanel::setAccountingExpanded(bool value)
{
    if (value == m_accountingExpanded)
        return;
    m_accountingExpanded = value;
    m_key.clear();
}

QString LensSpacePanel::title(const SpaceLensSnapshot& shown)
{
    // Tested before the disk figures, because a cloud scan may carry usage too and would otherwise
    // be titled as a disk.
    if (shown.cloud)
        return QStringLiteral("Cloud storage");
    return shown.diskUsage ? QStringLiteral("Disk space") : QStringLiteral("Folder sizes");
}

// An amount of 0 leaves out the size rather than writing "About 0" of something; the advice to
// scan again follows in both cases.
QString LensSpacePanel::trashNoteText(const SpaceLensSnapshot& shown)
{
    const QString head = shown.trashedBytes == 0
        ? QStringLiteral("Files moved to Trash. ")
        : QStringLiteral("About %1 moved to Trash still counts as Not accounted for until Trash is emptied. ")
              .arg(lensBytes(shown.trashedBytes));
    return head + QStringLiteral("Trash still uses storage; scan again to update file measurements and snapshot evidence.");
}

QString LensSpacePanel::scannedText(const SpaceLensSnapshot& shown)
{
    return QStringLiteral("Files scanned \u00b7 ") + lensAbbreviatedDate(shown.date);
}

// Without a separate space check, the figures are dated by the scan itself.
QString LensSpacePanel::checkedText(const SpaceLensSnapshot& shown)
{
    return QStringLiteral("Space checked \u00b7 ") + lensAbbreviatedDate(shown.diskCheckedAt.value_or(shown.date));
}

// Joins the state that decides whether the panel is rebuilt. A value newly shown by one of the
// section builders has to change this key too, or the panel keeps the old widgets when only that
// value changes. The bars keep neighbouring numbers apart: 1 and 23 would otherwise read the same
// as 12 and 3. The flags take one character each and need no separator, and -1 stands for a scan
// whose space was not checked separately.
std::string LensSpacePanel::stateKey(const SpaceLensSnapshot& shown) const
{
    const auto& m = m_model;
    std::string key = shown.id + "|" + std::to_string(shown.treeRevision) + "|" + std::to_string(shown.capacityRevision)
        + "|" + std::to_string(shown.date) + "|" + std::to_string(shown.diskCheckedAt.value_or(-1)) + "|"
        + std::to_string(shown.trashedBytes) + "|" + char('0' + shown.accountingStale) + char('0' + shown.includesHidden)
        + char('0' + shown.diskUsageNeedsRefresh) + char('0' + shown.reportedUseChanged) + char('0' + m.isIdle())
        + char('0' + m.canRefreshLensSpace()) + char('0' + m.lensSpaceRefreshing())
        + char('0' + m.lensSpaceRefreshFinishing()) + char('0' + int(m.lensSizeBasis())) + char('0' + m_accountingExpanded)
        + "|" + m.lensSpaceRefreshError().value_or("") + "|" + m.lensAdminRunning().value_or("") + "|"
        + m.lensAdminMessage().value_or("") + "|" + std::to_string(shown.diskUsage ? shown.diskUsage->free : 0) + "|"
        + std::to_string(shown.diskUsage ? shown.diskUsage->total : 0);
    return key;
}

// Cheap to call on any update, since an unchanged key returns before a widget is touched. The
// scan's id is part of the key, so another scan gets past that test and is rebuilt with its groups
// closed. The open state of the details section is not reset here and carries over from scan to
// scan.
void LensSpacePanel::show(const SpaceLensSnapshot& shown)
{
    if (shown.id != m_scanID) {
        // Groups start closed for every other scan.
        m_scanID = shown.id;
        // Has to precede the rebuild, which passes this set to the coverage details.
        m_expandedGroups.clear();
    }
    const std::string key = stateKey(shown);
    if (key == m_key)
        return;
    m_key = key;
    rebuild(shown);
}

void LensSpacePanel::rebuild(const SpaceLensSnapshot& shown)
{
    // The rebuild can be set off by a click on a button inside the old content, so that content
    // must survive until control is back in the event loop. Hiding it at once takes it off the
    // screen, and the layout gives a hidden widget no room in the meantime.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    auto column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(header(shown));
    // Cloud storage may have usage figures, yet it gets no section for checking disk space.
    if (shown.diskUsage && !shown.cloud)
        column->addWidget(spaceCheckSection(shown));
    column->addWidget(shown.diskUsage ? diskFigures(shown) : folderFigures(shown));
    column->addWidget(coverageHints(shown));
    auto details = new LensCoverageDetails(shown, m_model, m_expandedGroups);
    auto section = new LensDisclosure(shown.diskUsage ? QStringLiteral("Why space differs") : QStringLiteral("Scan coverage"),
        11, details, m_accountingExpanded);
    // Remembers the choice for the next rebuild. The flag is part of the state key, so the next
    // show() after a single toggle finds a different key and builds the panel anew, with the
    // section in the state the user left it.
    section->toggled = [this](bool open) { m_accountingExpanded = open; };
    column->addWidget(section);
    if (shown.accountingStale)
        column->addWidget(lensSymbolText("trash", trashNoteText(shown), 11, Palette::fair()));
    if (!shown.cloud)
        column->addWidget(lensPanelText(QStringLiteral("Size on disk counts hard links and reflinked copies once; file size "
                                                       "counts every link. Partially shared blocks and snapshots can "
                                                       "still affect the allocated estimate."),
            10, Palette::tertiaryText()));
    // Left out at 0, when no file had to fall back on block counts.
    if (shown.allocationFallbackCount >= 1)
        column->addWidget(lensPanelText(QString::number(shown.allocationFallbackCount)
                + QStringLiteral(" files use filesystem block counts because extended allocation information was "
                                 "unavailable."),
            10, Palette::tertiaryText()));
    m_layout->addWidget(m_content);
}

// Puts the title at the leading edge and the size choice at the other. The choice acts on the
// model's basis, which the state key includes, so a change also leads to a rebuild here.
QWidget* LensSpacePanel::header(const SpaceLensSnapshot& shown)
{
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KitLabel(title(shown), 13, QFont::DemiBold));
    layout->addStretch(1);
    // "Map sizes": a segmented choice of the two bases.
    auto segments = new QWidget;
    segments->setAccessibleName(QStringLiteral("Map sizes"));
    auto segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // A button group is exclusive by default: checking one segment releases the other, and a click
    // on the checked one cannot release it.
    auto group = new QButtonGroup(segments);
    const LensSizeBasis basis = m_model.lensSizeBasis();
    for (auto [text, value] : { std::pair { "Size on disk", LensSizeBasis::allocated },
             std::pair { "File size", LensSizeBasis::logical } }) {
        auto button = lensPanelButton(QString::fromUtf8(text));
        button->setCheckable(true);
        button->setChecked(basis == value);
        group->addButton(button);
        segmentRow->addWidget(button, 1);
        // A click on the segment already checked still emits clicked, so the basis is compared
        // first and the model is not asked to set what it has.
        connect(button, &QPushButton::clicked, this, [this, value] {
            if (m_model.lensSizeBasis() != value)
                m_model.setLensSizeBasis(value);
        });
    }
    // The fixed width holds both segments, which share it equally through their stretch of 1.
    segments->setFixedWidth(int(textScaled(235)));
    layout->addWidget(segments);
    return row;
}

// The status row shows one of two states: a running check with its Cancel button, or a button to
// start one. Below it come the notes, each tied to its own condition, so several can show
// together. The texts and enabled states are set once here and change only when the panel is
// rebuilt.
QWidget* LensSpacePanel::spaceCheckSection(const SpaceLensSnapshot& shown)
{
    auto section = new QWidget;
    auto layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const auto secondary = Palette::secondaryText();
    auto status = new LensFitRow(12, 8);
    auto scanned = lensPanelText(scannedText(shown), 11, secondary);
    // Undoes the wrapping that lensPanelText sets, so each date stays whole on one line.
    scanned->setWordWrap(false);
    scanned->setToolTip(lensShortDate(shown.date));
    auto checked = lensPanelText(checkedText(shown), 11, secondary);
    checked->setWordWrap(false);
    checked->setToolTip(lensShortDate(shown.diskCheckedAt.value_or(shown.date)));
    status->addWidget(scanned);
    status->addWidget(checked);
    status->addStretch();
    if (m_model.lensSpaceRefreshing()) {
        auto checking = new QWidget;
        auto row = new QHBoxLayout(checking);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto spinner = new QProgressBar;
        // A range from 0 to 0 makes the progress bar show a busy animation, as a check reports no
        // percentage here.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 6);
        row->addWidget(spinner);
        row->addWidget(lensPanelText(QStringLiteral("Checking space\u2026"), 11, secondary));
        auto cancel = lensPanelButton(QStringLiteral("Cancel"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancelSpaceRefresh(); });
        row->addWidget(cancel);
        status->addWidget(checking);
    } else {
        // After a failed check the same button offers a retry; the action behind it does not
        // differ.
        auto refresh = lensPanelButton(m_model.lensSpaceRefreshError() ? QStringLiteral("\u21bb Retry space check")
                                                                       : QStringLiteral("\u21bb Refresh space"));
        refresh->setToolTip(QStringLiteral("Update disk capacity without rescanning files."));
        refresh->setEnabled(m_model.canRefreshLensSpace());
        connect(refresh, &QPushButton::clicked, this, [this] { m_model.refreshLensSpace(); });
        status->addWidget(refresh);
    }
    layout->addWidget(status);
    // While a cancelled check is still finishing, its note takes the place of an error text, so
    // the two do not appear at once.
    if (m_model.lensSpaceRefreshFinishing())
        layout->addWidget(lensPanelText(QStringLiteral("The system is finishing a cancelled space check. File browsing and "
                                                       "scans remain available."),
            11, secondary));
    else if (m_model.lensSpaceRefreshError())
        layout->addWidget(lensPanelText(QString::fromStdString(*m_model.lensSpaceRefreshError()), 11, Palette::fair()));
    // From the first separate space check on, the two sides of the comparison date from different
    // moments, which this note explains.
    if (shown.capacityRevision >= 1)
        layout->addWidget(lensPanelText(QStringLiteral("Disk space was checked after the file scan. Not accounted for "
                                                       "compares current reported use with files measured at the scan "
                                                       "time."),
            11, secondary));
    if (shown.diskUsageNeedsRefresh)
        layout->addWidget(
            lensPanelText(QStringLiteral("Disk space needs a new check after the Trash operation."), 11, Palette::fair()));
    if (shown.reportedUseChanged) {
        auto row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(lensPanelText(QStringLiteral("Reported disk use changed since the scan."), 11, Palette::fair()), 1);
        auto rescan = lensPanelButton(QStringLiteral("Scan to update files"));
        // Scanning is offered only while the model is idle. Idleness is in the state key, so the
        // button follows it through a rebuild.
        rescan->setEnabled(m_model.isIdle());
        connect(rescan, &QPushButton::clicked, this, [this] { m_model.rescanLensRoot(); });
        row->addWidget(rescan);
        // Adding the layout to the section's own layout is what gives its label and button their
        // parent.
        layout->addLayout(row);
    }
    return section;
}

// Shows the four figures, the bar and then the notes that explain why the figures need not add up.
// The bar and the figures take their numbers from one breakdown, so they agree with each other.
QWidget* LensSpacePanel::diskFigures(const SpaceLensSnapshot& shown)
{
    const LensDiskBreakdown b = lensPanelBreakdown(shown);
    const LensDiskUsage& usage = b.usage;
    auto block = new QWidget;
    auto layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto figures = new LensFitRow(22, 10);
    // The amounts are unsigned, so a free amount above the total would wrap to a huge number. A
    // total of 500 with 120 free gives 380 used; a total of 100 with 120 free gives 0.
    const uint64_t used = usage.total > usage.free ? usage.total - usage.free : 0;
    figures->addWidget(lensFigure(shown.cloud ? QStringLiteral("Quota used") : QStringLiteral("Disk / pool used"),
                           Palette::secondaryText(), used),
        1);
    figures->addWidget(lensFigure(QStringLiteral("Measured files"), Palette::disk(), b.measured), 1);
    figures->addWidget(lensFigure(QStringLiteral("Not accounted for"), Palette::fair(), b.unaccounted()), 1);
    figures->addWidget(lensFigure(QStringLiteral("Available"), Palette::secondaryText(), usage.available), 1);
    layout->addWidget(figures);
    layout->addWidget(new LensSpaceBar(b));
    const auto secondary = Palette::secondaryText();
    if (b.otherVolumes() != 0)
        layout->addWidget(lensSymbolText("externaldrive",
            QStringLiteral("Other volumes & pool overhead: ") + lensBytes(b.otherVolumes()), 11, secondary));
    layout->addWidget(lensPanelText(QStringLiteral("Not accounted for is the difference between reported use and measured "
                                                   "files. Expand below to see what this scan could identify."),
        11, secondary));
    // Blocks an ext file system keeps for root are neither in use nor available to the user.
    if (usage.free > usage.available)
        layout->addWidget(lensSymbolText("info.circle",
            QStringLiteral("Reserved by the file system: %1, counted neither as used nor as available.")
                .arg(lensBytes(usage.free - usage.available)),
            11, secondary));
    // Shown when the measured files come to more than the reported use, a case in which the
    // difference cannot be read as unaccounted space.
    if (b.overcount() != 0)
        layout->addWidget(lensSymbolText("info.circle",
            QStringLiteral("Allocated file estimates exceed reported volume use by %1. Shared blocks or changes during the "
                           "scan can cause this; rescan for current totals.")
                .arg(lensBytes(b.overcount())),
            11, Palette::fair()));
    // The opposite of the reserve case above, so at most one of the two notes appears. With 50
    // free, 40 available means 10 reserved, while 70 available means 20 reclaimable; equal amounts
    // give neither note.
    if (usage.available > usage.free)
        layout->addWidget(lensPanelText(QStringLiteral("The system includes about %1 of potentially reclaimable space in "
                                                       "Available. This estimate overlaps used space.")
                                            .arg(lensBytes(usage.available - usage.free)),
            11, secondary));
    return block;
}

// Stands in for the disk figures when the scan has none. Both sizes are shown side by side
// whatever basis the map uses, and a missing root node reads as 0.
QWidget* LensSpacePanel::folderFigures(const SpaceLensSnapshot& shown)
{
    const SpaceLensNode* root = shown.node(shown.root);
    auto block = new QWidget;
    auto layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto row = new QHBoxLayout;
    row->setSpacing(20);
    row->addWidget(lensFigure(QStringLiteral("Allocated estimate"), Palette::disk(), root ? root->allocatedBytes : 0));
    row->addWidget(lensFigure(QStringLiteral("File sizes"), Palette::secondaryText(), root ? root->bytes : 0));
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(lensPanelText(QStringLiteral("This is a folder scan. Scan its disk to see the difference between "
                                                   "measured files and reported disk usage."),
        11, Palette::secondaryText()));
    return block;
}

// Offers a rescan when hidden items were left out and counts the gaps the scan recorded. With
// nothing to say it still returns a row, holding only its stretch.
QWidget* LensSpacePanel::coverageHints(const SpaceLensSnapshot& shown)
{
    auto hints = new QWidget;
    auto row = new QHBoxLayout(hints);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (!shown.includesHidden) {
        // A button reads a single ampersand as a keyboard mnemonic; the doubled one is shown as
        // one.
        auto rescan = lensPanelButton(QStringLiteral("Include hidden items && rescan"));
        rescan->setEnabled(m_model.isIdle());
        connect(rescan, &QPushButton::clicked, this, [this] {
            // The setting has to be on before the scan starts, as it is not passed along with the
            // call. It stays on afterwards.
            if (!m_model.lensShowHidden())
                m_model.setLensShowHidden(true);
            m_model.startLensScan();
        });
        row->addWidget(rescan);
    }
    // A kind without a recorded group counts as 0, and 0 suppresses its hint below. A count of 1
    // gives "1 permission gap", 2 gives "2 permission gaps".
    const auto count = [&](LensScanCoverage::Kind kind) -> size_t {
        auto it = shown.coverage.groups.find(kind);
        return it == shown.coverage.groups.end() ? 0 : it->second.paths.size();
    };
    if (const size_t n = count(LensScanCoverage::Kind::permission))
        row->addWidget(lensPanelText(QString::number(n) + QStringLiteral(" permission gap") + (n == 1 ? "" : "s"), 11,
            Palette::fair()));
    if (const size_t n = count(LensScanCoverage::Kind::cloudOnly))
        row->addWidget(lensPanelText(QString::number(n) + QStringLiteral(" cloud-only item") + (n == 1 ? "" : "s"), 11,
            Palette::secondaryText()));
    row->addStretch(1);
    return hints;
}

} // namespace tarnel
