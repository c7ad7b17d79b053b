/*
 * Shows one storage scan as a ring map with crumbs, a listing, an inspector, a tray and status
 * notices, or a page of locations to choose from. Storage signals, hovering and most actions call
 * scheduleRefresh, which folds a burst into one refresh on the next turn of the event loop.
 * refresh first drops item state that belongs to an earlier scan or folder, then compares text
 * keys to decide whether the map and the listing must be rebuilt. The map comes before the listing
 * because rows take their colours from its segments. Paths that may block are resolved on detached
 * threads, whose answers return to the main thread as queued calls and are dropped once outdated.
 */
#include "ui/lens/SpaceLensView.h"

#include "model/Format.h"
#include "platform/desktop/ReduceMotion.h"
#include "storage/SpaceLensNode.h"
#include "storage/StoragePaths.h"
#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/kit/DateTexts.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/PageStack.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"
#include "ui/lens/LensExplanationSheet.h"
#include "ui/lens/LensAccessGaps.h"
#include "ui/lens/LensInspector.h"
#include "ui/lens/LensMapLegend.h"
#include "ui/lens/LensPanelText.h"
#include "ui/lens/LensSpacePanel.h"
#include "ui/lens/LensListing.h"
#include "ui/lens/LensLocationList.h"
#include "ui/lens/LensTray.h"
#include "ui/lens/SunburstView.h"
#include "ui/storage/StorageItemDrag.h"
#include "ui/storage/StorageSeams.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QDrag>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <limits>
#include <thread>
#include <utility>

namespace tarnel {

namespace {

// Works on the text alone, without asking the disk: "/a/b" gives "/a", while "/a", "/" and a name
// without a slash give "/". The result is therefore never empty.
std::string lensParentPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Packages and inspection-only entries count as items, not as folders to go into: openFocused
// previews them instead of entering, and listingPath lists their parent.
bool lensIsPlainFolder(const SpaceLensNode& node)
{
    return node.isDirectory() && !node.has(SpaceLensNode::Package) && !node.has(SpaceLensNode::InspectionOnly);
}

// The dashed frame and badge over the whole screen while a folder is dragged over it;
// it never takes a click or the drop.
class LensDropOverlay : public QWidget {
public:
    explicit LensDropOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 3-pixel pen is centred on the path, so an inset of 9.5 puts the outer edge of the
        // stroke 9.5 - 1.5 = 8 pixels from the widget's border.
        const QRectF frame = QRectF(rect()).adjusted(9.5, 9.5, -9.5, -9.5);
        QPen pen(Palette::fair().resolve(this), 3);
        // Qt counts dashes in pen widths: 8/3 and 6/3 with a 3-pixel pen draw 8 pixels of line and
        // 6 of gap. A new pen width needs new divisors here.
        pen.setDashPattern({ 8.0 / 3, 6.0 / 3 });
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 16, 16);
        const QString text = QStringLiteral("Drop a disk or folder to scan it");
        const QFont font = kitFont(textScaled(15), QFont::DemiBold);
        const QSizeF textSize = QFontMetricsF(font).size(0, text);
        const QRectF badge(QPointF(0, 0), textSize + QSizeF(28, 28));
        // The badge is measured at the origin and then moved by the distance between the two
        // centres, so it stays centred for whatever text width and text scale apply.
        const QRectF placed = badge.translated(QRectF(rect()).center() - badge.center());
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::cardBackground().resolve(this));
        p.drawRoundedRect(placed, placed.height() / 2, placed.height() / 2);
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(placed, Qt::AlignCenter, text);
    }
};

// What an entry that is neither a file, a folder nor a link is: named for itself, never
// taken for content kept elsewhere.
const char* specialFileKind(const SpaceLensNode& node)
{
    // The mask leaves just the file type bits of the mode, without the permissions. Regular files,
    // folders and links end in the null result, which callers test before they fall back to
    // another text.
    switch (node.stamp.mode & S_IFMT) {
    case S_IFIFO: return "Pipe";
    case S_IFSOCK: return "Socket";
    case S_IFCHR:
    case S_IFBLK: return "Device";
    default: return nullptr;
    }
}

} // namespace

// The result has a size even when the symbol cannot be drawn: a transparent image takes its place,
// so a caller need not handle a null pixmap.
QPixmap lensDragImage(bool folder, const QColor& color, qreal devicePixelRatio)
{
    QPixmap image = Symbols::pixmap(folder ? "folder.fill" : "doc.fill", color, LensDragImageSize, devicePixelRatio);
    if (!image.isNull())
        return image;
    // The buffer is sized in device pixels and then told its ratio: at ratio 2 it has twice
    // LensDragImageSize pixels a side, yet still measures LensDragImageSize in layout units.
    QPixmap empty(QSize(LensDragImageSize, LensDragImageSize) * devicePixelRatio);
    empty.setDevicePixelRatio(devicePixelRatio);
    empty.fill(Qt::transparent);
    return empty;
}

// Counts of zero leave their part out, and two zeros give an empty string, on which refreshStatus
// hides the banner. One missing item and two changed folders read "1 item deleted or moved · 2
// folders changed", followed by the advice to rescan.
QString lensChangedText(std::size_t missing, std::size_t changedFolders)
{
    QStringList parts;
    if (missing > 0)
        parts << QStringLiteral("%1 item%2 deleted or moved").arg(missing).arg(missing == 1 ? "" : "s");
    if (changedFolders > 0)
        parts << QStringLiteral("%1 folder%2 changed").arg(changedFolders).arg(changedFolders == 1 ? "" : "s");
    if (parts.isEmpty())
        return {};
    return QStringLiteral("\u27f3 ") + parts.join(QStringLiteral(" \u00b7 "))
        + QStringLiteral(" since the scan. Rescan Folder (Ctrl+R) updates sizes.");
}

