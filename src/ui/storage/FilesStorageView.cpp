/*
 * Builds the Files screen once, then updates it from the storage model and its own filters, ticks
 * and row limit. A change to the files or the ignored paths rebuilds the catalog over copies of
 * the files that aren't ignored; refresh() filters that catalog into pointers and fills the tiles,
 * list and footer from them. The filter setters change one value and call refresh(), while the
 * folder and the project setting are handed to the model and read back from it.
 */
#include "ui/storage/FilesStorageView.h"

#include "storage/CategoryScans.h"
#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/kit/Divider.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/WheelGuard.h"
#include "ui/storage/ScanStorageButton.h"
#include "ui/storage/StorageEmpty.h"
#include "ui/storage/StorageFileList.h"
#include "ui/storage/StorageHeader.h"
#include "ui/storage/StorageIssues.h"
#include "ui/storage/StorageScanStatus.h"
#include "ui/storage/StorageScreenTexts.h"
#include "ui/storage/StorageSeams.h"
#include "ui/storage/StorageSearch.h"
#include "ui/storage/StorageSelectionFooter.h"
#include "ui/storage/StorageSummary.h"
#include "ui/storage/StorageToolsMenu.h"
#include "ui/storage/StorageWatch.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace tarnel {

namespace {

// Each choice carries its number as item data, so callers read the value and never parse the
// label. A current value that isn't among the choices leaves the box on its first entry.
QComboBox* filesPicker(const std::vector<std::pair<const char*, int>>& choices, int current)
{
    auto picker = new QComboBox;
    for (const auto& [label, value] : choices) {
        picker->addItem(QString::fromUtf8(label), value);
        if (value == current)
            picker->setCurrentIndex(picker->count() - 1);
    }
    picker->setFont(kitFont(textScaled(11.5)));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The page scrolls: a wheel turned over it changes no filter on the way.
    guardWheel(picker);
    return picker;
}

QWidget* filesLabelled(const QString& text, QWidget* control)
{
    auto box = new QWidget;
    auto row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new KitLabel(text, 11.5));
    row->addWidget(control);
    return box;
}

} // namespace

FilesStorageView::FilesStorageView(StorageModel& storage, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_header = new StorageHeader(QStringLiteral("Files"),
        QStringLiteral("Find large files, old downloads, and installers to review."));
    m_header->addAction(new StorageToolsMenu(storage));
    // The minimum is read inside the callback, so a scan uses the filter as it stands when it
    // starts: 50 MB becomes 50,000,000 bytes. Smaller files are then missing from the results
    // until a scan with a lower minimum.
    m_header->addAction(new ScanStorageButton(storage, DiskSection::files,
        [this] { m_storage.scanFiles(uint64_t(m_filter.minimumMB) * 1'000'000ULL); }));
    column->addWidget(m_header);

    column->addWidget(buildSettingsCard());

    auto tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const std::vector<std::pair<QString, std::string>> tileNames { { QStringLiteral("Files found"), "doc" },
        { QStringLiteral("File storage"), "externaldrive" }, { QStringLiteral("Installers"), "shippingbox" },
        { QStringLiteral("Selected"), "checkmark.circle" } };
    // refresh() fills the tiles by position, so this order has to match the indexes 0 to 3 used
    // there.
    for (const auto& [title, symbol] : tileNames) {
        auto tile = new StorageSummary(title, symbol);
        m_tiles.push_back(tile);
        tiles->addWidget(tile);
    }
    column->addLayout(tiles);

    m_status = new StorageScanStatus(&storage);
    column->addWidget(m_status);
    m_issues = new StorageIssues;
    column->addWidget(m_issues);
    column->addWidget(buildListCard());
    auto footnote = new KitLabel(QStringLiteral("Age is based on modification date. Large or old files can still be "
                                                "useful; choose the items you want to remove."),
        11, QFont::Normal, Palette::secondaryText());
    footnote->setWordWrap(true);
    column->addWidget(footnote);
    column->addStretch(1);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SnapshotScroll(content));

    // The widgets have to exist by now, because refresh() writes to them without checking for
    // null.
    m_watch = new StorageWatch(this, [this] { refresh(); });
    // A finished scan starts the ticks and the page over; another folder starts the ticks over.
    m_watch->follow(storage.fileScanDateChanged(), [this] {
        m_selected.clear();
        m_limit = FilesPage;
    });
    // Ticks are bare paths and would outlive a change of folder. The row limit stays, since the
    // rows of the previous scan remain until the next one finishes.
    m_watch->follow(storage.fileRootChanged(), [this] { m_selected.clear(); });
    // These two signals change which files are visible, so the copies, the catalog and the
    // installer count are made again. The signals in the loop below touch none of these and need
    // only a refresh.
    m_watch->follow(storage.filesChanged(), [this] { rebuildCatalog(); });
    m_watch->follow(storage.ignoredChanged(), [this] { rebuildCatalog(); });
    for (Signal<>* signal : { &storage.fileIssuesChanged(), &storage.includeProjectsChanged(),
             &storage.scannedFileRootChanged(), &storage.scannedMinimumChanged(), &storage.scannedProjectsChanged(),
             &storage.scanningChanged(), &storage.removalBusyChanged() })
        m_watch->follow(*signal);
    // The model can already hold the results of an earlier scan, so the screen fills itself
    // without waiting for a signal. The catalog comes first because refresh() filters it.
    rebuildCatalog();
    refresh();
}

