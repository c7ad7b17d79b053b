/*
 * Builds the Cleanup page and keeps it in step with the storage model. Ticks, collapsed groups and
 * the search text live here; a change to one of them ends in refresh(), which works out the
 * visible items again and hands tiles, groups, ticks, lock state and footer to the widgets. Ticks
 * are kept as paths, not items, so they are matched against the model's current list each time.
 * The outline reports groups by index, and m_shownKinds, filled beside the groups, turns that
 * index back into a kind.
 */
#include "ui/storage/CleanupStorageView.h"

#include "storage/ItemMeasurement.h"
#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/kit/Divider.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/Symbols.h"
#include "ui/storage/CleanupScreenRules.h"
#include "ui/storage/ScanStorageButton.h"
#include "ui/storage/StorageEmpty.h"
#include "ui/storage/StorageHeader.h"
#include "ui/storage/StorageIssues.h"
#include "ui/storage/StorageOutline.h"
#include "ui/storage/StorageScanStatus.h"
#include "ui/storage/StorageScreenTexts.h"
#include "ui/storage/StorageSeams.h"
#include "ui/storage/StorageSearch.h"
#include "ui/storage/StorageSelectionFooter.h"
#include "ui/storage/StorageSummary.h"
#include "ui/storage/StorageToolsMenu.h"
#include "ui/storage/StorageWatch.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

