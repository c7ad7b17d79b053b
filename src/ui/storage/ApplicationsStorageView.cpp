/*
 * Builds the applications page and turns its filter, query, sort order, open rows and ticks into
 * what is shown. The setters compare the new value with the old, store it and call refresh(),
 * which derives the tiles, the body and the footer from that state and the model. Changes in the
 * model come through m_watch, which drops the cached tiles first so that refresh() also makes the
 * app list and totals again; typing or ticking reuses them. review() hands the ticked items to the
 * model, with the paths of the apps that own them.
 */
#include "ui/storage/ApplicationsStorageView.h"

#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/kit/Divider.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PageStack.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/storage/ApplicationStorageList.h"
#include "ui/storage/ScanStorageButton.h"
#include "ui/storage/StorageEmpty.h"
#include "ui/storage/StorageFileList.h"
#include "ui/storage/StorageHeader.h"
#include "ui/storage/StorageToolsMenu.h"
#include "ui/storage/StorageIssues.h"
#include "ui/storage/StorageQuickLook.h"
#include "ui/storage/StorageScanStatus.h"
#include "ui/storage/StorageSearch.h"
#include "ui/storage/StorageSelectionFooter.h"
#include "ui/storage/StorageSummary.h"
#include "ui/storage/StorageWatch.h"

#include "app/DesktopOpeners.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <iterator>