// Builds the card with the folder, size, age and project choices, and the notice that asks for a
// new scan. The card is kept in m_settings so that refresh() can disable all its controls in one
// call while the selection is locked.
QWidget* FilesStorageView::buildSettingsCard()
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folderRow->addWidget(new IconBadge("folder", Palette::disk(), 20));
    m_folder = new LineText({}, 12);
    m_folder->setCut(LineText::Cut::middle);
    m_folder->setFullTextTip(true);
    folderRow->addWidget(m_folder, 1);
    auto downloads = new QPushButton(QStringLiteral("Downloads"));
    connect(downloads, &QPushButton::clicked, this, [this] {
        m_storage.setFileRoot(m_storage.defaultFileRoot());
        // Downloads also drops the size filter to "Any size". After a scan made at 50 MB this
        // brings up the rescan notice even if the folder was Downloads already, since 50,000,000
        // is more than 0.
        setMinimumMB(0);
    });
    folderRow->addWidget(downloads);
    auto choose = new QPushButton(QStringLiteral("Choose Folder\u2026"));
    connect(choose, &QPushButton::clicked, this, [this] { m_storage.chooseFileRoot(); });
    folderRow->addWidget(choose);
    column->addLayout(folderRow);

    auto filterRow = new QHBoxLayout;
    filterRow->setSpacing(16);
    m_minimum = filesPicker({ { "Any size", 0 }, { "50 MB+", 50 }, { "100 MB+", 100 }, { "1 GB+", 1000 } },
        m_filter.minimumMB);
    // QComboBox emits activated only for a choice by the user, so setMinimumMB() can set the index
    // itself without being called again. The age picker relies on the same rule.
    connect(m_minimum, &QComboBox::activated, this, [this] { setMinimumMB(m_minimum->currentData().toInt()); });
    filterRow->addWidget(filesLabelled(QStringLiteral("Minimum size"), m_minimum));
    m_age = filesPicker({ { "Any time", 0 }, { "Over 30 days ago", 30 }, { "Over 90 days ago", 90 },
                            { "Over a year ago", 365 } },
        m_filter.ageDays);
    connect(m_age, &QComboBox::activated, this, [this] { setAgeDays(m_age->currentData().toInt()); });
    filterRow->addWidget(filesLabelled(QStringLiteral("Modified"), m_age));
    m_projects = new QCheckBox(QStringLiteral("Include project folders"));
    m_projects->setFont(kitFont(textScaled(11.5)));
    // setChecked() emits toggled but not clicked. Connecting to clicked lets refresh() copy the
    // model's setting into the box without writing it back to the model.
    connect(m_projects, &QCheckBox::clicked, this, [this](bool on) { m_storage.setIncludeProjects(on); });
    filterRow->addWidget(m_projects);
    filterRow->addStretch(1);
    column->addLayout(filterRow);

    m_notice = new QWidget;
    auto notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(6);
    auto noticeIcon = new QLabel;
    noticeIcon->setPixmap(Symbols::pixmap("arrow.clockwise", Palette::fair().resolve(this), 12, devicePixelRatioF()));
    notice->addWidget(noticeIcon, 0, Qt::AlignTop);
    auto noticeText = new KitLabel(QStringLiteral("Scan again to apply the folder, size, or project settings. Results "
                                                  "below are from the previous scan."),
        11, QFont::Normal, Palette::fair());
    noticeText->setWordWrap(true);
    notice->addWidget(noticeText, 1);
    column->addWidget(m_notice);

    m_settings = new Card(14, std::nullopt, content);
    return m_settings;
}