// The environment must carry a storage model, since it is dereferenced in the initialiser list,
// and that model must outlive the view, which keeps a reference to it. The reference is taken
// through m_env because the parameter has been moved from by then.
SpaceLensView::SpaceLensView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_env(std::move(environment))
    , m_storage(*m_env.storage)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto page = new QWidget;
    auto column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    // The map, the listing and the status widgets have to exist from here on: the connections and
    // the first refresh below use them without a null check.
    buildColumn(column);
    m_scroll = new SnapshotScroll(page);
    m_scroll->leaveKeysToParent();
    outer->addWidget(m_scroll, 1);
    m_tray = new LensTray(m_storage);
    outer->addWidget(m_tray);
    m_tray->showInMap = [this](const std::string& path) {
        // The order matters: enterFolder refreshes at once and clears the inspected item, so the
        // focus and the inspected path are set after it. Set before, they would be lost with the
        // old folder's state.
        const std::string parent = lensParentPath(path);
        if (parent != currentPath())
            enterFolder(parent);
        m_storage.setLensFocused(path);
        m_inspected = path;
        scheduleRefresh();
    };
    m_tray->inspectFolder = [this](const std::string& path) { enterFolder(path); };
    m_tray->preview = [this](const std::string& path) { previewStoragePath(path, this); };
    m_tray->dragOut = [this](const std::string& path) { startDrag(path); };
    m_dropOverlay = new LensDropOverlay(this);

    auto& s = m_storage;
    // These signals do no work themselves. However many fire in one turn of the event loop, the
    // pending flag in scheduleRefresh lets a single refresh answer them.
    for (Signal<>* signal : { &s.lensChanged(), &s.lensPreviewChanged(), &s.lensPathChanged(), &s.lensFocusedChanged(),
             &s.lensShowingLocationsChanged(), &s.lensRootChanged(), &s.lensShowHiddenChanged(),
             &s.lensSizeBasisChanged(), &s.lensBackStackChanged(), &s.lensForwardStackChanged(),
             &s.lensPinnedPathsChanged(), &s.lensRememberedDatesChanged(), &s.lensRestoredFromMemoryChanged(),
             &s.lensSelectedChanged(), &s.lensMissingChanged(), &s.lensChangedFoldersChanged(), &s.lensBackgroundScansChanged(), &s.scanningChanged(),
             &s.visitedChanged(), &s.removalBusyChanged(), &s.lensSpaceRefreshingChanged(),
             &s.lensSpaceRefreshFinishingChanged(), &s.lensSpaceRefreshErrorChanged(), &s.lensAdminRunningChanged(),
             &s.lensAdminMessageChanged(), &s.scanFinishingChanged(), &s.ignoredChanged() })
        m_connections.push_back(signal->connect([this] { scheduleRefresh(); }));
    // While the result is built the preview on screen stays as it is: what the map and the list
    // cannot reach of it is let go, so it does not add to the scan's own peak.
    m_connections.push_back(s.lensWalkEnded().connect([this] {
        // The folders whose contents are on screen: the map's centre, the listed one and
        // every folder the map draws a ring beyond.
        std::vector<std::string> open { currentPath(), listingPath() };
        // Terminal segments and the groups of smaller items are left out, as no ring is drawn
        // beyond them and their contents need not be kept.
        for (const auto& segment : m_mapSegments)
            if (segment.kind == LensSunburstSegment::Kind::item && !segment.terminal && segment.path)
                open.push_back(*segment.path);
        m_storage.keepShownPreviewPart(open);
        // The map lets go of the whole preview here, and its pages go back to the system
        // while the result is built.
        refresh();
        // This relies on the refresh above being direct. A scheduled one would run on a later
        // turn, after this call, while the map still held the data it is meant to let go.
        m_storage.releaseFreedMemory();
    }));
    // A row shows its selection, its state and whether it can be ticked: these rebuild the listing.
    for (Signal<>* signal : { &s.lensSelectedChanged(), &s.lensMissingChanged(), &s.scanningChanged(),
             &s.removalBusyChanged(), &s.ignoredChanged() })
        m_connections.push_back(signal->connect([this] { ++m_rowStateRevision; }));
    // A scan on screen is one the user has seen: only such a scan is remembered once replaced.
    m_connections.push_back(s.lensChanged().connect([this] {
        if (isVisible())
            m_storage.noteLensSeen();
    }));
    // Every change of the missing set redraws the hatching, also one path leaving as another enters.
    auto missing = [this] { m_map->setMissing([this](const std::string& p) { return m_storage.isLensPathMissing(p); }); };
    // Called once by hand because the signal reports later changes only: paths already missing
    // when the view is made need their hatching too.
    missing();
    m_connections.push_back(s.lensMissingChanged().connect(missing));
    // The sample signal serves as a clock for noticing mounted or removed volumes. Most ticks cost
    // one list comparison, since resolveVolumes returns when the list is the one it last asked
    // about.
    if (m_env.samples)
        m_connections.push_back(m_env.samples->connect([this] { resolveVolumes(); }));
    connect(&TextScale::shared(), &TextScale::changed, this, [this] {
        m_map->setTextScale(TextScale::shared().value());
        arrangeMapArea();
    });
    ReduceMotion* motion = m_env.reduceMotion ? m_env.reduceMotion : &ReduceMotion::shared();
    // Written back so that reduceMotion() can dereference the pointer without a check, whether the
    // environment supplied one or the shared instance stands in.
    m_env.reduceMotion = motion;
    m_map->setReduceMotion(motion->reduceMotion());
    connect(motion, &ReduceMotion::changed, this, [this](bool reduce) { m_map->setReduceMotion(reduce); });
    // The map's keys wherever the focus is inside the screen: on a crumb, a button or the
    // listing as on the map. A field that edits text keeps its own (it claims them first).
    for (const QKeySequence& keys : { QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
             QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::ALT | Qt::Key_Right),
             QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::CTRL | Qt::Key_Backspace),
             QKeySequence(Qt::CTRL | Qt::Key_Delete) }) {
        // Each sequence holds a single chord, so keys[0] is the whole of it. Split into key and
        // modifiers it goes through handleMapKey, the same path keyPressEvent uses, which keeps
        // both routes alike. On the locations page the shortcuts do nothing.
        auto shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        const QKeyCombination combination = keys[0];
        connect(shortcut, &QShortcut::activated, this, [this, combination] {
            if (!showsLocations())
                handleMapKey(combination.key(), combination.keyboardModifiers());
        });
    }
    // Started before the first refresh but answered later: the first map is titled from unresolved
    // volumes, and the answer forces a rebuild with the resolved ones.
    resolveVolumes();
    refresh();
}

bool SpaceLensView::reduceMotion() const
{
    return m_env.reduceMotion->reduceMotion();
}

SpaceLensView::~SpaceLensView()
{
    *m_alive = false;
}

// ---- Derived values ----

std::string SpaceLensView::currentPath() const
{
    // The folder opened in the map comes first, then the root of the scan on screen, then the root
    // set for scanning. The last one gives callers a path even before there is a scan, so a path
    // from here need not be a node of the shown tree.
    if (const auto& path = m_storage.lensPath())
        return *path;
    if (const auto shown = m_storage.shownLens())
        return shown->root;
    return m_storage.lensRoot();
}

// An open group of smaller items lists its parent, filtered to the members later in
// rebuildListing. Inspecting a folder lists that folder, while inspecting a file or package lists
// its parent, so its siblings stay in view. With "/a/b" a folder and "/a/c.txt" a file, the
// results are "/a/b" and "/a". An inspected path that the scan does not hold falls back to the
// current folder.
std::string SpaceLensView::listingPath() const
{
    if (m_smallGroup)
        return m_smallGroup->parent;
    const auto shown = m_storage.shownLens();
    if (m_inspected && shown) {
        if (const SpaceLensNode* node = shown->node(*m_inspected))
            return lensIsPlainFolder(*node) ? *m_inspected : lensParentPath(*m_inspected);
    }
    return currentPath();
}

// The pointer outranks the keyboard focus, which outranks an open group and then the inspected
// item. For a group the result is its segment id, so it must not be taken for a path on the disk.
std::optional<std::string> SpaceLensView::mapHighlight() const
{
    if (m_hovered)
        return m_hovered;
    if (m_storage.lensFocused())
        return m_storage.lensFocused();
    if (m_smallGroup)
        return m_smallGroup->id;
    return m_inspected;
}

// Picks what the inspector describes and Space previews. The first candidate that is set decides
// alone: if the scan has no node for it, the search stops and the current folder is described,
// rather than an item of lower rank. Nothing is returned without a scan, or when the scan does not
// hold the current folder either.
std::optional<std::string> SpaceLensView::focusPath() const
{
    const auto shown = m_storage.shownLens();
    for (const auto* candidate : { &m_hovered, &m_storage.lensFocused(), &m_inspected })
        if (*candidate) {
            if (shown && shown->node(**candidate))
                return *candidate;
            break;
        }
    if (shown && shown->node(currentPath()))
        return currentPath();
    return std::nullopt;
}

// True during a scan of whatever section, not just this screen's, and during a removal. Ticking,
// dragging out and the selection key are held back meanwhile, as they would change the selection
// under the running work.
bool SpaceLensView::busy() const
{
    return m_storage.scanning().has_value() || m_storage.removalBusy();
}

bool SpaceLensView::showsLocations() const
{
    // A handed folder's scan is shown before it has anything to show.
    return m_storage.lensShowingLocations() || (!m_storage.shownLens() && !m_storage.lensOpeningHandedFolder());
}

int SpaceLensView::limit() const
{
    return m_listing->model().limit();
}

// Names everything the drawn map depends on, and refresh rebuilds the map only when this text
// changes. A new input to rebuildMap has to be added here as well, or the map would stay stale
// until some other part moved. The size of the shown folder is included so that growth during a
// scan is noticed.
std::string SpaceLensView::mapKey() const
{
    const auto shown = m_storage.shownLens();
    const std::string path = currentPath();
    const LensSizeBasis basis = m_storage.lensSizeBasis();
    uint64_t size = 0;
    if (shown)
        if (const SpaceLensNode* node = shown->node(path))
            size = sizeOn(*node, basis);
    return path + "|" + (shown ? shown->id : "") + "|" + std::to_string(shown ? shown->treeRevision : 0) + "|"
        + std::to_string(shown ? shown->date : 0) + "|" + std::to_string(shown ? shown->tree.nodeCount() : 0) + "|"
        + std::to_string(size) + "|" + rawValue(basis) + "|" + std::to_string(shown ? shown->capacityRevision : 0);
}

