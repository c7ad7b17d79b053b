/*
 * Shows either the ignored paths or the removal records of the StorageModel, with the mode fixed
 * at construction. The rows are a snapshot: the model's change signal calls rebuild, which throws
 * all rows away and makes new ones, so a row number stays in step with the model's record order.
 * In history mode a second path runs beside it: recheckTrash looks on a worker thread for the
 * trashed files that still exist, and its result enables or disables the Show in Trash buttons.
 * That check runs on opening, after each change of the records and whenever the window becomes
 * active.
 */
#include "ui/storage/StorageHistorySheet.h"

#include "app/DesktopOpeners.h"
#include "storage/StorageModel.h"
#include "storage/SyncServices.h"
#include "ui/kit/DateTexts.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/storage/StorageSheetFrame.h"
#include "ui/storage/StorageWork.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QPushButton>
#include <QScrollArea>

#include <sys/stat.h>

namespace tarnel {
namespace {

constexpr const char* CloudPrefix = "/.tarnel-cloud/";

// Searching backwards from position 0 can match only at the very start, so this is a prefix test.
bool isCloudRecord(const StorageRemovalRecord& record) { return record.originalPath.rfind(CloudPrefix, 0) == 0; }

// Takes what follows the last slash: "/home/a/b.txt" gives "b.txt". A path without a slash is
// shown whole.
QString recordName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return QString::fromUtf8(path.substr(slash == std::string::npos ? 0 : slash + 1));
}

// Goes through whole milliseconds since the epoch, because that is what QDateTime can be built
// from; finer parts of the date are cut off.
QString recordDate(Date date)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return shortDateTimeText(QDateTime::fromMSecsSinceEpoch(ms));
}

} // namespace

// Counts the records that have a trash path and picks one of three texts. With three records,
// three trashed gives the first text, none gives the second, and one or two gives the mixed text.
// An empty history also gets the first text; it has to be tested before the zero case, which it
// would match as well.
std::string StorageHistorySheet::historyExplanation(const std::vector<StorageRemovalRecord>& records)
{
    size_t trashed = 0;
    for (const auto& record : records)
        if (!record.trashPath.empty())
            ++trashed;
    if (records.empty() || trashed == records.size())
        return "Items were moved to Trash, not permanently deleted. Use Restore in Files when available, or move an "
               "item to its original path.";
    if (trashed == 0)
        return "These items were deleted permanently or removed at their cloud service. They are not in this "
               "computer's Trash.";
    return "Items moved to Trash can be restored with Restore in Files, or moved back to their original path. Items "
           "deleted permanently or removed at a cloud service are not in this computer's Trash.";
}

// A trash path decides first, whatever the original path looks like. Otherwise the first part
// after the cloud prefix names the service: "/.tarnel-cloud/dropbox/a/b" leaves "dropbox/a/b", and
// "dropbox" goes to cloudServiceName. Without a further slash the whole rest is passed. rebuild
// takes the empty result as the sign to offer the button.
std::string StorageHistorySheet::recordStatus(const StorageRemovalRecord& record)
{
    if (!record.trashPath.empty())
        return {};
    if (isCloudRecord(record)) {
        const std::string rest = record.originalPath.substr(std::string(CloudPrefix).size());
        return "Removed at " + cloudServiceName(rest.substr(0, rest.find('/')));
    }
    return "Deleted permanently";
}

StorageHistorySheet::StorageHistorySheet(StorageModel& storage, bool exclusions, QWidget* parent, Reveal reveal)
    : QDialog(parent)
    , m_storage(storage)
    , m_exclusions(exclusions)
    , m_reveal(std::move(reveal))
{
    // Replaced here once, so showInTrash can call m_reveal without testing it.
    if (!m_reveal)
        m_reveal = [](const std::string& path) { DesktopOpeners::revealInFiles({ path }); };
    setWindowTitle(exclusions ? QStringLiteral("Ignored Items") : QStringLiteral("Removal History"));
    setWindowModality(Qt::WindowModal);
    auto column = frameStorageSheet(this, 660, 480);
    auto header = new QHBoxLayout;
    header->addWidget(new KitLabel(windowTitle(), 20, QFont::DemiBold));
    header->addStretch(1);
    auto done = new QPushButton(QStringLiteral("Done"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);
    m_explanation = new KitLabel({}, 12, QFont::Normal, Palette::secondaryText());
    m_explanation->setWordWrap(true);
    column->addWidget(m_explanation);

    auto scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 8, 0);
    m_rows->setSpacing(12);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // Each mode listens only to the list it shows. For history, the rows are made first and the
    // Trash is looked at afterwards, since the records may now name paths the last check did not
    // cover.
    if (exclusions)
        m_connections.push_back(m_storage.ignoredChanged().connect([this] { rebuild(); }));
    else
        m_connections.push_back(m_storage.removalRecordsChanged().connect([this] {
            rebuild();
            recheckTrash();
        }));
    rebuild();
    if (!exclusions)
        recheckTrash();
}

StorageHistorySheet::~StorageHistorySheet() = default;

bool StorageHistorySheet::event(QEvent* event)
{
    // The user may have emptied the Trash or restored an item meanwhile.
    if (event->type() == QEvent::WindowActivate && !m_exclusions)
        recheckTrash();
    return QDialog::event(event);
}

QString StorageHistorySheet::explanationText() const { return m_explanation->fullText(); }
QString StorageHistorySheet::emptyText() const { return m_empty ? m_empty->fullText() : QString(); }

std::vector<QString> StorageHistorySheet::ignoredRows() const
{
    std::vector<QString> rows;
    for (const auto& path : m_shownIgnored)
        rows.push_back(QString::fromUtf8(path));
    return rows;
}

