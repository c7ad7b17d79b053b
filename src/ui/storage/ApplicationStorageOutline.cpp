/*
 * Builds the opened body of one application: a path row, optional protection and issue notes, and
 * an outline with a group for each kind of item the app has. A tick in the outline arrives as a
 * signal and goes through change(), which stores the new set, redraws and then tells the caller;
 * setSelected() brings a set in from the caller and redraws without calling back. The static
 * functions hold the group rules and need no widget. refresh() builds the outline's groups anew
 * from the app, the ticks, the closed kinds and the model's busy state, so a change to one of
 * these has to end there.
 */
#include "ui/storage/ApplicationStorageOutline.h"

#include "app/DesktopOpeners.h"
#include "storage/StorageModel.h"
#include "storage/StoragePaths.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/storage/StorageOutline.h"
#include "ui/storage/StorageOutlineRows.h"
#include "ui/storage/StorageIssues.h"
#include "ui/storage/StorageQuickLook.h"
#include "ui/storage/StorageScreenTexts.h"
#include "ui/storage/SymbolGlyph.h"

#include <QBoxLayout>
#include <QPushButton>

namespace tarnel {
namespace {

// kinds() walks this array, so it sets the order of the groups on screen. A kind left out of it
// would get no group, even when the app has items of that kind.
constexpr StorageKind OutlineKindOrder[] = { StorageKind::application, StorageKind::container, StorageKind::groupContainer,
    StorageKind::cache, StorageKind::preferences, StorageKind::savedState, StorageKind::support, StorageKind::logs,
    StorageKind::file };

// The test for what a group checkbox may tick: the item is complete and nothing blocks it.
// reviewableStorageItems() applies the same two conditions to the cleanup lists.
bool outlineSelectable(const StorageItem& item) { return item.complete && !item.blockedReason; }

// The pointers lead into app.items, in that list's order, so they must not outlive the app or a
// change to its items.
std::vector<const StorageItem*> outlineGroupItems(const InstalledApplication& app, StorageKind kind)
{
    std::vector<const StorageItem*> items;
    for (const auto& item : app.items)
        if (item.kind == kind)
            items.push_back(&item);
    return items;
}

} // namespace

// The inner loop stops at the first item of a kind, so a kind is listed once however many items it
// has. Items of kinds cache, application, cache give application, cache.
std::vector<StorageKind> ApplicationStorageOutline::kinds(const InstalledApplication& app)
{
    std::vector<StorageKind> kinds;
    for (auto kind : OutlineKindOrder)
        for (const auto& item : app.items)
            if (item.kind == kind) {
                kinds.push_back(kind);
                break;
            }
    return kinds;
}

const char* ApplicationStorageOutline::groupTitle(StorageKind kind)
{
    switch (kind) {
    case StorageKind::application: return "Application";
    case StorageKind::container: return "App containers";
    case StorageKind::groupContainer: return "Shared containers";
    case StorageKind::cache: return "Caches";
    case StorageKind::preferences: return "Preferences";
    case StorageKind::savedState: return "Saved state";
    case StorageKind::support: return "Supporting files";
    case StorageKind::logs: return "Logs";
    case StorageKind::file: return "File";
    }
    // Reached by a value that no case names, so the caller gets a usable string and not a null
    // pointer.
    return "File";
}

const char* ApplicationStorageOutline::groupSymbol(StorageKind kind)
{
    switch (kind) {
    case StorageKind::application: return "app";
    case StorageKind::container: return "shippingbox";
    case StorageKind::groupContainer: return "person.2";
    case StorageKind::cache: return "archivebox";
    case StorageKind::preferences: return "slider.horizontal.3";
    case StorageKind::savedState: return "clock.arrow.circlepath";
    case StorageKind::support: return "folder";
    case StorageKind::logs: return "doc.text";
    case StorageKind::file: return "doc";
    }
    return "doc";
}

// Blocked and incomplete items are passed over, so they can't hold the box off: with two
// selectable items and one blocked, two ticks are enough. A group with nothing selectable ends
// with any still false and reads as unchecked.
bool ApplicationStorageOutline::groupChecked(const InstalledApplication& app, StorageKind kind, const std::set<std::string>& selected)
{
    bool any = false;
    for (const auto* item : outlineGroupItems(app, kind)) {
        if (!outlineSelectable(*item))
            continue;
        any = true;
        if (!selected.count(item->url))
            return false;
    }
    return any;
}

// The set comes in by value and goes back changed, so the caller's own set stays as it was until
// it stores the result.
std::set<std::string> ApplicationStorageOutline::switchGroup(
    const InstalledApplication& app, StorageKind kind, bool on, std::set<std::string> selected)
{
    const auto items = outlineGroupItems(app, kind);
    if (on) {
        for (const auto* item : items)
            if (outlineSelectable(*item))
                selected.insert(item->url);
        return selected;
    }
    // Clearing goes by location and looks at the blocked items of the group too. With an item at
    // /a/b, ticks on /a/b and /a/b/c are both dropped while one on /a/d is kept, so no tick is
    // left on a file inside the item.
    std::set<std::string> kept;
    for (const auto& path : selected) {
        bool covered = false;
        for (size_t i = 0; !covered && i < items.size(); ++i)
            covered = isSameOrInside(path, items[i]->url);
        if (!covered)
            kept.insert(path);
    }
    return kept;
}

// The app is the widget's own copy, but the model is held by reference and has to outlive it.
// m_kinds and m_outline must be set before the first refresh(), which reads both.
ApplicationStorageOutline::ApplicationStorageOutline(InstalledApplication app, StorageModel& storage, QWidget* parent)
    : QWidget(parent)
    , m_app(std::move(app))
    , m_storage(storage)
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto header = new QHBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 0, 0, 2);
    auto path = new KitLabel(storageShownPath(m_app.url), 10.5, QFont::Normal, Palette::secondaryText());
    path->setElided(true);
    path->setElideMode(Qt::ElideMiddle);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(path, 1);
    header->addSpacing(4);
    auto show = new QPushButton(QStringLiteral("Show in Files"));
    show->setFont(kitFont(textScaled(10.5)));
    connect(show, &QPushButton::clicked, this, [url = m_app.url] { DesktopOpeners::revealInFiles({ url }); });
    header->addWidget(show);
    column->addLayout(header);

    if (m_app.protectedReason) {
        auto note = new QHBoxLayout;
        note->setSpacing(6);
        note->addWidget(new SymbolGlyph("lock", 11, Palette::secondaryText()));
        auto text = new KitLabel(QString::fromUtf8(*m_app.protectedReason) + QStringLiteral(". Files below are available to inspect."),
            11, QFont::Normal, Palette::secondaryText());
        text->setWordWrap(true);
        note->addWidget(text, 1);
        column->addLayout(note);
    }
    if (!m_app.issues.empty()) {
        auto issues = new StorageIssues;
        issues->setIssues(m_app.issues);
        column->addWidget(issues);
    }

    // Made once, as m_app doesn't change after construction. The outline names a group by its
    // number, and refresh() adds groups in this order, so group 1 is m_kinds[1].
    m_kinds = kinds(m_app);
    m_outline = new StorageOutline;
    connect(m_outline, &StorageOutline::toggled, this, [this](const QByteArray& path, bool on) {
        auto selected = m_selected;
        if (on)
            selected.insert(path.toStdString());
        else
            selected.erase(path.toStdString());
        change(std::move(selected));
    });
    // The lock is asked about again here, so a group toggle that arrives during a scan or removal
    // leaves the ticks alone. Collapsing below has no such test, and groups can be opened and
    // closed while locked.
    connect(m_outline, &StorageOutline::groupToggled, this, [this](int group, bool on) {
        if (group >= 0 && size_t(group) < m_kinds.size() && !locked())
            change(switchGroup(m_app, m_kinds[size_t(group)], on, m_selected));
    });
    connect(m_outline, &StorageOutline::groupCollapseToggled, this, [this](int group) {
        if (group >= 0 && size_t(group) < m_kinds.size())
            setGroupOpen(m_kinds[size_t(group)], !groupOpen(m_kinds[size_t(group)]));
    });
    connect(m_outline, &StorageOutline::previewRequested, this,
        [](const QByteArray& path) { StorageQuickLook::show(path.toStdString()); });
    connect(m_outline, &StorageOutline::revealRequested, this,
        [](const QByteArray& path) { DesktopOpeners::revealInFiles({ path.toStdString() }); });
    column->addWidget(m_outline);

    auto advice = new KitLabel(QStringLiteral("Select related files separately. Preferences and supporting files can "
                                              "contain settings and personal data."),
        10.5, QFont::Normal, Palette::secondaryText());
    advice->setWordWrap(true);
    column->addSpacing(3);
    column->addWidget(advice);

    // Both states feed locked(), so the start or end of a scan or removal has to redraw the
    // checkboxes.
    m_connections.push_back(m_storage.scanningChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_storage.removalBusyChanged().connect([this] { refresh(); }));
    refresh();
}