// Built on listingPath rather than currentPath, so inspecting one file after another in the same
// folder keeps the rows. m_rowStateRevision stands for the selection, the missing and ignored
// paths, and the scanning and removal states: it is raised by their signals, which is cheaper than
// writing those sets into the key.
std::string SpaceLensView::listingKey() const
{
    const auto shown = m_storage.shownLens();
    return listingPath() + "|" + (m_smallGroup ? m_smallGroup->id : "") + "|" + rawValue(m_storage.lensSizeBasis())
        + "|" + (shown ? shown->id : "") + "|" + std::to_string(shown ? shown->treeRevision : 0) + "|"
        + std::to_string(m_rowStateRevision);
}

// No colour is returned for a path without a segment in the present map. Rows and the inspector
// both ask here, so an item looks the same in either place.
std::optional<QColor> SpaceLensView::itemColor(const std::string& path) const
{
    const LensSunburstSegment* segment = segmentForPath(path, m_mapSegments, m_mapIndex);
    if (!segment)
        return std::nullopt;
    return segmentColor(*segment);
}

// Only the hue varies, taken from the segment and the list of first-ring branches that rebuildMap
// gathers. m_mapBranches therefore has to match the segments at hand.
QColor SpaceLensView::segmentColor(const LensSunburstSegment& segment) const
{
    return QColor::fromHsvF(float(segmentHue(segment, m_mapBranches)), 0.66f, 0.89f);
}

// ---- Refresh ----

void SpaceLensView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // With the view as its context, the call is dropped if the view is destroyed before the next
    // turn.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, not after it: a signal raised while refresh runs can then
        // schedule another pass instead of being swallowed.
        m_refreshPending = false;
        refresh();
    });
}

// Used when another scan takes the screen, since the paths held here belong to the old tree. The
// listing goes back to its first 100 rows, undoing what moveFocus may have added.
void SpaceLensView::forgetItemState()
{
    m_hovered.reset();
    m_inspected.reset();
    m_smallGroup.reset();
    m_accountingInspected = false;
    m_listing->model().setLimit(100);
}

// Safe to repeat when nothing changed: the keys then match and the costly rebuilds are skipped.
// The order is a chain of needs: item state is cleared first because listingPath and the keys read
// it, the restricted set is ready before the rows that show it, and the map comes before the
// listing.
void SpaceLensView::refresh()
{
    // A control that goes or is disabled here while it has the keyboard (Rescan Folder as its scan
    // starts, the shortcut row that opened one) hands the focus on, and the scroll view brings the
    // next control into view: the screen jumped under the user, the title and crumbs out of sight.
    // It stays where the user left it.
    const QPointer<QWidget> focused = window()->focusWidget();
    const int scrolled = m_scroll ? m_scroll->scrollOffset() : 0;
    // A scope guard because refresh has two ways out, and both must restore the place. The offset
    // is put back only if the keyboard focus moved during the pass, so an ordinary refresh leaves
    // the scrolling alone.
    const auto keepPlace = qScopeGuard([this, focused, scrolled] {
        if (m_scroll && window()->focusWidget() != focused)
            m_scroll->setScrollOffset(scrolled);
    });
    const auto shown = m_storage.shownLens();
    const double date = shown ? shown->date : 0;
    // A scan is told from the next by its date, with 0 standing for no scan. Losing the scan
    // therefore counts as a change too.
    if (date != m_lastDate) {
        // While the stored date is still negative, the first pass merely records the new one:
        // there is no older state to forget, and scanChanged, which closes an open explanation
        // sheet, is not sent.
        if (m_lastDate >= 0) {
            forgetItemState();
            emit scanChanged();
        }
        m_lastDate = date;
    }
    const std::string path = currentPath();
    if (path != m_lastPath) {
        if (!m_lastPath.empty()) {
            m_hovered.reset();
            m_inspected.reset();
            m_smallGroup.reset();
            m_accountingInspected = false;
            m_listing->model().setLimit(100);
            // Another folder's listing opens at its top, not at the last one's offset.
            m_listing->view()->scrollToTop();
            // The focus survives just for a direct child of the new folder. On entering "/a/b" a
            // focus on "/a/b/c" is kept, while one on "/a/x" is dropped, as the new listing has no
            // row for it.
            if (const auto& focused = m_storage.lensFocused(); focused && lensParentPath(*focused) != path)
                m_storage.setLensFocused(std::nullopt);
        }
        m_lastPath = path;
    }
    // The set is copied out of the scan's coverage once per tree revision, so that each row can
    // look itself up quickly instead of searching the coverage group.
    const std::string restrictedKey = shown ? shown->id + "|" + std::to_string(shown->treeRevision) : "|0";
    if (restrictedKey != m_restrictedKey) {
        m_restrictedKey = restrictedKey;
        m_restricted.clear();
        if (shown)
            if (auto it = shown->coverage.groups.find(LensScanCoverage::Kind::permission);
                it != shown->coverage.groups.end())
                m_restricted.insert(it->second.paths.begin(), it->second.paths.end());
    }
    // Has to stay ahead of the listing step: rebuildListing reads m_mapSegments and m_mapIndex,
    // and would otherwise colour its rows from the previous map.
    if (const std::string key = mapKey(); key != m_mapKey) {
        m_mapKey = key;
        rebuildMap();
    }
    if (const std::string key = listingKey(); key != m_listingKey) {
        m_listingKey = key;
        rebuildListing();
    }
    const bool locations = showsLocations();
    m_main->setCurrentWidget(locations ? static_cast<QWidget*>(m_locations) : m_mapArea);
    if (locations)
        m_locations->rebuild();
    m_locations->returnToScan = [this] { showLocations(false); };
    refreshLocationBar();
    refreshStatus();
    m_map->setHighlighted(mapHighlight());
    m_map->setSelected(m_storage.lensSelected());
    // A scan of another section makes the screen busy but does not mark the map as scanning.
    m_map->setScanning(m_storage.scanning() == DiskSection::spaceLens);
    m_listing->model().setFocused(m_storage.lensFocused());
    m_listing->model().setHovered(m_hovered);
    if (const auto& focused = m_storage.lensFocused())
        m_listing->reveal(*focused);
    refreshInspector();
    m_tray->refresh();
    m_tray->setVisible(!locations);
    // A scan that starts or ends brings or takes the status card above the map and changes the
    // panels beside it at once: laid out pass by pass on later turns, every pass showed in a frame
    // of its own, the map moving and resizing from one to the next. The screen settles here instead.
    const bool scanning = m_storage.scanning().has_value();
    // The exchange stands to the left of && so that the state is recorded even while the view is
    // hidden. Otherwise the next pass after showing would take an old change for a new one. This
    // branch returns without the deferred fit below.
    if (scanning != std::exchange(m_shownScanning, scanning) && isVisible()) {
        settleLayout();
        return;
    }
    // What sits above the map may have grown or shrunk: once laid out, the rings take the room left.
    QTimer::singleShot(0, this, [this] { fitMapToRoom(); });
}