void StorageHistorySheet::includeAgain(const std::string& path)
{
    m_storage.unignorePath(path);
}

// The row is an index into the model's records, not into a copy. A row out of range, or one whose
// file the last check did not find, is ignored, so a late click or a direct call does nothing.
void StorageHistorySheet::showInTrash(size_t row)
{
    const auto& records = m_storage.removalRecords();
    if (row < records.size() && m_presentInTrash.count(records[row].trashPath))
        m_reveal(records[row].trashPath);
}

// Collects the trash paths on the calling thread and hands the worker its own copy, so the worker
// touches neither the model nor the sheet. The answer updates the existing buttons in place
// without rebuilding the rows.
void StorageHistorySheet::recheckTrash()
{
    std::vector<std::string> paths;
    for (const auto& record : m_storage.removalRecords())
        if (!record.trashPath.empty())
            paths.push_back(record.trashPath);
    // Numbers this check so that an older one still running can be told apart. If check 1 finishes
    // after check 2 has started, its number no longer matches and its result is dropped.
    const uint64_t generation = ++m_checkGeneration;
    m_trashChecked = false;
    runOffMain(
        this,
        [paths] {
            std::set<std::string> present;
            struct stat facts {};
            // lstat looks at the entry itself, so a trashed symbolic link counts as present even
            // when its target is gone. Any failure, not just a missing file, counts as absent.
            for (const auto& path : paths)
                if (::lstat(path.c_str(), &facts) == 0)
                    present.insert(path);
            return present;
        },
        [this, generation](std::set<std::string> present) {
            if (generation != m_checkGeneration)
                return;
            m_presentInTrash = std::move(present);
            m_trashChecked = true;
            const auto& records = m_storage.removalRecords();
            // Rows and records are paired by index; the double bound keeps the loop inside both
            // lists. Rows without a button are records that never went to the Trash.
            for (size_t i = 0; i < m_recordRows.size() && i < records.size(); ++i)
                if (m_recordRows[i].showInTrash)
                    m_recordRows[i].showInTrash->setEnabled(m_presentInTrash.count(records[i].trashPath) > 0);
        });
}

void StorageHistorySheet::rebuild()
{
    // Widgets are released with deleteLater because a rebuild can be set off by the click of an
    // Include Again button inside one of these rows, which must outlive its own signal. The layout
    // items are not QObjects and are deleted at once.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_recordRows.clear();
    m_shownIgnored.clear();
    m_empty = nullptr;
    QWidget* list = m_rows->parentWidget();
    if (m_exclusions) {
        m_explanation->setText(QStringLiteral("Ignored items are excluded from future scans. Remove an exclusion, then "
                                              "scan again to include it."));
        m_shownIgnored.assign(m_storage.ignored().begin(), m_storage.ignored().end()); // a set: byte order
        for (const auto& path : m_shownIgnored) {
            auto row = new QWidget(list);
            auto line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto text = new KitLabel(QString::fromUtf8(path), 11);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(text, 1);
            auto include = new QPushButton(QStringLiteral("Include Again"));
            // The path is captured by value: m_shownIgnored is cleared on each rebuild, so a
            // reference into it would not last as long as the button.
            connect(include, &QPushButton::clicked, this, [this, path] { includeAgain(path); });
            line->addWidget(include, 0, Qt::AlignTop);
            m_rows->addWidget(row);
        }
        if (m_shownIgnored.empty()) {
            m_empty = new KitLabel(QStringLiteral("No ignored items."), 12, QFont::Normal, Palette::secondaryText());
            m_rows->addWidget(m_empty);
        }
    } else {
        const auto& records = m_storage.removalRecords();
        m_explanation->setText(QString::fromStdString(historyExplanation(records)));
        for (size_t i = 0; i < records.size(); ++i) {
            const auto& record = records[i];
            auto row = new QWidget(list);
            auto lines = new QVBoxLayout(row);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(4);
            RecordRow shown;
            shown.name = recordName(record.originalPath);
            shown.path = QString::fromUtf8(cloudDisplayPath(record.originalPath));
            shown.status = QString::fromStdString(recordStatus(record));
            lines->addWidget(new KitLabel(shown.name, 12, QFont::DemiBold));
            auto path = new KitLabel(shown.path, 11, QFont::Normal, Palette::secondaryText());
            path->setWordWrap(true);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(path);
            auto status = new QHBoxLayout;
            status->addWidget(new LineText(recordDate(record.date), 10.5, QFont::Normal, Palette::tertiaryText()));
            status->addStretch(1);
            if (shown.status.isEmpty()) {
                shown.showInTrash = new QPushButton(QStringLiteral("Show in Trash"));
                shown.showInTrash->setFont(kitFont(textScaled(10.5)));
                // Uses the result of the last finished check, so known files keep their button
                // enabled across a rebuild, while a newly trashed one stays disabled until the
                // next check ends.
                shown.showInTrash->setEnabled(m_presentInTrash.count(record.trashPath) > 0);
                connect(shown.showInTrash, &QPushButton::clicked, this, [this, i] { showInTrash(i); });
                status->addWidget(shown.showInTrash);
            } else {
                status->addWidget(new LineText(shown.status, 10.5, QFont::Normal, Palette::tertiaryText()));
            }
            lines->addLayout(status);
            m_rows->addWidget(row);
            m_recordRows.push_back(shown);
        }
        if (records.empty()) {
            m_empty = new KitLabel(QStringLiteral("No files have been removed."), 12, QFont::Normal, Palette::secondaryText());
            m_rows->addWidget(m_empty);
        }
    }
    // Takes up the spare height so that a few rows stay at the top. It is a layout item like the
    // rows, so the next rebuild removes it too.
    m_rows->addStretch(1);
}

} // namespace tarnel
