#pragma once

#include "base/Signal.h"
#include "storage/LensSunburst.h"
#include "ui/lens/LensLocations.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QPixmap;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class KitLabel;
class LensAccessGaps;
class LensAllocationCaption;
class LensFitRow;
class LensMapLegend;
class LensSpacePanel;
class LensInspector;
class LensListingPanel;
class LensLocationList;
class LensTray;
class PageStack;
class ReduceMotion;
class SnapshotScroll;
class StorageModel;
class StorageScanStatus;
struct SpaceLensNode;
class SunburstView;

// The picture a dragged item carries: a folder or a document symbol, 28 points square.
inline constexpr int LensDragImageSize = 28;
QPixmap lensDragImage(bool folder, const QColor& color, qreal devicePixelRatio);

// The banner over the map for items deleted and folders changed since the scan; empty for none.
QString lensChangedText(std::size_t missing, std::size_t changedFolders);

// The storage explorer's space lens: the location list, or a scan as a ring map with
// the folder listing and the inspector beside it, above the tray of files chosen for
// removal. Hosts embed it as one widget; it reads and drives the storage model.
class SpaceLensView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        StorageModel* storage = nullptr;
        // The newest sample's volumes; read when the list is drawn, never observed.
        std::function<std::vector<VolumeInfo>()> volumes;
        // Tells when a new sample may carry other volumes.
        Signal<>* samples = nullptr;
        std::string home;
        std::string downloads;
        // The desktop's wish for less motion; null reads the session's portal.
        ReduceMotion* reduceMotion = nullptr;
        std::function<void(const std::string&)> reveal;
        std::function<void(const std::string&)> openURL;
    };
    explicit SpaceLensView(Environment environment, QWidget* parent = nullptr);
    ~SpaceLensView() override;

    // ---- Derived values ----
    std::string currentPath() const;
    std::string listingPath() const;
    std::optional<std::string> mapHighlight() const;
    std::optional<std::string> focusPath() const;
    bool busy() const;
    bool showsLocations() const;
    bool reduceMotion() const;
    // ---- Item facts, the same wherever an item shows ----
    bool isPreviewable(const SpaceLensNode& node) const;
    std::string sizeText(const SpaceLensNode* node) const;
    // Why the item may not be selected for removal; none when it may.
    std::optional<std::string> selectionBlockedReason(const std::string& path) const;
    // Whether the item may be dragged out of the map or the listing now: one rule for both.
    bool mayDragOut(const std::string& path) const;

    // ---- Operations ----
    void openLocation(const std::string& path, bool hidden);
    void moveFocus(int step);
    void openFocused(const std::string& path);
    void enterFolder(const std::string& path);
    void inspectItem(const std::string& path);
    // Inspects and focuses the item, and previews it when it is a file that can be.
    void previewItem(const std::string& path);
    void toggleSelection(const std::string& path);
    // "Select for Removal" on the highlighted item; opens the tray for a new one.
    void toggleHighlightedSelection();
    void goUp();
    void showLocations(bool value);
    // The "Not accounted for" explanation, its details open.
    void showExplanation();
    // A map key: the screen's bindings in the order the map leaves them.
    bool handleMapKey(int key, Qt::KeyboardModifiers modifiers);
    bool handleScreenKey(int key, Qt::KeyboardModifiers modifiers);

    // For tests and the gallery.
    SunburstView* map() const { return m_map; }
    LensListingPanel* listing() const { return m_listing; }
    LensInspector* inspector() const { return m_inspector; }
    QWidget* crumbRow() const { return m_crumbs; }
    LensLocationList* locationList() const { return m_locations; }
    LensMapLegend* legend() const { return m_legend; }
    LensAllocationCaption* allocationCaption() const { return m_allocationCaption; }
    LensSpacePanel* spacePanel() const { return m_spacePanel; }
    LensAccessGaps* accessGaps() const { return m_accessGaps; }
    LensFitRow* locationRow() const { return m_locationRow; }
    const std::vector<LensSunburstSegment>& mapSegments() const { return m_mapSegments; }
    int limit() const;
    bool wideLayout() const { return m_wide; }
    const std::optional<std::string>& hovered() const { return m_hovered; }
    void setHovered(std::optional<std::string> path);
    const std::vector<ResolvedVolume>& volumes() const { return m_volumes; }
    void setVolumesForTesting(std::vector<ResolvedVolume> volumes);
    static double wideWidth(double textScale) { return 470 * textScale + 18 + 320 * textScale; }
    // Wide enough for the notes, access gaps and space accounting in a third column.
    static constexpr int PanelsWidth = 400;
    // The crumbs shown before the middle of a deep folder's chain goes behind "…", and
    // the width a crumb's name takes at most.
    static constexpr size_t CrumbsShown = 6;
    static constexpr double CrumbTextWidth = 180;
    static double besideWidth(double textScale) { return wideWidth(textScale) + 18 + PanelsWidth * textScale; }
    bool panelsBeside() const { return m_panelsBeside; }
    QWidget* panels() const { return m_panels; }