namespace tarnel {
namespace {

// Whole seconds; the cast cuts the fraction off.
int64_t appsNow() { return int64_t(secondsSince1970(currentDate())); }

// One filter chip: a capsule, filled and tinted while its filter is chosen.
class ApplicationFilterChip : public QAbstractButton {
public:
    // The filter's raw value is both the label and the accessible name, so changing that value
    // changes the text on screen.
    ApplicationFilterChip(ApplicationStorageFilter filter, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_filter(filter)
    {
        setText(QString::fromUtf8(rawValue(filter)));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
    }
    ApplicationStorageFilter filter() const { return m_filter; }
    // The chosen state changes the font weight and with it the text width, so the layout has to
    // ask for the size again and a repaint alone isn't enough. The description tells a screen
    // reader what the tint shows.
    void setCurrent(bool current)
    {
        if (current == m_current)
            return;
        m_current = current;
        setAccessibleDescription(current ? QStringLiteral("selected") : QString());
        updateGeometry();
        update();
    }
    // Leaves 12 pixels on each side and 7 above and below: text 40 wide and 15 high gives a chip
    // of 64 by 29.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return { metrics.horizontalAdvance(text()) + 24, metrics.height() + 14 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_current) {
            QPainterPath capsule;
            // A radius of half the height makes the ends full half circles, 14.5 for a chip 29
            // high.
            capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            painter.fillPath(capsule, Palette::disk().withOpacity(0.12).resolve(this));
        }
        painter.setFont(font());
        painter.setPen((m_current ? Palette::fair() : Palette::secondaryText()).resolve(this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    // Hides QWidget::font(), which isn't virtual, so only calls made through this class get it.
    // sizeHint() and paintEvent() both do, which keeps the measured and the drawn text in the same
    // weight.
    QFont font() const { return kitFont(textScaled(11.5), m_current ? QFont::DemiBold : QFont::Normal); }

private:
    ApplicationStorageFilter m_filter;
    bool m_current = false;
};

} // namespace

// refresh() writes to the header, tiles, bodies, list and footer, so it can run only at the end,
// when they all exist. The model is held by reference and has to outlive the view.
ApplicationsStorageView::ApplicationsStorageView(StorageModel& storage, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
{
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_header = new StorageHeader(QStringLiteral("Applications"), QStringLiteral("Installed apps and the files they keep on your computer."));
    m_header->addAction(new StorageToolsMenu(m_storage));
    m_header->addAction(new ScanStorageButton(m_storage, DiskSection::applications, [this] { m_storage.scanApplications(); }));
    column->addWidget(m_header);

    auto tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // Linux keeps no last-opened date of an app, so there is no "Unused" tile or chip.
    const std::pair<const char*, const char*> tileTitles[] = { { "Installed", "square.grid.2x2" },
        { "App storage", "externaldrive" }, { "Leftovers", "tray" } };
    // refresh() fills the tiles by position, so this order is tied to m_tiles[0], [1] and [2]
    // there.
    for (const auto& [title, symbol] : tileTitles) {
        m_tiles.push_back(new StorageSummary(QString::fromUtf8(title), symbol));
        tiles->addWidget(m_tiles.back(), 1);
    }
    column->addLayout(tiles);
    column->addWidget(new StorageScanStatus(&m_storage));
    m_issues = new StorageIssues;
    column->addWidget(m_issues);

    auto cardContent = new QWidget;
    auto card = new QVBoxLayout(cardContent);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    auto toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(14, 14, 14, 14);
    toolbar->setSpacing(12);
    auto chips = new QHBoxLayout;
    chips->setSpacing(4);
    for (auto filter : { ApplicationStorageFilter::all, ApplicationStorageFilter::leftovers }) {
        auto chip = new ApplicationFilterChip(filter);
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        chips->addWidget(chip);
        m_chips.push_back(chip);
    }
    toolbar->addLayout(chips);
    toolbar->addStretch(1);
    toolbar->addSpacing(4);
    m_largestFirst = new QCheckBox(QStringLiteral("Largest first"));
    m_largestFirst->setFont(kitFont(textScaled(11)));
    // Set before the signal is connected, so this first check doesn't reach setSortBySize(). It
    // has to agree with the starting value of m_sortBySize, which is true.
    m_largestFirst->setChecked(true);
    connect(m_largestFirst, &QCheckBox::toggled, this, [this](bool on) { setSortBySize(on); });
    toolbar->addWidget(m_largestFirst);
    m_search = new StorageSearch(QStringLiteral("Find an app"));
    connect(m_search, &StorageSearch::queryChanged, this, [this](const QString& query) { setQuery(query); });
    toolbar->addWidget(m_search);
    card->addLayout(toolbar);
    auto divider = makeDivider();
    card->addWidget(divider);

    m_bodies = new PageStack;
    m_notScanned = new StorageEmpty("square.grid.2x2", QStringLiteral("See what's installed"),
        QStringLiteral("Scan to measure apps and identify their related files. Nothing is selected automatically."));
    m_noLeftovers = new StorageEmpty("tray", QStringLiteral("No known leftovers"),
        QStringLiteral("Tarnel remembers scanned apps. When one is later removed, its exact matching user files can appear here."));
    m_noMatches = new StorageEmpty("magnifyingglass", QStringLiteral("No matching apps"),
        QStringLiteral("Try another filter or search."));
    m_leftovers = new StorageFileList;
    // The tick is made on a copy, so setSelected() can compare it with the old set and refresh
    // only on a real change.
    connect(m_leftovers, &StorageFileList::toggled, this, [this](const QByteArray& path, bool on) {
        auto selected = m_selected;
        if (on)
            selected.insert(path.toStdString());
        else
            selected.erase(path.toStdString());
        setSelected(std::move(selected));
    });
    connect(m_leftovers, &StorageFileList::previewRequested, this,
        [](const QByteArray& path) { StorageQuickLook::show(path.toStdString()); });
    connect(m_leftovers, &StorageFileList::revealRequested, this,
        [](const QByteArray& path) { DesktopOpeners::revealInFiles({ path.toStdString() }); });
    connect(m_leftovers, &StorageFileList::ignoreRequested, this,
        [this](const QByteArray& path) { m_storage.ignorePath(path.toStdString()); });
    ApplicationStorageList::Callbacks callbacks;
    callbacks.toggleApp = [this](const std::string& path, bool on) {
        // The files that exist only for the app (an AppImage's menu entry and icon) go with it.
        std::vector<std::string> paths { path };
        // Companions are looked up in the list made by the last refresh(). Ticking an app with two
        // companions changes three paths; a path that isn't in the list is toggled alone.
        if (m_shownApps)
            for (const auto& app : *m_shownApps)
                if (app.url == path)
                    paths.insert(paths.end(), app.companions.begin(), app.companions.end());
        // The paths go into one copy, so the app and its companions cost a single refresh and are
        // never shown half ticked.
        auto selected = m_selected;
        for (const auto& p : paths) {
            if (on)
                selected.insert(p);
            else
                selected.erase(p);
        }
        setSelected(std::move(selected));
    };
    callbacks.toggleOpen = [this](const std::string& path) { setExpanded(path, !m_expanded.count(path)); };
    callbacks.replaceSelection = [this](std::set<std::string> selected) { setSelected(std::move(selected)); };
    callbacks.ignoreApp = [this](const InstalledApplication& app) {
        m_storage.ignorePath(app.url);
        // An ignored app is no longer listed, so its ticks are taken out as well; otherwise they
        // would stay in m_selected with no row left to clear them.
        setSelected(ApplicationsStorageLists::withoutAppPaths(m_selected, app));
    };
    m_list = new ApplicationStorageList(m_storage, std::move(callbacks));
    // The casts give the elements one common type, without which the braced list couldn't be
    // deduced.
    for (QWidget* body : { m_notScanned, m_noLeftovers, static_cast<QWidget*>(m_leftovers), m_noMatches, static_cast<QWidget*>(m_list) })
        m_bodies->addWidget(body);
    card->addWidget(m_bodies);
    column->addWidget(new Card(0, std::nullopt, cardContent));
    column->addStretch(1);
    // Only the content scrolls. The divider and the footer strip go into the outer layout after it
    // and so stay in view.
    outer->addWidget(new SnapshotScroll(content), 1);

    auto footerDivider = makeDivider();
    outer->addWidget(footerDivider);
    auto footerStrip = new QWidget;
    // A plain child widget doesn't paint its background by itself; without this flag the Window
    // colour set below would have no effect.
    footerStrip->setAutoFillBackground(true);
    QPalette strip = footerStrip->palette();
    strip.setColor(QPalette::Window, Palette::cardBackground().resolve(this));
    footerStrip->setPalette(strip);
    auto footerLayout = new QVBoxLayout(footerStrip);
    footerLayout->setContentsMargins(22, 14, 22, 14);
    m_footer = new StorageSelectionFooter(m_storage, QStringLiteral("Review Removal"), [this] { review(); });
    footerLayout->addWidget(m_footer);
    outer->addWidget(footerStrip);

    // Taken before the date signal is followed, so that only a date that differs from this one
    // counts as a new scan.
    m_lastScanDate = m_storage.appScanDate();
    // Clearing the tiles is the mark for making the whole cache again. m_shownApps keeps its old
    // list until refresh() replaces it, so the toggleApp callback still has one to search in
    // between.
    m_watch = new StorageWatch(this, [this] {
        m_shownTiles.reset();
        refresh();
    });
    m_watch->follow(m_storage.appsChanged());
    m_watch->follow(m_storage.leftoversChanged());
    m_watch->follow(m_storage.appIssuesChanged());
    m_watch->follow(m_storage.ignoredChanged());
    m_watch->follow(m_storage.scanningChanged());
    m_watch->follow(m_storage.removalBusyChanged());
    m_watch->follow(m_storage.appScanDateChanged(), [this] {
        // A finished scan starts the ticks over; a cancelled one leaves the date and them.
        if (m_storage.appScanDate() != m_lastScanDate) {
            m_lastScanDate = m_storage.appScanDate();
            m_selected.clear();
        }
    });
    refresh();
}

// The result refers either to the model's list or to kept, so kept has to live as long as the
// reference, and the reference must not be held across a change in the model. With 300 apps and
// none ignored nothing is copied; with 2 ignored, kept receives 298.
const std::vector<InstalledApplication>& ApplicationsStorageView::shownApps(std::vector<InstalledApplication>& kept) const
{
    const auto& all = m_storage.apps();
    const auto ignored = [this](const InstalledApplication& app) { return m_storage.isIgnored(app.url); };
    if (std::none_of(all.begin(), all.end(), ignored))
        return all;
    // Emptied first, as copy_if appends and a buffer used before would keep its old entries.
    kept.clear();
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), [&](const auto& app) { return !ignored(app); });
    return kept;
}

// The same contract as shownApps(): the reference may lead into kept or into the model.
const std::vector<StorageItem>& ApplicationsStorageView::shownLeftovers(std::vector<StorageItem>& kept) const
{
    const auto& all = m_storage.leftovers();
    const auto ignored = [this](const StorageItem& item) { return m_storage.isIgnored(item.url); };
    if (std::none_of(all.begin(), all.end(), ignored))
        return all;
    kept.clear();
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), [&](const auto& item) { return !ignored(item); });
    return kept;
}