// Builds the list card: a header with the installer and search filters, three pages in one column,
// and the selection footer. The column has no margins or spacing, so the dividers span its full
// width; the header and footer boxes bring their own 14 pixel margins.
QWidget* FilesStorageView::buildListCard()
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto headerBox = new QWidget;
    auto header = new QHBoxLayout(headerBox);
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(8);
    header->addWidget(new KitLabel(QStringLiteral("Largest first"), 12, QFont::DemiBold));
    m_scannedFolder = new LineText({}, 11, QFont::Normal, Palette::secondaryText());
    m_scannedFolder->setCut(LineText::Cut::middle);
    header->addWidget(m_scannedFolder);
    header->addStretch(1);
    m_installersOnly = new QCheckBox(QStringLiteral("Installers only"));
    m_installersOnly->setFont(kitFont(textScaled(11)));
    connect(m_installersOnly, &QCheckBox::clicked, this, [this](bool on) { setInstallersOnly(on); });
    header->addWidget(m_installersOnly);
    m_search = new StorageSearch(QStringLiteral("Find a file or path"));
    connect(m_search, &StorageSearch::queryChanged, this, [this](const QString& query) { setQuery(query); });
    header->addWidget(m_search);
    column->addWidget(headerBox);
    column->addWidget(makeDivider());

    // The index of a page is its meaning: 0 before any scan, 1 when no file matches, 2 for the
    // list. refresh() computes the same numbers, so the two have to change together.
    m_pages[0] = new StorageEmpty("folder", QStringLiteral("Choose where to look"),
        QStringLiteral("Start with Downloads or choose a folder. App bundles, photo libraries, cloud placeholders, "
                       "and project folders are skipped by default."));
    m_pages[1] = new StorageEmpty("doc.text.magnifyingglass", QStringLiteral("No matching files"),
        QStringLiteral("Try another folder or lower the minimum size, then scan again."));
    auto listBox = new QWidget;
    auto listColumn = new QVBoxLayout(listBox);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_list = new StorageFileList;
    // The list reports a row by its path. The bytes go into a std::string unchanged, which gives
    // the key under which m_selected holds the tick.
    connect(m_list, &StorageFileList::toggled, this,
        [this](const QByteArray& path, bool on) { setTicked(path.toStdString(), on); });
    connect(m_list, &StorageFileList::previewRequested, this,
        [this](const QByteArray& path) { previewStoragePath(path.toStdString(), this); });
    connect(m_list, &StorageFileList::revealRequested, this,
        [](const QByteArray& path) { revealStoragePath(path.toStdString()); });
    connect(m_list, &StorageFileList::ignoreRequested, this,
        [this](const QByteArray& path) { ignore(path.toStdString()); });
    listColumn->addWidget(m_list);
    m_showMore = new QPushButton;
    m_showMore->setFlat(true);
    m_showMore->setCursor(Qt::PointingHandCursor);
    connect(m_showMore, &QPushButton::clicked, this, [this] { showMore(); });
    m_showMoreRow = new QWidget;
    auto moreRow = new QHBoxLayout(m_showMoreRow);
    moreRow->setContentsMargins(12, 12, 12, 12);
    moreRow->addWidget(m_showMore, 0, Qt::AlignLeft);
    listColumn->addWidget(m_showMoreRow);
    m_pages[2] = listBox;
    for (QWidget* page : m_pages)
        column->addWidget(page);
    column->addWidget(makeDivider());

    m_footer = new StorageSelectionFooter(m_storage, QStringLiteral("Review Removal"), [this] { review(); });
    auto footerBox = new QWidget;
    auto footerRow = new QHBoxLayout(footerBox);
    footerRow->setContentsMargins(14, 14, 14, 14);
    footerRow->addWidget(m_footer);
    column->addWidget(footerBox);
    return new Card(0, std::nullopt, content);
}