namespace tarnel {

// Creates the parts from top to bottom and calls refresh() last, because refresh() writes through
// the header, tile, outline and footer pointers, which are unset until then.
CleanupStorageView::CleanupStorageView(StorageModel& storage, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    m_header = new StorageHeader(QStringLiteral("Cleanup"),
        QStringLiteral("Review app caches, logs, and installers you no longer need."));
    m_header->addAction(new StorageToolsMenu(storage));
    m_header->addAction(new ScanStorageButton(storage, DiskSection::cleanup, [this] { m_storage.scanCleanup(); }));
    column->addWidget(m_header);

    auto tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // Tiles are appended in CleanupKinds order; refresh() relies on m_tiles[k] belonging to
    // CleanupKinds[k].
    for (StorageKind kind : CleanupKinds) {
        auto tile = new StorageSummary(storageKindTitle(kind), storageKindSymbol(kind));
        m_tiles.push_back(tile);
        tiles->addWidget(tile);
    }
    column->addLayout(tiles);
    m_status = new StorageScanStatus(&storage);
    column->addWidget(m_status);
    m_issues = new StorageIssues;
    column->addWidget(m_issues);

    auto card = new QWidget;
    auto cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    auto searchBox = new QWidget;
    auto searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(14, 14, 14, 14);
    auto checklist = new QLabel;
    checklist->setPixmap(Symbols::pixmap("checklist", Palette::primaryText(this), 12, devicePixelRatioF()));
    searchRow->addWidget(checklist);
    searchRow->addWidget(new KitLabel(QStringLiteral("Choose what to clean"), 12, QFont::DemiBold));
    searchRow->addStretch(1);
    m_search = new StorageSearch(QStringLiteral("Find a cleanup item"));
    connect(m_search, &StorageSearch::queryChanged, this, [this](const QString& query) { setQuery(query); });
    searchRow->addWidget(m_search);
    cardColumn->addWidget(searchBox);
    cardColumn->addWidget(makeDivider());
    m_neverScanned = new StorageEmpty("sparkles", QStringLiteral("Make room for what matters"),
        QStringLiteral("Scan for local caches, app logs, and downloaded installers. Review the actual files before "
                       "anything is moved to Trash."));
    cardColumn->addWidget(m_neverScanned);
    m_nothingFound = new StorageEmpty("checkmark.circle", QStringLiteral("Nothing found in this scan"),
        QStringLiteral("These locations contain no visible cleanup items."));
    cardColumn->addWidget(m_nothingFound);
    m_outline = new StorageOutline;
    connect(m_outline, &StorageOutline::toggled, this,
        [this](const QByteArray& path, bool on) { setTicked(path.toStdString(), on); });
    // The index counts the groups shown at the last refresh, not the entries of CleanupKinds. The
    // Trash has no kind in m_shownKinds, so a toggle on its group does nothing.
    connect(m_outline, &StorageOutline::groupToggled, this, [this](int group, bool on) {
        if (const auto kind = m_shownKinds[size_t(group)])
            setAllSelected(*kind, on);
    });
    connect(m_outline, &StorageOutline::groupCollapseToggled, this, [this](int group) {
        if (const auto kind = m_shownKinds[size_t(group)]) {
            toggleCollapsed(*kind);
        } else {
            // m_collapsed can only hold kinds, so the Trash's group has a flag of its own, and
            // this branch has to refresh for itself where toggleCollapsed() does so for the
            // others.
            m_trashCollapsed = !m_trashCollapsed;
            refresh();
        }
    });
    connect(m_outline, &StorageOutline::previewRequested, this,
        [this](const QByteArray& path) { previewStoragePath(path.toStdString(), this); });
    connect(m_outline, &StorageOutline::revealRequested, this,
        [](const QByteArray& path) { revealStoragePath(path.toStdString()); });
    cardColumn->addWidget(m_outline);
    auto cautionBox = new QWidget;
    auto caution = new QHBoxLayout(cautionBox);
    caution->setContentsMargins(14, 14, 14, 14);
    caution->setSpacing(8);
    auto info = new QLabel;
    info->setPixmap(Symbols::pixmap("info.circle", Palette::fair().resolve(this), 12, devicePixelRatioF()));
    caution->addWidget(info, 0, Qt::AlignTop);
    auto cautionText = new KitLabel(QStringLiteral("Caches may rebuild after cleanup. Quit their apps first. "
                                                   "Preferences and supporting data stay in Applications; items with "
                                                   "uncertain ownership are available to inspect in Files."),
        11, QFont::Normal, Palette::secondaryText());
    cautionText->setWordWrap(true);
    caution->addWidget(cautionText, 1);
    cardColumn->addWidget(cautionBox);
    column->addWidget(new Card(0, std::nullopt, card));
    column->addStretch(1);

    auto footerBox = new QWidget;
    footerBox->setAutoFillBackground(false);
    auto footerRow = new QHBoxLayout(footerBox);
    footerRow->setContentsMargins(20, 12, 20, 12);
    m_footer = new StorageSelectionFooter(storage, QStringLiteral("Review Cleanup"), [this] { review(); });
    footerRow->addWidget(m_footer);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the content scrolls. The footer sits below the scroll area, so it stays in view however
    // long the list grows.
    layout->addWidget(new SnapshotScroll(content), 1);
    layout->addWidget(makeDivider());
    layout->addWidget(footerBox);

    m_watch = new StorageWatch(this, [this] { refresh(); });
    // A finished scan, or a removal that took cleanup items away, starts the ticks over.
    m_watch->follow(storage.cleanupDateChanged(), [this] { m_selected.clear(); });
    // These signals carry no callback that clears ticks, so a tick outlives, for example, a change
    // to the ignored items. The tick of an item that became ignored stays in m_selected but has no
    // visible item to match.
    for (Signal<>* signal : { &storage.cleanupItemsChanged(), &storage.cleanupIssuesChanged(), &storage.ignoredChanged(),
             &storage.scanningChanged(), &storage.removalBusyChanged() })
        m_watch->follow(*signal);
    refresh();
}

// Guards both ways of changing ticks, and refresh() passes the same answer to the outline.
// Searching and collapsing are not held back by it.
bool CleanupStorageView::locked() const
{
    return storageSelectionLocked(m_storage);
}

// Filters on each call and returns copies, so a change to the ignored items shows in the next
// call. Tiles, groups, footer and review all start from this list.
std::vector<StorageItem> CleanupStorageView::visibleItems() const
{
    std::vector<StorageItem> visible;
    for (const auto& item : m_storage.cleanupItems()) {
        if (!m_storage.isIgnored(item.url))
            visible.push_back(item);
    }
    return visible;
}

// Leaves m_query out on purpose of the result: with three items ticked and a search that shows
// one, the other two are still among the items to review.
std::vector<StorageItem> CleanupStorageView::footerItems() const
{
    return selectedStorageItems(visibleItems(), m_selected);
}

// While locked, the call is dropped without a refresh. Ticking a path twice or unticking one that
// is not ticked leaves the set as it was.
void CleanupStorageView::setTicked(const std::string& path, bool on)
{
    if (locked())
        return;
    if (on)
        m_selected.insert(path);
    else
        m_selected.erase(path);
    refresh();
}

// Acts on what the search shows, not on the whole kind: if the query matches 2 of 10 caches, only
// those 2 are candidates for a tick.
void CleanupStorageView::setAllSelected(StorageKind kind, bool on)
{
    if (locked())
        return;
    cleanupSelectAll(m_selected, cleanupMatching(visibleItems(), kind, m_query), on);
    refresh();
}

// Uses the same search filter as setAllSelected(), so it can be true while items hidden by the
// search are unticked.
bool CleanupStorageView::allSelected(StorageKind kind) const
{
    return cleanupAllSelected(cleanupMatching(visibleItems(), kind, m_query), m_selected);
}

void CleanupStorageView::toggleCollapsed(StorageKind kind)
{
    // erase() returns how many entries it removed: 1 means the kind was collapsed and is now open,
    // 0 means it was open and has to be inserted.
    if (!m_collapsed.erase(kind))
        m_collapsed.insert(kind);
    refresh();
}

// Also writes the text into the search field, so a call from code shows there as well. m_query
// must be set before refresh(), which filters by it.
void CleanupStorageView::setQuery(const QString& query)
{
    m_query = query;
    m_search->setQuery(query);
    refresh();
}

// The search plays no part: a query without matches stays on page 2 with no groups. Page 1 also
// covers a scan whose items are all ignored, while a visible Trash alone is enough for page 2.
int CleanupStorageView::bodyPage() const
{
    if (!m_storage.cleanupDate())
        return 0;
    return visibleItems().empty() ? 1 : 2;
}

// Gathers the items again at the moment of the click instead of reading them back from the footer.
void CleanupStorageView::review()
{
    m_storage.requestRemoval(footerItems(), "Review cleanup files", {});
}

// Tiles, groups and footer are all cut from one visible list taken at the start, so their counts
// and sizes agree with each other.
void CleanupStorageView::refresh()
{
    const std::vector<StorageItem> visible = visibleItems();
    const bool scanned = m_storage.cleanupDate().has_value();
    m_header->setDate(m_storage.cleanupDate());
    for (size_t k = 0; k < std::size(CleanupKinds); ++k) {
        // The empty query keeps the tiles at the totals of the whole kind while a search narrows
        // the groups below.
        const std::vector<StorageItem> ofKind = cleanupMatching(visible, CleanupKinds[k], {});
        m_tiles[k]->setValue(scanned ? QString::fromStdString(storageItemsSizeText(ofKind)) : QStringLiteral("\u2014"),
            cleanupTileNote(ofKind));
    }
    m_issues->setIssues(m_storage.cleanupIssues());

    const int page = bodyPage();
    m_neverScanned->setVisible(page == 0);
    m_nothingFound->setVisible(page == 1);
    m_outline->setVisible(page == 2);
    std::vector<StorageOutlineGroup> groups;
    // Cleared together with the new group list and then filled in step with it. On pages 0 and 1
    // both stay empty, so the hidden outline is left without groups.
    m_shownKinds.clear();
    if (page == 2) {
        for (StorageKind kind : CleanupKinds) {
            std::vector<StorageItem> matching = cleanupMatching(visible, kind, m_query);
            if (matching.empty())
                continue;
            StorageOutlineGroup group;
            group.title = storageKindTitle(kind);
            group.symbol = storageKindSymbol(kind);
            group.collapsed = m_collapsed.count(kind) > 0;
            group.allSelected = cleanupAllSelected(matching, m_selected);
            group.checkEnabled = !reviewableStorageItems(matching).empty();
            group.checkLabel = QStringLiteral("Select all ") + *group.title;
            group.countText = QString::number(matching.size()) + QStringLiteral(" items");
            group.sizeText = QString::fromStdString(storageItemsSizeText(matching));
            // The count, size and tick state above have to be read before this move, which gives
            // the list away.
            group.items = std::move(matching);
            groups.push_back(std::move(group));
            m_shownKinds.push_back(kind);
        }
        // The Trash is listed for its size on its own: it is emptied in the file manager.
        if (auto trash = cleanupTrashMatching(visible, m_query); !trash.empty()) {
            StorageOutlineGroup group;
            group.title = QStringLiteral("Trash");
            group.symbol = "trash";
            group.collapsed = m_trashCollapsed;
            group.allSelected = false;
            group.checkEnabled = false;
            group.checkLabel = QStringLiteral("Select all Trash");
            group.countText = QString::number(trash.size()) + (trash.size() == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
            group.sizeText = QString::fromStdString(storageItemsSizeText(trash));
            group.items = std::move(trash);
            groups.push_back(std::move(group));
            // Keeps the indexes aligned: if only files and the Trash match, m_shownKinds is {
            // file, none } and group 1 is the Trash.
            m_shownKinds.push_back(std::nullopt);
        }
    }
    m_outline->setGroups(std::move(groups));
    m_outline->setSelected(m_selected);
    m_outline->setLocked(locked());
    m_footer->setItems(selectedStorageItems(visible, m_selected));
}

} // namespace tarnel