void SpaceLensView::rebuildMap()
{
    const auto shown = m_storage.shownLens();
    const LensSizeBasis basis = m_storage.lensSizeBasis();
    // Space not accounted for is offered for size on disk alone, so the inspector must leave it
    // when file sizes are shown.
    if (basis == LensSizeBasis::logical)
        m_accountingInspected = false;
    const std::string path = currentPath();
    m_mapSegments = shown ? sunburstSegments(*shown, path, 4, 512, basis, 0.018) : std::vector<LensSunburstSegment> {};
    // The index holds positions in m_mapSegments, so it must be remade whenever that vector is.
    // Readers still check a position against the vector's size before using it.
    m_mapIndex = LensSegmentIndex(m_mapSegments);
    m_mapBranches.clear();
    // The first ring defines the branches, and their order in this list is what segmentHue works
    // from. Segments farther out carry the branch they belong to.
    for (const auto& segment : m_mapSegments)
        if (segment.depth == 1)
            m_mapBranches.push_back(segment.branch);
    const std::string title = shown && path == shown->root ? locationTitle(path, &*shown, m_volumes)
                                                          : lastPathComponent(path);
    m_map->setLayout(shown, path, title, m_mapSegments, basis);
    // The crumbs: every folder from the scanned root down to the shown one.
    auto layout = static_cast<QHBoxLayout*>(m_crumbs->layout());
    // A crumb with the keyboard goes with the others: the keyboard stays with the screen.
    if (QWidget* focused = QApplication::focusWidget(); focused && m_crumbs->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // Hidden at once, because deleteLater waits for the event loop and the old crumbs would
    // otherwise show beside the new ones. Deleting outright is not possible: a click on a crumb
    // reaches this code through enterFolder and refresh, while that button is still sending its
    // signal.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are
        // released separately. The trailing stretch is such an item without a widget.
        delete item;
    }
    if (shown) {
        std::vector<std::string> chain = lensCrumbPaths(path, shown->root);
        // A deep folder keeps the root and its nearest folders; those between stand behind
        // one "…" crumb whose menu opens any of them.
        std::vector<std::string> between;
        // The root and the last CrumbsShown - 1 folders stay. If CrumbsShown were 4, a chain of 7
        // would keep its first entry and its last 3, and the 3 in the middle would go to the menu.
        if (chain.size() > CrumbsShown) {
            const auto tail = chain.end() - std::ptrdiff_t(CrumbsShown - 1);
            // Copied before the erase on the next line, which removes these very entries and
            // leaves the tail iterator unusable.
            between.assign(chain.begin() + 1, tail);
            chain.erase(chain.begin() + 1, tail);
        }
        for (const std::string& p : chain) {
            const bool root = normalizedPath(p) == normalizedPath(shown->root);
            const bool current = p == path;
            if (!root)
                layout->addWidget(lensSymbolLabel("chevron.right", QString(), 10, Palette::tertiaryText()));
            // Runs ahead of the first crumb after the root, which puts the "…" between the root
            // and the nearest folders. Clearing the list keeps it from being added again at the
            // next crumb.
            if (!root && !between.empty()) {
                layout->addWidget(betweenCrumb(between));
                layout->addWidget(lensSymbolLabel("chevron.right", QString(), 10, Palette::tertiaryText()));
                between.clear();
            }
            const std::string title = root ? locationTitle(shown->root, &*shown, m_volumes) : lastPathComponent(p);
            // A name is no mnemonic: "Tom & Jerry" keeps its "&" and gets no Alt key. A long
            // one is cut in the middle, whole in its tooltip.
            const QString shownTitle = storageShownPath(title);
            const QFont crumbFont = kitFont(textScaled(12), current ? QFont::DemiBold : QFont::Normal);
            const QString fitted
                = QFontMetrics(crumbFont).elidedText(shownTitle, Qt::ElideMiddle, int(textScaled(CrumbTextWidth)));
            // The ampersands are doubled after the text is cut to width: the measure then fits
            // what is drawn, and the cut cannot fall between the two halves of a pair.
            auto crumb = new QPushButton(QString(fitted).replace(QLatin1Char('&'), QStringLiteral("&&")));
            if (fitted != shownTitle)
                crumb->setToolTip(plainToolTip(shownTitle));
            crumb->setFlat(true);
            crumb->setCursor(Qt::PointingHandCursor);
            // A click leaves the keyboard where it was; Tab still reaches the crumb.
            crumb->setFocusPolicy(Qt::TabFocus);
            crumb->setFont(crumbFont);
            const QColor color = (current ? Palette::fair() : Palette::secondaryText()).resolve(crumb);
            QPalette tinted = crumb->palette();
            tinted.setColor(QPalette::ButtonText, color);
            crumb->setPalette(tinted);
            const char* symbol = !root ? "folder" : shown->cloud ? "cloud" : "externaldrive";
            crumb->setIcon(QIcon(Symbols::pixmap(symbol, color, textScaled(12), devicePixelRatioF())));
            crumb->setAccessibleName(QStringLiteral("Open ") + storageShownPath(p));
            // The current folder's crumb opens nothing: it is where the map is.
            connect(crumb, &QPushButton::clicked, this, [this, p] {
                // The crumb itself takes no focus by click, so the screen takes it if the keyboard
                // is elsewhere, or the map keys would not work after the click. A focus already
                // inside the screen stays. It is done before enterFolder, which replaces this
                // button.
                if (QWidget* focused = QApplication::focusWidget(); !focused || !isAncestorOf(focused))
                    setFocus(Qt::MouseFocusReason);
                enterFolder(p);
            });
            layout->addWidget(crumb);
        }
    }
    // Keeps the crumbs to the left. It is added on each rebuild because the loop above emptied the
    // layout, the previous stretch included.
    layout->addStretch(1);
}

// The button has no parent until the caller's layout takes it. The menu belongs to the button and
// goes with it when the crumbs are rebuilt. The folders are captured by copy because the caller
// clears its list right after this call.
QWidget* SpaceLensView::betweenCrumb(const std::vector<std::string>& folders)
{
    auto more = new QToolButton;
    more->setText(QStringLiteral("\u2026"));
    more->setAutoRaise(true);
    more->setCursor(Qt::PointingHandCursor);
    more->setFocusPolicy(Qt::TabFocus);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setFont(kitFont(textScaled(12)));
    more->setAccessibleName(QStringLiteral("Open an enclosing folder"));
    more->setToolTip(QStringLiteral("%1 more folders").arg(folders.size()));
    auto menu = new QMenu(more);
    // Made when asked for: a chain thousands deep costs nothing until then. Nearest first.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, folders] {
        // The entries are made on the first opening and reused on later ones, so opening the menu
        // twice does not double them.
        if (!menu->isEmpty())
            return;
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            const std::string folder = *it;
            menu->addAction(storageShownPath(lastPathComponent(folder)).replace(QLatin1Char('&'), QStringLiteral("&&")),
                this, [this, folder] { enterFolder(folder); });
        }
    });
    more->setMenu(menu);
    return more;
}