// Returned by value, since the reference may lead to the local kept, which ends with this call.
// This copies the list each time, and refresh() uses its cached one instead.
std::vector<InstalledApplication> ApplicationsStorageView::visibleApps() const
{
    std::vector<InstalledApplication> kept;
    return shownApps(kept);
}

std::vector<StorageItem> ApplicationsStorageView::visibleLeftovers() const
{
    std::vector<StorageItem> kept;
    return shownLeftovers(kept);
}

// Passes the same filter, query and ticks as the footer does in refresh(), but reads the lists
// from the model at the time of the call.
std::vector<StorageItem> ApplicationsStorageView::reviewItems() const
{
    return ApplicationsStorageLists::reviewItems(visibleApps(), visibleLeftovers(), m_filter, m_query, m_selected);
}

// Computed anew on each call; m_shownTiles is neither read nor changed.
ApplicationsStorageLists::Tiles ApplicationsStorageView::tiles() const
{
    return ApplicationsStorageLists::tiles(visibleApps(), visibleLeftovers(), m_storage.appScanDate().has_value(), appsNow());
}

// A new filter clears the ticks, so those made under one filter can't go to review under another.
// Choosing the current filter again returns early and keeps them.
void ApplicationsStorageView::setFilter(ApplicationStorageFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_selected.clear();
    refresh();
}