// A protected app stays locked for the life of this widget, while the other two conditions come
// and go with the model.
bool ApplicationStorageOutline::locked() const
{
    return m_app.protectedReason || m_storage.scanning() || m_storage.removalBusy();
}

bool ApplicationStorageOutline::groupBoxChecked(StorageKind kind) const { return groupChecked(m_app, kind, m_selected); }

// One selectable item is enough to enable the box; a group with only blocked or incomplete items
// keeps it off.
bool ApplicationStorageOutline::groupBoxEnabled(StorageKind kind) const
{
    if (locked())
        return false;
    for (const auto* item : outlineGroupItems(m_app, kind))
        if (outlineSelectable(*item))
            return true;
    return false;
}

// A partly ticked group counts as unchecked, so the first click fills it and the next one clears
// it.
void ApplicationStorageOutline::clickGroupBox(StorageKind kind)
{
    if (groupBoxEnabled(kind))
        change(switchGroup(m_app, kind, !groupBoxChecked(kind), m_selected));
}

// Doesn't call m_changed, as the caller already knows this set. The equality test saves a rebuild
// when the caller sends back what change() has just given it.
void ApplicationStorageOutline::setSelected(const std::set<std::string>& selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    refresh();
}

// m_closed lists the exceptions, so a kind is open until it is closed here. Opening or closing can
// alter the height, and updateGeometry() lets the parent layout ask for it again.
void ApplicationStorageOutline::setGroupOpen(StorageKind kind, bool open)
{
    if (open == groupOpen(kind))
        return;
    if (open)
        m_closed.erase(kind);
    else
        m_closed.insert(kind);
    refresh();
    updateGeometry();
}