// Makes one row for each child of listingPath, in the scan's order by size, or just for the
// members of an open group. A row is a snapshot: selection, blocking reasons and colour are worked
// out here and stay as they are until listingKey changes. Without a scan the rows are empty and
// the listing shows its empty text.
void SpaceLensView::rebuildListing()
{
    const auto shown = m_storage.shownLens();
    std::vector<LensListingRow> rows;
    const std::string folder = listingPath();
    const LensSizeBasis basis = m_storage.lensSizeBasis();
    if (shown) {
        const SpaceLensNode* parent = shown->node(folder);
        // At least 1, so that an empty folder does not divide by zero. A child of 250 bytes in a
        // folder of 1000 gets a share of 0.25.
        const double total = parent ? double(std::max<uint64_t>(sizeOn(*parent, basis), 1)) : 1;
        // A child drawn in the map is drawn on its own or in the folder's group of smaller
        // items: its colour needs no search through the group.
        const LensSunburstSegment* group = nullptr;
        if (auto it = m_mapIndex.groupByParent.find(folder);
            it != m_mapIndex.groupByParent.end() && it->second < m_mapSegments.size())
            group = &m_mapSegments[it->second];
        const std::optional<QColor> groupColor = group ? std::optional<QColor>(segmentColor(*group)) : std::nullopt;
        // Beside the group the ring draws the largest children on their own: one smaller
        // than all of them is in the group, and needs no look-up by path either.
        uint64_t smallestDrawn = std::numeric_limits<uint64_t>::max();
        // If the ring draws children of 900, 500 and 120 bytes beside the group, this ends at 120.
        // A row of 40 bytes then belongs to the group without a look-up, while another of exactly
        // 120 still has to be searched, since a tie may fall on either side. Without a group the
        // value is not used.
        if (group)
            for (const auto& segment : m_mapSegments)
                if (segment.kind == LensSunburstSegment::Kind::item && segment.parent == group->parent)
                    smallestDrawn = std::min(smallestDrawn, segment.bytes);
        const PathId folderId = shown->tree.find(folder);
        const std::string folderPath = shown->tree.path(folderId);
        const auto children = shown->sortedChildren(folder, basis);
        rows.reserve(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            // Sorted by size, the rows visit the nodes out of their order in memory: each is
            // asked for a few rows ahead.
            if (i + 16 < children.size()) {
                // A hint to the processor, without effect on the result: the first two 64-byte
                // stretches of the node 16 rows ahead are requested. The bound in the condition
                // keeps the index inside the list for the last 16 rows.
                const char* ahead = reinterpret_cast<const char*>(children[i + 16].second);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            const auto& [id, node] = children[i];
            const std::string path = shown->tree.childPath(folderId, folderPath, id);
            // Tested before the row is filled, so the look-ups below are spent on members of the
            // open group alone.
            if (m_smallGroup && !m_smallGroup->members.count(path))
                continue;
            LensListingRow row;
            row.path = path;
            row.name = shown->tree.paths().name(id);
            row.bytes = sizeOn(*node, basis);
            row.share = double(row.bytes) / total;
            row.isFolder = lensIsPlainFolder(*node);
            // Completeness is a matter for folders here: a file's row counts as complete whatever
            // its flag says.
            row.complete = !node->isDirectory() || node->has(SpaceLensNode::Complete);
            row.selected = m_storage.lensSelected().count(path) > 0;
            row.sizeText = sizeText(node);
            row.isLink = node->stamp.isSymlink();
            row.isDirectory = node->isDirectory();
            row.missing = m_storage.isLensPathMissing(path);
            row.restricted = m_restricted.count(path) > 0;
            if (auto service = node->syncService(); service && !node->has(SpaceLensNode::InspectionOnly))
                row.cloudService = *service;
            // An item inside a selected folder is already part of the selection. Its box is
            // disabled, and the tip about the selected folder takes precedence over another
            // blocking reason, because removing that folder is the step that frees the item.
            row.covered = m_storage.selectedAncestor(path).has_value();
            const auto reason = selectionBlockedReason(path);
            row.checkEnabled = !reason && !row.covered && !busy();
            row.checkTip = row.covered ? "Included in a selected folder. Remove that folder to select individual items."
                : reason               ? *reason
                                       : "Add to Selected files for review";
            row.draggable = mayDragOut(path);
            // From cheap to costly: the size test settles the many small rows, the index by path
            // finds those drawn on their own, then candidates left over take the group's colour.
            // The search in itemColor is the last resort. The size test must come with
            // isRingCandidate, or entries the ring leaves out would get the group's colour.
            if (group && row.bytes < smallestDrawn && isRingCandidate(*node, basis))
                row.color = groupColor;
            else if (auto own = m_mapIndex.byPath.find(path);
                own != m_mapIndex.byPath.end() && own->second < m_mapSegments.size())
                row.color = segmentColor(m_mapSegments[own->second]);
            else if (group && isRingCandidate(*node, basis))
                row.color = groupColor;
            else
                row.color = itemColor(path);
            rows.push_back(std::move(row));
        }
    }
    m_listing->model().setRows(std::move(rows));
    QString title = QStringLiteral("Files & folders");
    if (m_smallGroup)
        title = QStringLiteral("Smaller items");
    else if (shown && shown->node(folder))
        title = storageShownPath(folder == shown->root ? locationTitle(folder, &*shown, m_volumes)
                                                       : lastPathComponent(folder));
    m_listing->setHeader(title, m_smallGroup.has_value());
    QString detail = QStringLiteral("This folder has no items in the current scan.");
    // The other explanation fits just the root of a scan that knows its disk's usage, as used
    // space is compared with what was measured below the root. With 500 GB used and nothing
    // measured, the empty listing says where that space is shown.
    if (shown && currentPath() == shown->root && shown->diskUsage) {
        const SpaceLensNode* root = shown->rootNode();
        LensDiskBreakdown breakdown { *shown->diskUsage, root ? root->allocatedBytes : 0 };
        if (breakdown.unaccounted() > 0)
            detail = basis == LensSizeBasis::logical
                ? QStringLiteral("No files were measured here. Switch to Size on disk to see unaccounted used space.")
                : QStringLiteral("No files were measured here. Used space appears as Not accounted for.");
    }
    m_listing->setEmptyText(detail);
}

void SpaceLensView::refreshInspector()
{
    // Hovering the rows below swaps the inspector between the folder's, a subfolder's and a
    // file's layouts, which differ in height: the rows moved under the pointer and a click
    // opened or ticked the row next to the one aimed at. While one folder is shown, the card
    // keeps the tallest height it has had.
    const std::string shownFolder = currentPath();
    if (shownFolder != m_inspectorHeldFor) {
        // Set before inspectorReserve is called, which builds its sample path from this member.
        m_inspectorHeldFor = shownFolder;
        m_inspector->setMinimumHeight(inspectorReserve());
    } else if (m_inspector->isVisible() && m_inspector->height() > m_inspector->minimumHeight()) {
        // Within one folder the minimum only grows. The height read here is the one laid out for
        // the previous content, as the new content is set below.
        m_inspector->setMinimumHeight(m_inspector->height());
    }
    refreshInspectorContent();
}

// Measures throwaway inspectors filled with the longest usual texts, one as a folder and one as a
// file, and returns the taller. The samples have to follow the texts in refreshInspectorContent:
// longer hints there would need longer ones here.
int SpaceLensView::inspectorReserve() const
{
    // The height a row's layout takes (a subfolder's or a file's, with its selection button),
    // kept from the start: the first row hovered or ticked would otherwise grow the card and
    // move the rows below it under the pointer. Measured at a width no wider than the card's,
    // so wrapped lines are never fewer than it will show.
    LensInspectorItem folder;
    folder.path = m_inspectorHeldFor + "/folder";
    folder.title = "folder";
    folder.sizeText = "1.00 GB";
    folder.hint = "Select this whole folder, including hidden files, or open it to choose individual items.";
    folder.isFolder = folder.canOpen = folder.isDirectory = true;
    folder.selectionTitle = "Remove from Selection";
    LensInspectorItem file = folder;
    file.isFolder = file.canOpen = file.isDirectory = false;
    file.allocationLine = "File size: 1.00 GB \u00b7 Allocated: 1.00 GB";
    file.hint = "Preview with Space. Add to selection when you're ready.";
    file.canPreview = true;
    // The card has no width before its first layout, so the scaled 320 stands in until then.
    const int cardWidth = m_inspector->width() > 0 ? m_inspector->width() : int(textScaled(320));
    // The narrower width wraps into more lines and so gives the larger height. If the scaled limit
    // is 320, a card of 500 is measured at 320 and a card of 280 at 280.
    const int width = std::min(cardWidth, int(textScaled(320)));
    int tallest = 0;
    for (const LensInspectorItem& item : { folder, file }) {
        LensInspector probe;
        probe.setAttribute(Qt::WA_DontShowOnScreen);
        probe.showItem(item);
        QLayout* layout = probe.layout();
        // Where the layout's height depends on its width, the plain size hint would ignore the
        // wrapping at the chosen width. The hint serves layouts without that dependence.
        tallest = std::max(tallest, layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                                          : probe.sizeHint().height());
    }
    return tallest;
}

// Settles the special cases first: no scan, the unaccounted space, then a path without a node.
// What remains is a real node, described in one item that is handed over whole, so nothing of the
// previous item can linger.
void SpaceLensView::refreshInspectorContent()
{
    const auto shown = m_storage.shownLens();
    if (!shown)
        return m_inspector->showNothing();
    if (m_accountingInspected && shown->diskUsage) {
        const SpaceLensNode* root = shown->rootNode();
        LensDiskBreakdown breakdown { *shown->diskUsage, root ? root->allocatedBytes : 0 };
        return m_inspector->showUnaccounted({ bytesText(double(breakdown.unaccounted()), true) });
    }
    const auto path = focusPath();
    const SpaceLensNode* node = path ? shown->node(*path) : nullptr;
    if (!node)
        return m_inspector->showNothing();
    const LensSizeBasis basis = m_storage.lensSizeBasis();
    LensInspectorItem item;
    item.path = *path;
    item.title = *path == shown->root ? locationTitle(*path, &*shown, m_volumes) : lastPathComponent(*path);
    item.sizeText = sizeText(node);
    if (*path == shown->root && shown->diskUsage)
        item.caption = basis == LensSizeBasis::allocated ? "Measured allocation" : "Measured file sizes";
    // Both sizes are given together for regular files whose allocation is known, since the
    // headline size follows the chosen basis and shows one of them.
    if (node->stamp.isRegular())
        if (auto allocation = node->allocation())
            item.allocationLine = "File size: " + bytesText(double(node->bytes), true)
                + " \u00b7 Allocated: " + bytesText(double(allocation->total), true);
    // Missing ranks above restricted: once an item is gone, advice on how to read it has no use.
    if (m_storage.isLensPathMissing(*path)) {
        item.stateText = "Deleted, renamed or moved outside Tarnel since the scan.";
    } else if (m_restricted.count(*path)) {
        item.stateText = "Restricted: file permissions kept Tarnel from reading this, so its size isn't measured. "
                         "Scanning as administrator can reveal it.";
        item.restricted = true;
    }
    if (auto service = node->syncService(); service && !node->has(SpaceLensNode::InspectionOnly))
        item.syncWarning = "In " + *service + " \u00b7 removing it deletes it on all your devices";
    // Inspection-only entries carry no blocking reason here, because the hint below tells what
    // they are. The check further down excludes them from the selection button by the flag
    // instead.
    const auto reason = node->has(SpaceLensNode::InspectionOnly) ? std::optional<std::string>()
                                                                  : selectionBlockedReason(*path);
    // The order goes from the particular to the general. A mounted volume, a link and a special
    // file are each recognised by a mark of their own, and what remains is taken to be content
    // kept in the cloud.
    if (node->has(SpaceLensNode::InspectionOnly)) {
        if (node->has(SpaceLensNode::OtherVolume))
            item.hint = "Mounted volumes are available separately in Disks & folders.";
        else if (node->stamp.isSymlink())
            item.hint = "Links are not followed.";
        else if (specialFileKind(*node))
            item.hint = "Pipes, sockets and device files hold no data on the disk.";
        else
            item.hint = "Cloud-only content is not downloaded.";
    } else if (node->isDirectory()) {
        item.hint = reason ? *reason
                           : "Select this whole folder, including hidden files, or open it to choose individual items.";
    } else {
        item.hint = reason ? "Inspection only \u00b7 managed data belongs in Applications or Cleanup."
                           : "Preview with Space. Add to selection when you're ready.";
    }
    item.color = itemColor(*path);
    item.isFolder = lensIsPlainFolder(*node);
    // Compares with the shown folder alone, so it holds for files as well. isFolder tells the two
    // apart.
    item.canOpen = *path != currentPath();
    item.canReveal = !shown->cloud;
    item.canPreview = isPreviewable(*node);
    item.isDirectory = node->isDirectory();
    item.sharedCopy = node->has(SpaceLensNode::SharedBlocks);
    if (!reason && !node->has(SpaceLensNode::InspectionOnly)) {
        // The comma joins both assignments under this condition. An item within a selected folder
        // gets a disabled button that says why, others are offered adding or removing, and the
        // line after the branch disables either while the storage is busy.
        if (m_storage.selectedAncestor(*path))
            item.selectionTitle = "Included in Selected Folder", item.selectionEnabled = false;
        else
            item.selectionTitle = m_storage.lensSelected().count(*path) ? "Remove from Selection" : "Add to Selection";
        item.selectionEnabled = item.selectionEnabled && !busy();
    }
    // Just https addresses are passed on to the inspector; a link with another scheme, or one that
    // does not parse, leaves the item without a web link.
    if (shown->cloud)
        if (const auto link = shown->cloudExtras.remoteLink(shown->tree.find(*path));
            link && QUrl(QString::fromUtf8(link->data(), qsizetype(link->size()))).scheme() == "https")
            item.webLink = std::string(*link);
    m_inspector->showItem(item);
}

void SpaceLensView::refreshStatus()
{
    const auto shown = m_storage.shownLens();
    QStringList issues;
    // Shows at most the first three issues, which keeps a scan with many of them from pushing the
    // map down.
    if (shown && !m_storage.lensShowingLocations())
        for (size_t i = 0; i < shown->issues.size() && i < 3; ++i)
            issues << storageShownPath(shown->issues[i]);
    m_issues->setText(issues.join(QLatin1Char('\n')));
    m_issues->setVisible(!issues.isEmpty());
    const bool locations = m_storage.lensShowingLocations();
    m_dateLabel->setVisible(!locations && shown);
    if (shown && !locations)
        m_dateLabel->setText(abbreviatedDateTimeText(QDateTime::fromSecsSinceEpoch(qint64(shown->date))));
    m_scanButton->setVisible(!locations && !(shown && shown->cloud));
    m_scanButton->setEnabled(m_storage.isIdle());
    if (shown && !shown->cloud)
        m_settingsNotice->setText(QString::fromStdString("Showing " + shown->root
            + ". Scan again to apply the chosen location and hidden-item settings."));
    // The notice appears when the scan on screen differs from the present settings, in its root or
    // in whether hidden items were included. An account scan has neither of these settings to
    // apply.
    m_settingsNotice->setVisible(shown && !shown->cloud
        && (shown->root != m_storage.lensRoot() || shown->includesHidden != m_storage.lensShowHidden()));
    m_adminNotice->setVisible(shown && shown->scannedAsAdministrator);
    m_resumedNotice->setVisible(m_storage.lensRestoredFromMemory());
    m_accessCard->setVisible(shown && !m_restricted.empty());
    if (shown)
        m_accessGaps->show(*shown);
    m_spaceCard->setVisible(shown != nullptr);
    if (shown)
        m_spacePanel->show(*shown);
    const bool atRoot = shown && currentPath() == shown->root;
    // Disk usage describes the whole scanned location, so the legend is left out in the folders
    // below it and for scans without such figures.
    m_legend->setVisible(atRoot && shown->diskUsage);
    if (atRoot && shown->diskUsage)
        m_legend->show(*shown, m_storage.lensSizeBasis());
    m_allocationCaption->setVisible(shown
        && LensMapLegend::allocationCaptionShown(*shown, currentPath(), m_storage.lensSizeBasis(), m_mapSegments.empty()));
    m_goBack->setEnabled(!m_storage.lensBackStack().empty());
    m_goForward->setEnabled(!m_storage.lensForwardStack().empty());
    m_goUp->setEnabled(shown && currentPath() != shown->root);
    m_rescanButton->setText(shown && shown->cloud ? QStringLiteral("\u21bb Scan Account Again")
                                                  : QStringLiteral("\u21bb Rescan Folder"));
    m_rescanButton->setEnabled(m_storage.isIdle());
    const QString changed = lensChangedText(m_storage.lensMissing().size(), m_storage.lensChangedFolders().size());
    m_changedBanner->setText(changed);
    m_changedBanner->setVisible(!changed.isEmpty());
    refreshPanelsSummary();
}

// ---- Operations ----

void SpaceLensView::openLocation(const std::string& path, bool hidden)
{
    // The choice is made in one place from the path, the background scans and whether the storage
    // is idle; the switch just carries it out. A scan already made or running in the background
    // can thus be taken over instead of started again.
    const LocationAction action = locationAction(path, m_storage.lensBackgroundScans(), m_storage.isIdle());
    switch (action.kind) {
    case LocationAction::Kind::nothing:
        return;
    case LocationAction::Kind::adoptBackground:
        m_storage.adoptBackgroundScan(action.backgroundID);
        return;
    case LocationAction::Kind::open:
        // The setting is stored before the scan opens, so the two agree and refreshStatus has no
        // difference in hidden items to report.
        m_storage.setLensShowHidden(hidden);
        m_storage.openLens(path, hidden);
        return;
    case LocationAction::Kind::queue:
        m_storage.startBackgroundLensScan(path);
        return;
    }
}

// Steps through the rows in listing order, counting from the focused row. A focus that is not
// among the rows gives steppedIndex no starting point, and when it returns nothing the focus stays
// put.
void SpaceLensView::moveFocus(int step)
{
    const auto& rows = m_listing->model().rows();
    if (rows.empty())
        return;
    // The pointer outranks the keyboard in focusPath and mapHighlight. Left set, an old hover
    // would keep the inspector and the map on its own item while the focus moved on.
    m_hovered.reset();
    m_accountingInspected = false;
    std::optional<std::size_t> current;
    if (const auto& focused = m_storage.lensFocused()) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const LensListingRow& row) { return row.path == *focused; });
        if (it != rows.end())
            current = std::size_t(it - rows.begin());
    }
    const auto next = steppedIndex(rows.size(), current, step);
    if (!next)
        return;
    // The listing shows a limited number of rows, so the limit grows until the target is inside
    // it: with a limit of 100, moving to index 104 raises it to 105. It is not lowered when moving
    // back.
    m_listing->model().setLimit(std::max(m_listing->model().limit(), int(*next) + 1));
    m_storage.setLensFocused(rows[*next].path);
    scheduleRefresh();
}