// Called by the search field as well as from code. m_query is stored before the field is updated,
// so if the field reports the same text back, the first test ends the round. The ticks are kept.
void ApplicationsStorageView::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    if (m_search->query() != query)
        m_search->setQuery(query);
    refresh();
}

// setChecked() emits toggled when the state changes, which calls this method again. By then
// m_sortBySize holds the new value, so the inner call returns at once and refresh() runs only
// once.
void ApplicationsStorageView::setSortBySize(bool bySize)
{
    if (bySize == m_sortBySize)
        return;
    m_sortBySize = bySize;
    m_largestFirst->setChecked(bySize);
    refresh();
}

// Ticks from the rows, the leftovers and the callbacks come together here. An equal set returns
// before the refresh.
void ApplicationsStorageView::setSelected(std::set<std::string> selected)
{
    if (selected == m_selected)
        return;
    m_selected = std::move(selected);
    refresh();
}

// Open rows are remembered by app path and not by position, so they stay open through a change of
// filter, search or sort order.
void ApplicationsStorageView::setExpanded(const std::string& appPath, bool open)
{
    if (open == (m_expanded.count(appPath) > 0))
        return;
    if (open)
        m_expanded.insert(appPath);
    else
        m_expanded.erase(appPath);
    refresh();
}

// The owners are a set, so an app with several ticked files is passed once, and items without an
// owner add nothing. Three items, two from one app and one without an owner, give one path.
void ApplicationsStorageView::review()
{
    const auto items = reviewItems();
    std::set<std::string> owners;
    for (const auto& item : items)
        if (item.ownerAppPath)
            owners.insert(*item.ownerAppPath);
    m_storage.requestRemoval(items,
        m_filter == ApplicationStorageFilter::leftovers ? "Remove app leftovers" : "Review selected app files", owners);
}