// Copies the files that aren't ignored, so the catalog points into this view's own vector and not
// into the model's. The vector has to be complete before the catalog is made: a later push_back
// could move the items and leave the catalog's pointers dangling. The filtered list stays empty
// until refresh() runs.
void FilesStorageView::rebuildCatalog()
{
    // The filtered list points into the visible files: it is made again by the next refresh.
    m_filtered.clear();
    m_visible.clear();
    for (const auto& item : m_storage.files()) {
        if (!m_storage.isIgnored(item.url))
            m_visible.push_back(item);
    }
    m_catalog = FilesCatalog::of(m_visible);
    // Counted over all visible files before any filter, so typing a search or changing the size
    // doesn't alter the Installers tile.
    m_installers = size_t(std::count_if(m_visible.begin(), m_visible.end(),
        [](const StorageItem& item) { return isInstallerName(storageFileName(item.url)); }));
}

// Changes the filter alone and starts no scan; if the last scan used a higher minimum, refresh()
// shows the rescan notice. A value that isn't among the choices, such as 25, still filters, while
// the picker keeps its former entry.
void FilesStorageView::setMinimumMB(int minimumMB)
{
    m_filter.minimumMB = minimumMB;
    const int index = m_minimum->findData(minimumMB);
    if (index >= 0)
        m_minimum->setCurrentIndex(index);
    refresh();
}

void FilesStorageView::setAgeDays(int ageDays)
{
    m_filter.ageDays = ageDays;
    const int index = m_age->findData(ageDays);
    if (index >= 0)
        m_age->setCurrentIndex(index);
    refresh();
}

void FilesStorageView::setInstallersOnly(bool only)
{
    m_filter.installersOnly = only;
    m_installersOnly->setChecked(only);
    refresh();
}

void FilesStorageView::setQuery(const QString& query)
{
    m_filter.query = query;
    m_search->setQuery(query);
    refresh();
}

// Leaves the ticks alone while the selection is locked. Ticks form a set of paths, so ticking a
// file twice or unticking one that has no tick changes nothing.
void FilesStorageView::setTicked(const std::string& path, bool on)
{
    if (storageSelectionLocked(m_storage))
        return;
    if (on)
        m_selected.insert(path);
    else
        m_selected.erase(path);
    refresh();
}

// The limit may pass the number of matches, as refresh() takes the smaller of the two: with 450
// matches, a limit of 600 shows 450 rows. It falls back to one page when a scan finishes, not when
// a filter changes.
void FilesStorageView::showMore()
{
    m_limit += FilesPage;
    refresh();
}

// Walks the filtered list and not the ticks, so a ticked file that the filters hide is left out of
// the footer and the removal. Its tick stays, and counts again once the filters let the file
// through. Ticked files beyond the row limit are included. The result holds copies in the order of
// the list.
std::vector<StorageItem> FilesStorageView::selectedFiles() const
{
    std::vector<StorageItem> chosen;
    for (const StorageItem* item : m_filtered) {
        if (m_selected.count(item->url))
            chosen.push_back(*item);
    }
    return chosen;
}

// Age, installers only and the search aren't passed on: they only narrow the files already found,
// so changing them never calls for a scan.
bool FilesStorageView::needsRescan() const
{
    return filesNeedRescan(m_storage.scannedFileRoot(), m_storage.fileRoot(), m_storage.scannedMinimum(),
        m_filter.minimumMB, m_storage.scannedProjects(), m_storage.includeProjects());
}

size_t FilesStorageView::showMoreCount() const
{
    return filesShowMoreCount(m_filtered.size(), m_limit, FilesPage);
}