// Return and similar actions end here. A plain folder becomes the map's centre; everything else
// goes to previewItem, which at least inspects and focuses it.
void SpaceLensView::openFocused(const std::string& path)
{
    const auto shown = m_storage.shownLens();
    const SpaceLensNode* node = shown ? shown->node(path) : nullptr;
    if (!node)
        return;
    m_hovered.reset();
    m_accountingInspected = false;
    if (lensIsPlainFolder(*node))
        enterFolder(path);
    else
        previewItem(path);
}

void SpaceLensView::enterFolder(const std::string& path)
{
    const auto shown = m_storage.shownLens();
    // Nothing happens without a scan, for the folder already shown, or for a path the scan does
    // not hold. The last case stops a step above the scanned root.
    if (!shown || path == currentPath() || !shown->node(path))
        return;
    m_hovered.reset();
    m_inspected.reset();
    m_smallGroup.reset();
    m_accountingInspected = false;
    m_storage.openLensFolder(path);
    // The new folder's state is set up now, not on the next turn of the loop: an item
    // inspected right after (the tray's "show in map") stays inspected.
    refresh();
}

// Only records the path: the next refresh derives the listed folder from it, so inspecting a
// folder also changes what the listing shows.
void SpaceLensView::inspectItem(const std::string& path)
{
    m_inspected = path;
    m_smallGroup.reset();
    scheduleRefresh();
}