signals:
    // The shown scan's date changed: another scan, or a new scan of the same place.
    void scanChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildColumn(QVBoxLayout* column);
    QWidget* buildLocationBar();
    QWidget* buildCloudBar();
    QWidget* buildMapCard();
    void scheduleRefresh();
    void refresh();
    void rebuildMap();
    void rebuildListing();
    QWidget* betweenCrumb(const std::vector<std::string>& folders);
    int inspectorReserve() const;
    void refreshInspector();
    void refreshInspectorContent();
    void refreshLocationBar();
    void refreshStatus();
    void arrangeMapArea();
    void arrangeTitle();
    void fitMapToRoom();
    // Lays the screen out now, in as many passes as its nested layouts take, with the map
    // fitted to the room left: the next frame shows it settled.
    void settleLayout();
    void refreshPanelsSummary();
    void resolveVolumes();
    // The location's real path (links followed), resolved off the main thread: "pinned"
    // is asked of it, so a folder reached through a link reads as the pin it is.
    std::string resolvedLensRoot();
    void forgetItemState();
    void showMapMenu(const std::string& path, QPoint at);
    void showListingMenu(const std::string& path, QPoint at);
    void startDrag(const std::string& path);
    std::string mapKey() const;
    std::string listingKey() const;
    std::optional<QColor> itemColor(const std::string& path) const;
    QColor segmentColor(const LensSunburstSegment& segment) const;
    std::optional<std::string> droppedFolder(const QMimeData* data) const;

    Environment m_env;
    StorageModel& m_storage;
    std::vector<Connection> m_connections;
    bool m_refreshPending = false;
    bool m_shownScanning = false; // whether the last refresh showed a scan running

    // View state.
    std::optional<std::string> m_hovered;
    std::optional<std::string> m_inspected;
    std::optional<LensSunburstSegment> m_smallGroup;
    std::vector<LensSunburstSegment> m_mapSegments;
    LensSegmentIndex m_mapIndex;
    std::vector<std::string> m_mapBranches; // the first ring's branches, in order: their hues
    bool m_accountingInspected = false;
    bool m_spaceExplanationExpanded = true;
    bool m_finderDropTargeted = false;
    std::set<std::string> m_restricted;
    std::string m_mapKey = "-";
    std::string m_listingKey = "-";
    std::string m_restrictedKey = "-";
    std::string m_lastPath;
    std::string m_inspectorHeldFor; // the folder whose rows the inspector's height is held for
    double m_lastDate = -1;
    bool m_wide = true;
    bool m_panelsBeside = false;
    bool m_notesBeside = false;
    uint64_t m_rowStateRevision = 0;

    std::string m_rootToResolve;
    std::string m_resolvedRoot;
    std::vector<ResolvedVolume> m_volumes;
    std::vector<VolumeInfo> m_requestedVolumes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // Widgets.
    KitLabel* m_dateLabel = nullptr;
    KitLabel* m_subtitle = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
    QVBoxLayout* m_titles = nullptr;
    QWidget* m_locationBarCard = nullptr;
    QWidget* m_cloudBarCard = nullptr;
    KitLabel* m_cloudBarLabel = nullptr;
    QPushButton* m_backToLocations = nullptr;
    QToolButton* m_locationMenuButton = nullptr;
    LensFitRow* m_locationRow = nullptr;
    QCheckBox* m_hiddenBox = nullptr;
    QPushButton* m_pinButton = nullptr;
    QPushButton* m_adminButton = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QPushButton* m_scanButton = nullptr;
    KitLabel* m_issues = nullptr;
    PageStack* m_main = nullptr;
    LensLocationList* m_locations = nullptr;
    QWidget* m_mapArea = nullptr;
    QWidget* m_panels = nullptr;
    KitLabel* m_panelsSummary = nullptr;
    QWidget* m_mapNotes = nullptr;
    QVBoxLayout* m_mapCardLayout = nullptr;
    KitLabel* m_settingsNotice = nullptr;
    KitLabel* m_adminNotice = nullptr;
    KitLabel* m_resumedNotice = nullptr;
    QWidget* m_accessCard = nullptr;
    LensAccessGaps* m_accessGaps = nullptr;
    QWidget* m_spaceCard = nullptr;
    LensSpacePanel* m_spacePanel = nullptr;
    LensMapLegend* m_legend = nullptr;
    LensAllocationCaption* m_allocationCaption = nullptr;
    QBoxLayout* m_arrangement = nullptr;
    QWidget* m_mapCard = nullptr;
    QWidget* m_sideColumn = nullptr;
    QPushButton* m_goBack = nullptr;
    QPushButton* m_goForward = nullptr;
    QPushButton* m_goUp = nullptr;
    QWidget* m_crumbs = nullptr;
    QPushButton* m_rescanButton = nullptr;
    KitLabel* m_changedBanner = nullptr;
    SunburstView* m_map = nullptr;
    LensInspector* m_inspector = nullptr;
    LensListingPanel* m_listing = nullptr;
    LensTray* m_tray = nullptr;
    QWidget* m_dropOverlay = nullptr;
    SnapshotScroll* m_scroll = nullptr;
    StorageScanStatus* m_status = nullptr;
};

} // namespace tarnel