// The cast isn't checked at run time, so m_chips may hold nothing but ApplicationFilterChip
// objects; the constructor is the one place that fills it.
void ApplicationsStorageView::refreshChips()
{
    for (QWidget* chip : m_chips) {
        auto* shown = static_cast<ApplicationFilterChip*>(chip);
        shown->setCurrent(shown->filter() == m_filter);
    }
}

// The cached apps are made ready before the tiles and lists read them, and the footer comes last,
// with the same filter, query and ticks as the body. Only the list about to be shown is filled;
// the other keeps its earlier content while hidden.
void ApplicationsStorageView::refresh()
{
    refreshChips();
    m_header->setDate(m_storage.appScanDate());
    // Declared out here because leftovers may refer to it, and leftovers is read as late as the
    // footer call on the last line.
    std::vector<StorageItem> keptLeftovers;
    const auto& leftovers = shownLeftovers(keptLeftovers);
    // The shown apps, their totals and the tiles, which sum every app's files: made again
    // when the model changes, not per keystroke.
    if (!m_shownTiles || !m_shownApps) {
        std::vector<InstalledApplication> keptApps;
        // An unchanging copy under shared ownership: a holder of the previous list keeps it alive
        // after a change in the model puts a new one here.
        m_shownApps = std::make_shared<const std::vector<InstalledApplication>>(shownApps(keptApps));
        m_shownTiles = ApplicationsStorageLists::tiles(*m_shownApps, leftovers, m_storage.appScanDate().has_value(),
            appsNow());
        // Keyed by app path and emptied first, so apps that are gone leave no totals behind. If
        // two entries had the same path, emplace would keep the first total.
        m_totals.clear();
        for (const auto& app : *m_shownApps)
            m_totals.emplace(app.url, app.totalBytes());
    }
    const auto& apps = *m_shownApps;
    const auto& shownTiles = *m_shownTiles;
    m_tiles[0]->setValue(QString::fromStdString(shownTiles.installed), QStringLiteral("Includes apps that aren't running"));
    m_tiles[1]->setValue(QString::fromStdString(shownTiles.appStorage), QStringLiteral("Apps and identified related files"));
    m_tiles[2]->setValue(QString::fromStdString(shownTiles.leftovers), QStringLiteral("From apps Tarnel previously scanned"));
    m_issues->setIssues(m_storage.appIssues());
    m_issues->setVisible(!m_storage.appIssues().empty());

    // The scan date is tested before the filter: without a scan both lists say nothing about the
    // computer, and the page must not claim that there are no leftovers or matches.
    if (!m_storage.appScanDate()) {
        m_body = Body::notScanned;
    } else if (m_filter == ApplicationStorageFilter::leftovers) {
        const auto shown = ApplicationsStorageLists::filteredLeftovers(leftovers, m_query);
        m_body = shown.empty() ? Body::noLeftovers : Body::leftovers;
        // The filter gives pointers into leftovers, which may rest on a local of this call, so the
        // widget is handed copies.
        std::vector<StorageItem> items;
        for (const auto* item : shown)
            items.push_back(*item);
        m_leftovers->setItems(std::move(items));
        m_leftovers->setSelected(m_selected);
        m_leftovers->setLocked(storageSelectionLocked(m_storage));
    } else {
        const auto shown = ApplicationsStorageLists::filteredApps(apps, m_filter, m_query, m_sortBySize, appsNow(), &m_totals);
        m_body = shown.empty() ? Body::noMatches : Body::apps;
        m_list->setApps(m_shownApps, shown, m_expanded, m_selected);
    }
    // Indexed by Body, so the order has to follow that enum: noMatches has the value 3 and
    // m_noMatches is the fourth entry. A new Body value needs its widget at the matching place.
    QWidget* bodies[] = { m_notScanned, m_noLeftovers, m_leftovers, m_noMatches, m_list };
    m_bodies->setCurrentWidget(bodies[int(m_body)]);
    m_footer->setItems(ApplicationsStorageLists::reviewItems(apps, leftovers, m_filter, m_query, m_selected));
}

} // namespace tarnel