// Inspects and focuses the item even if it cannot be previewed, such as a package. The keyboard
// moves to the screen, so Space and the arrow keys carry on from this item.
void SpaceLensView::previewItem(const std::string& path)
{
    const auto shown = m_storage.shownLens();
    const SpaceLensNode* node = shown ? shown->node(path) : nullptr;
    if (!node)
        return;
    m_hovered.reset();
    m_inspected = path;
    m_smallGroup.reset();
    m_accountingInspected = false;
    m_storage.setLensFocused(path);
    setFocus(Qt::OtherFocusReason);
    scheduleRefresh();
    if (isPreviewable(*node))
        previewStoragePath(path, this);
}

void SpaceLensView::toggleSelection(const std::string& path)
{
    if (m_storage.lensSelected().count(path))
        m_storage.deselectLensPath(path);
    else
        m_storage.selectLensPath({ path });
}

// Acts on the hovered item if the scan knows it, otherwise on the focused one. A hovered group of
// smaller items has no node and so falls through to the focus. Missing items are refused before
// the toggle.
void SpaceLensView::toggleHighlightedSelection()
{
    const auto shown = m_storage.shownLens();
    std::optional<std::string> path = m_hovered && shown && shown->node(*m_hovered) ? m_hovered : m_storage.lensFocused();
    if (!path || m_storage.isLensPathMissing(*path))
        return;
    if (m_storage.lensSelected().count(*path))
        m_storage.deselectLensPath(*path);
    else if (m_storage.selectLensPath({ *path }) && !m_storage.lensTrayExpanded()) {
        // The tray opens only after an item was really added, so the user sees where it went.
        // Removing an item, or a refused selection, leaves the tray as it is.
        m_storage.setLensTrayExpanded(true);
        scheduleRefresh();
    }
}

// At the scanned root the step up leads to the page of locations, as there is no scanned folder
// above it.
void SpaceLensView::goUp()
{
    const auto shown = m_storage.shownLens();
    if (!shown)
        return;
    if (currentPath() != shown->root)
        enterFolder(lensParentPath(currentPath()));
    else
        showLocations(true);
}

// A preview needs the whole content at hand on this computer: a regular file, fully read by the
// scan, and not part of an account scan or an inspection-only entry.
bool SpaceLensView::isPreviewable(const SpaceLensNode& node) const
{
    const auto shown = m_storage.shownLens();
    if (shown && shown->cloud)
        return false;
    return node.stamp.isRegular() && node.has(SpaceLensNode::Complete) && !node.has(SpaceLensNode::InspectionOnly);
}

std::string SpaceLensView::sizeText(const SpaceLensNode* node) const
{
    if (!node)
        return "\u2014";
    if (!node->has(SpaceLensNode::InspectionOnly)) {
        const LensSizeBasis basis = m_storage.lensSizeBasis();
        // A size of zero on disk would look like an empty file. "Shared" tells that the blocks are
        // counted elsewhere. With logical sizes, or with some blocks of its own, the item shows
        // its number.
        if (node->has(SpaceLensNode::SharedBlocks) && basis == LensSizeBasis::allocated && node->allocatedBytes == 0)
            return "Shared";
        // The "≥" marks a folder that was not read to its end: what was measured is a lower bound.
        return (node->has(SpaceLensNode::Complete) ? "" : "\u2265 ") + bytesText(double(sizeOn(*node, basis)), true);
    }
    if (node->has(SpaceLensNode::OtherVolume))
        return "Separate volume";
    if (node->stamp.isSymlink())
        return "Link";
    if (auto special = specialFileKind(*node))
        return special;
    return "Not local";
}

bool SpaceLensView::mayDragOut(const std::string& path) const
{
    return !busy() && !selectionBlockedReason(path);
}

// Returns the text to show, or nothing if the item may be selected. Missing and excluded paths are
// tested before the scan, so they are reported even without one; a path with no node is then
// treated as not being a folder. The scan's own rules, which depend on the home folder, come last.
std::optional<std::string> SpaceLensView::selectionBlockedReason(const std::string& path) const
{
    const auto shown = m_storage.shownLens();
    const SpaceLensNode* node = shown ? shown->node(path) : nullptr;
    if (m_storage.isLensPathMissing(path))
        return "Deleted or moved since the scan. Rescan this folder.";
    if (m_storage.touchesIgnored(path, node && node->isDirectory()))
        return "This folder or its contents are excluded.";
    if (!shown)
        return "Scan this location first.";
    return shown->selectionBlockedReason(path, m_env.home);
}

void SpaceLensView::showLocations(bool value)
{
    m_storage.setLensShowingLocations(value);
}