size_t FilesStorageView::installerCount() const
{
    return m_installers;
}

// Drops the tick too, so the file doesn't come back ticked if its path is ever shown again. The
// catalog isn't rebuilt here but by the follower of ignoredChanged().
void FilesStorageView::ignore(const std::string& path)
{
    m_storage.ignorePath(path);
    m_selected.erase(path);
    refresh();
}

// Hands over copies, so the request doesn't depend on m_filtered or m_visible, which a rebuild
// replaces. The title has the "Move ... to Trash" shape that RemovalSheetTexts::title() can reword
// for a permanent deletion.
void FilesStorageView::review()
{
    m_storage.requestRemoval(selectedFiles(), "Move selected files to Trash", {});
}

// Brings every part of the screen in line with the model, filters and ticks. Filtering has to come
// first, because selectedFiles() and showMoreCount() read m_filtered. The age filter is measured
// against the time of this call.
void FilesStorageView::refresh()
{
    const bool scanned = m_storage.fileScanDate().has_value();
    const bool locked = storageSelectionLocked(m_storage);
    m_filtered = filteredFiles(m_catalog, m_filter, int64_t(secondsSince1970(currentDate())));

    m_header->setDate(m_storage.fileScanDate());
    m_folder->setText(storageShownPath(m_storage.fileRoot()));
    m_projects->setChecked(m_storage.includeProjects());
    m_settings->setEnabled(!locked);
    // Before the first scan needsRescan() is true, as there is no scanned folder, but there are no
    // older results to warn about either.
    m_notice->setVisible(scanned && needsRescan());

    const QString dash = QStringLiteral("\u2014");
    uint64_t filteredBytes = 0;
    for (const StorageItem* item : m_filtered)
        filteredBytes += item->bytes;
    const std::vector<StorageItem> chosen = selectedFiles();
    uint64_t chosenBytes = 0;
    for (const auto& item : chosen)
        chosenBytes += item.bytes;
    // A dash says that nothing has been scanned yet, where 0 would say that a scan found no match.
    m_tiles[0]->setValue(scanned ? QString::number(m_filtered.size()) : dash, QStringLiteral("Matching the current filters"));
    m_tiles[1]->setValue(scanned ? QString::fromStdString(storageSizeText(filteredBytes)) : dash,
        QStringLiteral("Logical file sizes"));
    m_tiles[2]->setValue(QString::number(installerCount()), QStringLiteral("Installer packages"));
    m_tiles[3]->setValue(QString::fromStdString(storageSizeText(chosenBytes)),
        QString::number(chosen.size()) + QStringLiteral(" files to review"));

    m_issues->setIssues(m_storage.fileIssues());
    m_scannedFolder->setVisible(m_storage.scannedFileRoot().has_value());
    // Names the folder the rows came from, which can differ from the chosen one in m_folder until
    // the next scan.
    if (const auto& root = m_storage.scannedFileRoot())
        m_scannedFolder->setText(storageShownPath(storageFileName(*root)));

    // Page 1 also appears when the scan did find files but the filters exclude them all.
    m_page = !scanned ? 0 : m_filtered.empty() ? 1 : 2;
    for (int i = 0; i < 3; ++i)
        m_pages[size_t(i)]->setVisible(i == m_page);
    if (m_page == 2) {
        std::vector<StorageItem> shown;
        // Only the rows in view of the limit are copied into the list: 450 matches at a limit of
        // 200 copy 200 rows and offer 200 more.
        const size_t count = std::min(m_limit, m_filtered.size());
        shown.reserve(count);
        for (size_t i = 0; i < count; ++i)
            shown.push_back(*m_filtered[i]);
        m_list->setItems(std::move(shown));
        m_list->setSelected(m_selected);
        m_list->setLocked(locked);
        const size_t more = showMoreCount();
        m_showMoreRow->setVisible(more > 0);
        m_showMore->setText(QStringLiteral("Show %1 More Files").arg(more));
    }
    // Runs for each of the pages, so the footer is emptied when no ticked file passes the filters.
    m_footer->setItems(chosen);
}

} // namespace tarnel