// The callback comes last, when m_selected is already stored and drawn. A caller that answers with
// setSelected() and the same set then meets the equality test there, and no loop starts.
void ApplicationStorageOutline::change(std::set<std::string> selected)
{
    m_selected = std::move(selected);
    refresh();
    if (m_changed)
        m_changed(m_selected);
}

void ApplicationStorageOutline::refresh()
{
    const bool lock = locked();
    std::vector<StorageOutlineGroup> groups;
    for (auto kind : m_kinds) {
        StorageOutlineGroup group;
        const QString title = QString::fromUtf8(groupTitle(kind));
        group.title = title;
        group.symbol = groupSymbol(kind);
        for (const auto* item : outlineGroupItems(m_app, kind))
            group.items.push_back(*item);
        group.collapsed = !groupOpen(kind);
        group.allSelected = groupChecked(m_app, kind, m_selected);
        group.checkEnabled = groupBoxEnabled(kind);
        group.checkLabel = QStringLiteral("Select ") + title + QStringLiteral(" for ") + storageShownPath(m_app.name);
        // Count and size cover the whole group, blocked items included, while the checkbox looks
        // at selectable ones only. A group of 3 with one blocked shows 3 and is checked at two
        // ticks.
        group.countText = QString::number(group.items.size());
        group.sizeText = QString::fromStdString(storageItemsSizeText(group.items));
        groups.push_back(std::move(group));
    }
    m_outline->setLocked(lock);
    m_outline->setSelected(m_selected);
    m_outline->setGroups(std::move(groups));
}

} // namespace tarnel