void SpaceLensView::showExplanation()
{
    const auto shown = m_storage.shownLens();
    if (!shown)
        return;
    auto sheet = new LensExplanationSheet(*shown, m_spaceExplanationExpanded, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // finished arrives while the sheet still exists, so its state can be read and kept for the
    // next opening, although the sheet deletes itself when closed.
    connect(sheet, &QDialog::finished, this, [this, sheet] { m_spaceExplanationExpanded = sheet->expanded(); });
    // A new scan closes it.
    connect(this, &SpaceLensView::scanChanged, sheet, &QDialog::reject);
    sheet->open();
}

void SpaceLensView::setHovered(std::optional<std::string> path)
{
    // Pointer moves within one item repeat the same path; leaving here spares a refresh for each
    // of them.
    if (path == m_hovered)
        return;
    m_hovered = std::move(path);
    scheduleRefresh();
}

void SpaceLensView::setVolumesForTesting(std::vector<ResolvedVolume> volumes)
{
    m_volumes = std::move(volumes);
    m_locations->setVolumes(m_volumes);
}

// Returns at once, with the best answer so far: the given path while the thread is at work, the
// resolved one after it. The refresh that the answer schedules is what makes callers ask again.
std::string SpaceLensView::resolvedLensRoot()
{
    const std::string root = m_storage.lensRoot();
    // An empty m_resolvedRoot means that the question has been put but not answered. This test
    // also keeps repeated refreshes from starting a thread each time.
    if (root == m_rootToResolve)
        return m_resolvedRoot.empty() ? root : m_resolvedRoot;
    m_rootToResolve = root;
    m_resolvedRoot.clear();
    // realpath may wait on a dead network mount: the bar shows the given path until it answers.
    QPointer<SpaceLensView> self(this);
    // The thread may outlive the view, so it captures copies and weak handles instead of this. The
    // weak pointer expires when the view's m_alive is destroyed.
    std::weak_ptr<bool> alive = m_alive;
    std::thread([self, alive, root] {
        char buffer[PATH_MAX];
        // realpath returns null for a path that does not exist or cannot be reached; the path as
        // given then counts as the answer, so it is not asked again.
        const char* real = ::realpath(root.c_str(), buffer);
        const std::string resolved = real ? std::string(real) : root;
        // Sent through qApp, which does not depend on the view, and queued, so the members are
        // touched on the main thread alone.
        QMetaObject::invokeMethod(
            qApp,
            [self, alive, root, resolved] {
                // The stored request serves as a ticket: if the root went from "/a" to "/b"
                // meanwhile, a late answer for "/a" finds another root here and is dropped.
                if (alive.expired() || !self || self->m_rootToResolve != root)
                    return; // an answer for an earlier location
                self->m_resolvedRoot = resolved;
                self->scheduleRefresh();
            },
            Qt::QueuedConnection);
    }).detach();
    return root;
}

void SpaceLensView::resolveVolumes()
{
    if (!m_env.volumes)
        return;
    auto volumes = m_env.volumes();
    if (volumes == m_requestedVolumes)
        return;
    // A copy is kept before the list is moved into the thread. It is the ticket the answer is
    // checked against, and what the next sample is compared with.
    m_requestedVolumes = volumes;
    // realpath may wait on a dead network mount: resolve once per change, off the main thread.
    QPointer<SpaceLensView> self(this);
    std::weak_ptr<bool> alive = m_alive;
    std::thread([self, alive, volumes = std::move(volumes)] {
        auto resolved = tarnel::resolveVolumes(volumes);
        QMetaObject::invokeMethod(
            qApp,
            [self, alive, volumes, resolved = std::move(resolved)]() mutable {
                if (alive.expired() || !self || self->m_requestedVolumes != volumes)
                    return; // an answer for an older list
                self->m_volumes = std::move(resolved);
                self->m_locations->setVolumes(self->m_volumes);
                // A real key contains several "|" and cannot equal this one, so the next refresh
                // is bound to rebuild the map. Its titles and crumbs use the volume names, which
                // mapKey does not cover.
                self->m_mapKey = "-";
                self->scheduleRefresh();
            },
            Qt::QueuedConnection);
    }).detach();
}

// ---- Keys ----

bool SpaceLensView::handleMapKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Serves both the shortcuts and keyPressEvent. True means that the key belongs to the map,
    // even if nothing could be done with it at the moment: Alt+Up during a scan is consumed, not
    // passed on to a parent that might give it another meaning.
    const bool alt = modifiers & Qt::AltModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (alt && key == Qt::Key_Left) {
        m_storage.lensGoBack();
        return true;
    }
    if (alt && key == Qt::Key_Right) {
        m_storage.lensGoForward();
        return true;
    }
    if (alt && key == Qt::Key_Up) {
        if (!busy())
            goUp();
        return true;
    }
    // Backspace or Left alone go up, as in a file manager; at the root, back to the disks and folders.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier))
        && (key == Qt::Key_Backspace || key == Qt::Key_Left)) {
        goUp();
        return true;
    }
    if (ctrl && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        if (!busy())
            toggleHighlightedSelection();
        return true;
    }
    // Below the root, Ctrl+R rescans just the folder on screen; with Shift, at the root or without
    // a scan, it rescans the whole location. While the storage is not idle the key is consumed
    // without effect.
    if (ctrl && key == Qt::Key_R) {
        if (m_storage.isIdle()) {
            if (shift)
                m_storage.rescanLensRoot();
            else if (m_storage.shownLens() && currentPath() != m_storage.shownLens()->root)
                m_storage.rescanLensFolders({ currentPath() });
            else
                m_storage.rescanLensRoot();
        }
        return true;
    }
    // Escape closes an open group of smaller items. Without one it is left unhandled, so a parent
    // may still use it.
    if (key == Qt::Key_Escape && m_smallGroup) {
        m_smallGroup.reset();
        scheduleRefresh();
        return true;
    }
    return false;
}

bool SpaceLensView::handleScreenKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift is not among these, so Shift with an arrow moves the focus like the arrow alone.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Home and End step by the full row count, which is at least the distance to either end from
    // whichever row has the focus.
    const int rows = int(m_listing->model().rows().size());
    switch (key) {
    case Qt::Key_Up: moveFocus(-1); return true;
    case Qt::Key_Down: moveFocus(1); return true;
    case Qt::Key_PageUp: moveFocus(-10); return true;
    case Qt::Key_PageDown: moveFocus(10); return true;
    case Qt::Key_Home: moveFocus(-rows); return true;
    case Qt::Key_End: moveFocus(rows); return true;
    case Qt::Key_Space: {
        // Previews what the inspector shows, changing nothing; anything else goes on.
        const auto shown = m_storage.shownLens();
        const auto target = focusPath();
        const SpaceLensNode* node = shown && target ? shown->node(*target) : nullptr;
        if (!node || !isPreviewable(*node))
            return false;
        previewStoragePath(*target, this);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The unaccounted space has no path to open, so Return opens its explanation, already
        // expanded. In both cases, and with no focus at all, the key is consumed.
        if (m_accountingInspected) {
            m_spaceExplanationExpanded = true;
            showExplanation();
        } else if (const auto& focused = m_storage.lensFocused()) {
            openFocused(*focused);
        }
        return true;
    default:
        return false;
    }
}

// Complements the handler for a changed scan, which counts a scan as seen only if the view is
// visible at that moment. A scan that came while the view was hidden is noted here.
void SpaceLensView::showEvent(QShowEvent* event)
{
    m_storage.noteLensSeen();
    QWidget::showEvent(event);
}

void SpaceLensView::keyPressEvent(QKeyEvent* event)
{
    // The locations page leaves these keys to the default handling, as the map and the listing
    // they act on are not on screen.
    if (showsLocations())
        return QWidget::keyPressEvent(event);
    if (handleMapKey(event->key(), event->modifiers()) || handleScreenKey(event->key(), event->modifiers()))
        return event->accept();
    QWidget::keyPressEvent(event);
}

// ---- Drops ----

// The folder a drag from the file manager offers to scan: while idle, a local
// URL, no storage item of ours, and (checked at once) a folder.
std::optional<std::string> SpaceLensView::droppedFolder(const QMimeData* data) const
{
    if (!m_storage.isIdle() || data->hasFormat(StorageItemMimeType) || !data->hasUrls())
        return std::nullopt;
    // Just the first URL is looked at. An empty list gives an empty URL here, which is not a local
    // file and is refused by the next test.
    const QUrl url = data->urls().value(0);
    if (!url.isLocalFile())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    struct stat info {};
    // stat follows links, so a link to a folder is accepted like the folder itself, while a broken
    // link fails the call and is refused.
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return path.toStdString();
}

void SpaceLensView::dragEnterEvent(QDragEnterEvent* event)
{
    // A file that is not a folder is refused on entry instead of doing nothing on drop.
    if (!droppedFolder(event->mimeData()))
        return event->ignore();
    // Set to a copy explicitly, since a file manager may propose a move, and a source that is told
    // its move succeeded may remove the original.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_finderDropTargeted = true;
    // The overlay is not part of a layout, so it is fitted to the present size and raised above
    // its siblings each time a drag enters.
    m_dropOverlay->setGeometry(rect());
    m_dropOverlay->raise();
    m_dropOverlay->show();
}

void SpaceLensView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_finderDropTargeted = false;
    m_dropOverlay->hide();
}

void SpaceLensView::dropEvent(QDropEvent* event)
{
    m_finderDropTargeted = false;
    m_dropOverlay->hide();
    // Asked again because things may have changed since the drag entered: a scan may have started,
    // or the folder may be gone.
    const auto path = droppedFolder(event->mimeData());
    if (!path)
        return event->ignore();
    // A known volume may be dropped under its mount path or its resolved one, so both are
    // compared. The result goes where openLocation passes its hidden-items choice: a dropped
    // volume is opened with true, an ordinary folder with false.
    bool volume = false;
    for (const auto& v : m_volumes)
        volume = volume || v.resolvedPath == *path || v.volume.path == *path;
    m_storage.openLens(*path, volume);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}


} // namespace tarnel
