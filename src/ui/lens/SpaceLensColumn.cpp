// The space lens screen's column: header, location bar, scan status, the location
// list or the map area, and the input that reaches the map and the listing.
#include "ui/lens/SpaceLensView.h"

#include "model/Format.h"
#include "storage/SpaceLensNode.h"
#include "storage/StorageModel.h"
#include "storage/StorageModelTypes.h"
#include "ui/kit/Card.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/PageStack.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/lens/LensAccessGaps.h"
#include "ui/lens/LensFitRow.h"
#include "ui/lens/LensInspector.h"
#include "ui/lens/LensListing.h"
#include "ui/lens/LensLocationList.h"
#include "ui/lens/LensMapLegend.h"
#include "ui/lens/LensSpacePanel.h"
#include "ui/lens/SunburstView.h"
#include "ui/storage/StorageFileIcons.h"
#include "ui/storage/StorageItemDrag.h"
#include "ui/storage/StorageScanStatus.h"
#include "ui/storage/StorageSeams.h"
#include "ui/storage/StorageToolsMenu.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <limits>
#include <utility>
#include <QToolButton>
#include <QUrl>

namespace tarnel {

namespace {

// Counts the layouts the program does while it is installed on the application.
class LayoutRequestCount : public QObject {
public:
    int requests = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++requests;
        return QObject::eventFilter(watched, event);
    }
};

// Whether the widget is an item of the layout or of one nested in it.
bool laysOut(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || laysOut(item->layout(), widget))
            return true;
    }
    return false;
}

bool lensIsPlainFolderNode(const SpaceLensNode& node)
{
    return node.isDirectory() && !node.has(SpaceLensNode::Package) && !node.has(SpaceLensNode::InspectionOnly);
}

KitLabel* lensColumnNotice(const QString& text, std::optional<DynamicColor> color)
{
    auto label = new KitLabel(text, 11, QFont::Normal, color);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* lensSmallButton(const QString& text, const QString& tip = {})
{
    auto b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

} // namespace

void SpaceLensView::buildColumn(QVBoxLayout* column)
{
    // Header.
    auto header = new QWidget;
    auto headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto titles = new QVBoxLayout;
    titles->setSpacing(3);
    // The scan's date beside the title rather than under it: a line less above the map.
    auto titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(new KitLabel(QStringLiteral("Storage Explorer"), 22, QFont::DemiBold), 0, Qt::AlignBaseline);
    m_dateLabel = new KitLabel(QString(), 11, QFont::Normal, Palette::tertiaryText());
    titleRow->addWidget(m_dateLabel, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    // Under the title, or beside it where the row has room: a line less above the map.
    m_titleRow = titleRow;
    m_titles = titles;
    m_subtitle = new KitLabel(QStringLiteral("Start with a disk, then follow its folders to see what takes up space."),
        12, QFont::Normal, Palette::secondaryText());
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    m_scanButton = lensSmallButton(QStringLiteral("Scan"), QStringLiteral("Scan the chosen location again"));
    connect(m_scanButton, &QPushButton::clicked, this, [this] { m_storage.startLensScan(); });
    headerRow->addWidget(new StorageToolsMenu(m_storage), 0, Qt::AlignTop);
    headerRow->addWidget(m_scanButton, 0, Qt::AlignTop);
    column->addWidget(header);

    m_locationBarCard = new Card(10, std::nullopt, buildLocationBar());
    column->addWidget(m_locationBarCard);
    m_cloudBarCard = new Card(14, std::nullopt, buildCloudBar());
    column->addWidget(m_cloudBarCard);

    // Scan status: the running scan, the wait after a cancel, and the model's message (a removal
    // refused or done) until dismissed, as on the other storage screens.
    m_status = new StorageScanStatus(&m_storage);
    column->addWidget(m_status);

    m_main = new PageStack;
    LensLocationList::Places places { m_env.home, m_env.downloads };
    m_locations = new LensLocationList(m_storage, places);
    m_locations->openLocation = [this](const std::string& path, bool hidden) { openLocation(path, hidden); };
    m_main->addWidget(m_locations);

    // The map area.
    m_mapArea = new QWidget;
    auto area = new QVBoxLayout(m_mapArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(14);
    // What the scan met and what to do about it: notes, access gaps and the space accounting.
    // They stand beside the map and the listing where the screen is wide enough for three
    // columns, else under them: the map is what the user came for and is never pushed down.
    m_panels = new QWidget;
    auto panels = new QVBoxLayout(m_panels);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(14);
    m_issues = lensColumnNotice(QString(), Palette::fair());
    m_settingsNotice = lensColumnNotice(QString(), Palette::fair());
    m_adminNotice = lensColumnNotice(
        QStringLiteral("Scanned as administrator: restricted folders were measured as root."), Palette::secondaryText());
    m_resumedNotice = lensColumnNotice(QStringLiteral("Resumed the remembered file scan. Disk capacity was checked "
                                                      "again; Scan updates the files and access coverage."),
        Palette::secondaryText());
    panels->addWidget(m_issues);
    panels->addWidget(m_settingsNotice);
    panels->addWidget(m_adminNotice);
    panels->addWidget(m_resumedNotice);
    // Access gaps: what file permissions kept the scan out of, and the way in.
    m_accessGaps = new LensAccessGaps(m_storage);
    m_accessCard = new Card(14, std::nullopt, m_accessGaps);
    panels->addWidget(m_accessCard);
    // Space accounting: measured against what the disk reports.
    m_spacePanel = new LensSpacePanel(m_storage);
    m_spaceCard = new Card(14, std::nullopt, m_spacePanel);
    panels->addWidget(m_spaceCard);
    panels->addStretch(1);
    auto arrangementHolder = new QWidget;
    m_arrangement = new QBoxLayout(QBoxLayout::LeftToRight, arrangementHolder);
    m_arrangement->setContentsMargins(0, 0, 0, 0);
    m_arrangement->setSpacing(18);
    m_mapCard = new Card(14, std::nullopt, buildMapCard());
    m_sideColumn = new QWidget;
    auto side = new QVBoxLayout(m_sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(12);
    m_inspector = new LensInspector;
    side->addWidget(new Card(14, std::nullopt, m_inspector));
    m_listing = new LensListingPanel;
    side->addWidget(new Card(0, std::nullopt, m_listing));
    side->addStretch(1);
    m_arrangement->addWidget(m_mapCard, 1);
    m_arrangement->addWidget(m_sideColumn, 0);
    // Each column as tall as its own content: the map's card ends under its notes.
    m_arrangement->setAlignment(m_mapCard, Qt::AlignTop);
    m_arrangement->setAlignment(m_sideColumn, Qt::AlignTop);
    area->addWidget(arrangementHolder);
    area->addWidget(m_panels);
    area->addWidget(lensColumnNotice(QStringLiteral("Size on disk shows allocated estimates counted within this scan; "
                                                    "File size shows file lengths. Links and cloud-only content are "
                                                    "excluded; \u2265 marks partial totals."),
        Palette::secondaryText()));
    area->addStretch(1);
    m_main->addWidget(m_mapArea);
    column->addWidget(m_main);
    column->addStretch(1);

    // The listing and the inspector.
    m_listing->hovered = [this](std::optional<std::string> path) { setHovered(std::move(path)); };
    m_listing->clicked = [this](const std::string& path) {
        m_storage.setLensFocused(path);
        openFocused(path);
    };
    m_listing->contextMenu = [this](const std::string& path, QPoint at) { showListingMenu(path, at); };
    m_listing->checked = [this](const std::string& path, bool on) {
        if (on)
            m_storage.selectLensPath({ path });
        else
            m_storage.deselectLensPath(path);
    };
    m_listing->dragOut = [this](const std::string& path) { startDrag(path); };
    m_listing->showMore = [this] { m_listing->model().setLimit(m_listing->model().limit() + 100); };
    m_listing->showAll = [this] {
        m_smallGroup.reset();
        scheduleRefresh();
    };
    m_inspector->open = [this](const std::string& path) { enterFolder(path); };
    m_inspector->reveal = [this](const std::string& path) {
        if (m_env.reveal)
            m_env.reveal(path);
    };
    m_inspector->toggleSelection = [this](const std::string& path) { toggleSelection(path); };
    m_inspector->preview = [this](const std::string& path) {
        const auto shown = m_storage.shownLens();
        if (const SpaceLensNode* node = shown ? shown->node(path) : nullptr; node && isPreviewable(*node))
            previewStoragePath(path, this);
    };
    // A file type's icon arrives after the inspector showed the item with a plain one.
    connect(&StorageFileIcons::shared(), &StorageFileIcons::iconsChanged, this, [this] { scheduleRefresh(); });
    m_inspector->openWeb = [this](const std::string& link) {
        if (m_env.openURL && link.rfind("https://", 0) == 0)
            m_env.openURL(link);
    };
    m_inspector->explain = [this] {
        m_spaceExplanationExpanded = true;
        showExplanation();
    };
}

QWidget* SpaceLensView::buildLocationBar()
{
    auto bar = new QWidget;
    auto layout = new QVBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_backToLocations = new QPushButton(QStringLiteral("\u2039 Disks && folders"));
    m_backToLocations->setFlat(true);
    m_backToLocations->setCursor(Qt::PointingHandCursor);
    connect(m_backToLocations, &QPushButton::clicked, this, [this] { showLocations(true); });
    // The way back, the menu and the actions side by side while they fit, else one under
    // another: the actions never wrap or shrink. One row leaves the map its room.
    m_locationRow = new LensFitRow(12, 12);
    m_locationRow->addWidget(m_backToLocations);
    m_locationMenuButton = new QToolButton;
    m_locationMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_locationMenuButton->setAutoRaise(true);
    m_locationMenuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_locationMenuButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto menu = new QMenu(m_locationMenuButton);
    m_locationMenuButton->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        menu->addSection(QStringLiteral("Folders"));
        auto setRoot = [this](const std::string& path) { m_storage.setLensRoot(path); };
        menu->addAction(QStringLiteral("Downloads"), this, [setRoot, d = m_env.downloads] { setRoot(d); });
        menu->addAction(QStringLiteral("Home Folder"), this, [setRoot, h = m_env.home] { setRoot(h); });
        const std::string applications = m_env.home + "/Applications";
        if (QDir(QString::fromStdString(applications)).exists())
            menu->addAction(QStringLiteral("Applications"), this, [setRoot, applications] { setRoot(applications); });
        if (!m_storage.lensPinnedPaths().empty()) {
            menu->addSection(QStringLiteral("Pinned folders"));
            for (const auto& pin : m_storage.lensPinnedPaths())
                menu->addAction(menuItemText(pin), this, [setRoot, pin] { setRoot(pin); });
        }
        if (!m_volumes.empty()) {
            menu->addSection(QStringLiteral("Connected drives"));
            for (const auto& v : m_volumes) {
                const std::string text = (v.volume.name.empty() ? v.volume.path : v.volume.name) + " \u00b7 "
                    + bytesText(double(v.volume.available), true) + " available";
                menu->addAction(menuItemText(text), this,
                    [this, p = v.resolvedPath] { m_storage.openLens(p, true); });
            }
        }
    });
    m_locationRow->addWidget(m_locationMenuButton, 1);
    m_chooseButton = lensSmallButton(QStringLiteral("Choose Folder\u2026"));
    connect(m_chooseButton, &QPushButton::clicked, this, [this] { m_storage.chooseLensFolder(); });
    m_adminButton = lensSmallButton(QStringLiteral("Scan as Administrator\u2026"),
        QStringLiteral("Scan this location as root to measure folders your permissions don't let Tarnel read. An "
                       "administrator password is required."));
    connect(m_adminButton, &QPushButton::clicked, this, [this] { m_storage.scanLensAsAdministrator(); });
    // A plain button in the accent colour, sized for its longer title and its symbol.
    m_pinButton = lensSmallButton(QStringLiteral("Pin Folder"));
    m_pinButton->setFlat(true);
    m_pinButton->setFont(kitFont(textScaled(11)));
    m_pinButton->setIcon(QIcon(Symbols::pixmap("pin", Palette::fair().resolve(m_pinButton), textScaled(11), 1)));
    {
        QPalette tinted = m_pinButton->palette();
        tinted.setColor(QPalette::ButtonText, Palette::fair().resolve(m_pinButton));
        m_pinButton->setPalette(tinted);
    }
    connect(m_pinButton, &QPushButton::clicked, this, [this] { m_storage.togglePinnedFolder(m_storage.lensRoot()); });
    m_hiddenBox = new QCheckBox(QStringLiteral("Include hidden items"));
    connect(m_hiddenBox, &QCheckBox::toggled, this, [this](bool on) { m_storage.setLensShowHidden(on); });
    auto actions = new QWidget;
    auto actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(14);
    actionRow->addWidget(m_chooseButton);
    actionRow->addWidget(m_adminButton);
    actionRow->addWidget(m_pinButton);
    actionRow->addWidget(m_hiddenBox);
    actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actions->setMinimumWidth(actions->sizeHint().width());
    m_locationRow->addWidget(actions);
    layout->addWidget(m_locationRow);
    return bar;
}

QWidget* SpaceLensView::buildCloudBar()
{
    // Above a cloud scan: the way back to the disks and folders, and which account it is.
    auto bar = new QWidget;
    auto layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto back = new QPushButton(QStringLiteral("\u2039 Disks & folders"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFont(kitFont(textScaled(11)));
    QPalette tinted = back->palette();
    tinted.setColor(QPalette::ButtonText, Palette::fair().resolve(back));
    back->setPalette(tinted);
    connect(back, &QPushButton::clicked, this, [this] { showLocations(true); });
    layout->addWidget(back);
    layout->addStretch(1);
    m_cloudBarLabel = new KitLabel(QString(), 12, QFont::DemiBold);
    m_cloudBarLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_cloudBarLabel);
    layout->addStretch(1);
    // As wide as the button, so the label sits in the middle of the bar.
    layout->addSpacing(back->sizeHint().width());
    return bar;
}

void SpaceLensView::refreshLocationBar()
{
    const auto shown = m_storage.shownLens();
    const bool cloud = shown && shown->cloud && !m_storage.lensShowingLocations();
    m_locationBarCard->setVisible(!m_storage.lensShowingLocations() && !cloud);
    m_cloudBarCard->setVisible(cloud);
    if (cloud)
        m_cloudBarLabel->setText(QStringLiteral("\u2601 ")
            + QString::fromStdString(cloudServiceName(shown->cloud->service) + " \u00b7 " + shown->cloud->accountName));
    const bool disabled = busy();
    const QString root = QString::fromStdString(m_storage.lensRoot());
    m_locationMenuButton->setText(root);
    const QColor symbolColor = m_locationMenuButton->palette().color(QPalette::ButtonText);
    const int symbolSize = textScaled(13);
    m_locationMenuButton->setIconSize(QSize(symbolSize, symbolSize));
    m_locationMenuButton->setIcon(QIcon(Symbols::pixmap("folder", symbolColor, symbolSize, devicePixelRatioF())));
    m_locationMenuButton->setAccessibleName(QStringLiteral("Choose Explorer location, ") + root);
    m_locationMenuButton->setEnabled(!disabled);
    for (QWidget* w : { static_cast<QWidget*>(m_chooseButton), static_cast<QWidget*>(m_adminButton),
             static_cast<QWidget*>(m_pinButton), static_cast<QWidget*>(m_hiddenBox) })
        w->setEnabled(!disabled && !(shown && shown->cloud));
    const auto& pins = m_storage.lensPinnedPaths();
    const std::string real = resolvedLensRoot();
    const bool pinned = std::find(pins.begin(), pins.end(), real) != pins.end();
    m_pinButton->setText(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin Folder"));
    m_pinButton->setIcon(QIcon(Symbols::pixmap(pinned ? "pin.fill" : "pin", Palette::fair().resolve(m_pinButton),
        textScaled(11), m_pinButton->devicePixelRatioF())));
    m_pinButton->setToolTip(pinned ? QStringLiteral("Remove this folder from pinned locations")
                                   : QStringLiteral("Keep this folder in the location picker"));
    QSignalBlocker block(m_hiddenBox);
    m_hiddenBox->setChecked(m_storage.lensShowHidden());
}

QWidget* SpaceLensView::buildMapCard()
{
    auto card = new QWidget;
    auto layout = new QVBoxLayout(card);
    m_mapCardLayout = layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto nav = new QHBoxLayout;
    nav->setSpacing(6);
    m_goBack = lensSmallButton(QStringLiteral("\u2039"), QStringLiteral("Back (Alt+Left)"));
    m_goForward = lensSmallButton(QStringLiteral("\u203a"), QStringLiteral("Forward (Alt+Right)"));
    m_goUp = lensSmallButton(QStringLiteral("\u2191"), QStringLiteral("Enclosing folder (Alt+Up)"));
    for (QPushButton* b : { m_goBack, m_goForward, m_goUp })
        b->setFixedWidth(30);
    connect(m_goBack, &QPushButton::clicked, this, [this] { m_storage.lensGoBack(); });
    connect(m_goForward, &QPushButton::clicked, this, [this] { m_storage.lensGoForward(); });
    connect(m_goUp, &QPushButton::clicked, this, [this] { handleMapKey(Qt::Key_Up, Qt::AltModifier); });
    nav->addWidget(m_goBack);
    nav->addWidget(m_goForward);
    nav->addWidget(m_goUp);
    m_crumbs = new QWidget;
    auto crumbs = new QHBoxLayout(m_crumbs);
    crumbs->setContentsMargins(4, 0, 0, 0);
    crumbs->setSpacing(2);
    nav->addWidget(m_crumbs, 1);
    nav->addSpacing(6);
    m_rescanButton = lensSmallButton(QStringLiteral("\u21bb Rescan Folder"),
        QStringLiteral("Rescan this folder only (Ctrl+R). Shift+Ctrl+R rescans everything."));
    connect(m_rescanButton, &QPushButton::clicked, this, [this] { handleMapKey(Qt::Key_R, Qt::ControlModifier); });
    nav->addWidget(m_rescanButton);
    layout->addLayout(nav);
    // Items gone or folders changed since the scan: the sizes are the scan's until a rescan.
    // The notes on the map: items gone or folders changed since the scan (the sizes are the
    // scan's until a rescan) and, while the panels are under the map, the access gaps they
    // hold, so nothing the scan missed goes unseen. Beside the map on a wide screen, over it
    // on a narrow one.
    m_mapNotes = new QWidget;
    auto notes = new QVBoxLayout(m_mapNotes);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(8);
    m_changedBanner = new KitLabel(QString(), 11, QFont::Normal, Palette::fair());
    m_changedBanner->setTextFormat(Qt::PlainText);
    m_changedBanner->setWordWrap(true);
    m_changedBanner->hide();
    notes->addWidget(m_changedBanner);
    m_panelsSummary = lensColumnNotice(QString(), Palette::fair());
    m_panelsSummary->hide();
    notes->addWidget(m_panelsSummary);
    layout->addWidget(m_mapNotes);

    m_map = new SunburstView;
    m_map->setTextScale(TextScale::shared().value());
    layout->addWidget(m_map, 1);
    m_allocationCaption = new LensAllocationCaption;
    m_allocationCaption->showFileSizes = [this] {
        if (m_storage.lensSizeBasis() != LensSizeBasis::logical)
            m_storage.setLensSizeBasis(LensSizeBasis::logical);
    };
    layout->addWidget(m_allocationCaption);
    m_legend = new LensMapLegend;
    m_legend->explainUnaccounted = [this] {
        m_spaceExplanationExpanded = true;
        showExplanation();
    };
    layout->addWidget(m_legend);
    layout->addWidget(lensColumnNotice(QStringLiteral("\u25ce Hover to inspect \u00b7 Click or pinch open to zoom in "
                                                      "\u00b7 Pinch closed or click the center to go up \u00b7 Alt+Left "
                                                      "Alt+Right back/forward \u00b7 Ctrl+R rescan folder"),
        Palette::secondaryText()));
    auto removalNote = new KitLabel(QStringLiteral("Right-click for Preview, Open, or Select for Removal. Nothing is "
                                                   "removed until you review it in Selected files."),
        10, QFont::Normal, Palette::tertiaryText());
    removalNote->setWordWrap(true);
    layout->addWidget(removalNote);

    m_map->hover = [this](const LensSunburstSegment* segment) {
        if (!segment) {
            setHovered(std::nullopt);
            return;
        }
        setHovered(segment->path ? segment->path : std::optional<std::string>(segment->id));
    };
    m_map->activate = [this](const LensSunburstSegment& segment) {
        switch (segment.kind) {
        case LensSunburstSegment::Kind::unaccounted:
            m_accountingInspected = true;
            m_inspected.reset();
            scheduleRefresh();
            return;
        case LensSunburstSegment::Kind::smallerItems:
            m_smallGroup = segment;
            m_accountingInspected = false;
            scheduleRefresh();
            return;
        case LensSunburstSegment::Kind::item:
            if (segment.path)
                openFocused(*segment.path);
            return;
        }
    };
    m_map->goUp = [this] { goUp(); };
    m_map->contextMenu = [this](const LensSunburstSegment& segment, QPoint at) {
        if (segment.path)
            showMapMenu(*segment.path, at);
    };
    m_map->isPreviewable = [this](const std::string& path) {
        const auto shown = m_storage.shownLens();
        const SpaceLensNode* node = shown ? shown->node(path) : nullptr;
        return node && isPreviewable(*node);
    };
    m_map->dragOut = [this](const std::string& path) { startDrag(path); };
    m_map->chartDrawn = [this] { m_storage.noteLensChartDrawn(); };
    m_map->mayDrag = [this](const std::string& path) { return mayDragOut(path); };
    m_map->key = [this](QKeyEvent* event) {
        return handleMapKey(event->key(), event->modifiers()) || handleScreenKey(event->key(), event->modifiers());
    };
    return card;
}

// The map's menu: preview a file or open a folder, and select either for removal. A link
// or any other kind of file gets none.
void SpaceLensView::showMapMenu(const std::string& path, QPoint at)
{
    const auto shown = m_storage.shownLens();
    const SpaceLensNode* node = shown ? shown->node(path) : nullptr;
    if (!node || !(node->stamp.isRegular() || node->isDirectory()))
        return;
    setHovered(path);
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    if (node->isDirectory())
        menu.addAction(QIcon::fromTheme(QStringLiteral("folder")), QStringLiteral("Open"), this,
                [this, path] { openFocused(path); })
            ->setEnabled(lensIsPlainFolderNode(*node));
    else
        menu.addAction(QIcon::fromTheme(QStringLiteral("document-preview")), QStringLiteral("Preview"), this,
                [this, path] { previewItem(path); })
            ->setEnabled(isPreviewable(*node));
    // The rules are asked again when the action runs: the scan may have changed meanwhile.
    auto select = menu.addAction(QIcon::fromTheme(QStringLiteral("user-trash")), QStringLiteral("Select for Removal"),
        this, [this, path] {
            if (!selectionBlockedReason(path) && !m_storage.selectedAncestor(path) && !busy())
                m_storage.selectLensPath({ path });
        });
    select->setToolTip(QStringLiteral("Add to Selected files for review"));
    select->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    select->setEnabled(!selectionBlockedReason(path) && !m_storage.selectedAncestor(path) && !busy());
    menu.exec(at);
}

// A listing row's menu.
void SpaceLensView::showListingMenu(const std::string& path, QPoint at)
{
    const auto shown = m_storage.shownLens();
    const SpaceLensNode* node = shown ? shown->node(path) : nullptr;
    if (!node)
        return;
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    if (isPreviewable(*node))
        menu.addAction(QStringLiteral("Preview"), this, [this, path] { previewItem(path); });
    if (lensIsPlainFolderNode(*node))
        menu.addAction(QStringLiteral("Open"), this, [this, path] { openFocused(path); });
    if (node->stamp.isRegular() || node->isDirectory()) {
        const auto reason = selectionBlockedReason(path);
        const bool covered = m_storage.selectedAncestor(path).has_value();
        auto select = menu.addAction(QStringLiteral("Select for Removal"), this, [this, path] {
            if (!selectionBlockedReason(path) && !m_storage.selectedAncestor(path) && !busy())
                m_storage.selectLensPath({ path });
        });
        select->setEnabled(!reason && !covered && !busy());
        select->setToolTip(QString::fromStdString(reason ? *reason : "Add to Selected files for review"));
    }
    if (m_storage.lensSelected().count(path))
        menu.addAction(QStringLiteral("Remove from Selection"), this, [this, path] { m_storage.deselectLensPath(path); })
            ->setEnabled(!busy());
    menu.addSeparator();
    if (shown->cloud) {
        if (const auto link = shown->cloudExtras.remoteLink(shown->tree.find(path))) {
            const QString url = QString::fromUtf8(link->data(), qsizetype(link->size()));
            if (QUrl(url).scheme() == QLatin1String("https"))
                menu.addAction(QStringLiteral("Open on the Web"), this, [this, url] {
                    if (m_env.openURL)
                        m_env.openURL(url.toStdString());
                });
        }
    } else {
        menu.addAction(QStringLiteral("Show in Files"), this, [this, path] {
            if (m_env.reveal)
                m_env.reveal(path);
        });
    }
    menu.exec(at);
}

void SpaceLensView::startDrag(const std::string& path)
{
    const auto shown = m_storage.shownLens();
    if (!shown || !shown->node(path) || shown->selectionBlockedReason(path, m_env.home))
        return;
    auto drag = new QDrag(this);
    drag->setMimeData(storageItemMimeData(path, !shown->cloud).release());
    // The item's kind under the pointer, centred on it.
    const SpaceLensNode* node = shown->node(path);
    drag->setPixmap(lensDragImage(node && node->isDirectory(), palette().color(QPalette::WindowText), devicePixelRatioF()));
    drag->setHotSpot(QPoint(LensDragImageSize / 2, LensDragImageSize / 2));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void SpaceLensView::arrangeTitle()
{
    // The title row's own items, the subtitle on one line, and the buttons beside the titles.
    const int subtitleWidth = m_subtitle->fontMetrics().horizontalAdvance(m_subtitle->fullText()) + 4;
    int row = 0;
    for (int i = 0; i < m_titleRow->count(); ++i)
        if (QWidget* w = m_titleRow->itemAt(i)->widget(); w && w != m_subtitle && !w->isHidden())
            row += w->sizeHint().width() + m_titleRow->spacing();
    const int room = width() - 40 - 200;
    const bool beside = row + subtitleWidth <= room;
    if (beside == (m_subtitle->parentWidget() && m_titleRow->indexOf(m_subtitle) >= 0))
        return;
    m_titleRow->removeWidget(m_subtitle);
    m_titles->removeWidget(m_subtitle);
    m_subtitle->setWordWrap(!beside);
    if (beside)
        m_titleRow->insertWidget(m_titleRow->count() - 1, m_subtitle, 0, Qt::AlignBaseline);
    else
        m_titles->addWidget(m_subtitle);
}

void SpaceLensView::arrangeMapArea()
{
    arrangeTitle();
    const double scale = TextScale::shared().value();
    const bool wide = width() - 40 >= wideWidth(scale);
    const bool beside = width() - 40 >= besideWidth(scale);
    m_wide = wide;
    if (beside != m_panelsBeside) {
        m_panelsBeside = beside;
        auto area = static_cast<QVBoxLayout*>(m_mapArea->layout());
        m_arrangement->removeWidget(m_panels);
        area->removeWidget(m_panels);
        if (beside) {
            m_arrangement->addWidget(m_panels, 0);
            m_arrangement->setAlignment(m_panels, Qt::AlignTop);
        } else {
            // Under the map and the listing, before the map's footnote.
            area->insertWidget(area->indexOf(m_arrangement->parentWidget()) + 1, m_panels);
        }
    }
    if (beside) {
        m_panels->setFixedWidth(int(PanelsWidth * scale));
    } else {
        m_panels->setMinimumWidth(0);
        m_panels->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    refreshPanelsSummary();
    if (m_notesBeside != wide) {
        m_notesBeside = wide;
        auto side = static_cast<QVBoxLayout*>(m_sideColumn->layout());
        QVBoxLayout* card = m_mapCardLayout;
        side->removeWidget(m_mapNotes);
        card->removeWidget(m_mapNotes);
        if (wide)
            side->insertWidget(0, m_mapNotes);
        else
            card->insertWidget(card->indexOf(m_map), m_mapNotes);
    }
    m_arrangement->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_arrangement->setSpacing(wide ? 18 : 16);
    m_mapCard->setMinimumWidth(wide ? int(470 * scale) : 0);
    if (wide)
        m_sideColumn->setFixedWidth(int(320 * scale));
    else {
        m_sideColumn->setMinimumWidth(0);
        m_sideColumn->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void SpaceLensView::refreshPanelsSummary()
{
    const auto shown = m_storage.shownLens();
    size_t gaps = 0;
    if (shown)
        if (auto it = shown->coverage.groups.find(LensScanCoverage::Kind::permission); it != shown->coverage.groups.end())
            gaps = it->second.paths.size();
    const bool show = !m_panelsBeside && shown && !m_restricted.empty() && gaps > 0;
    if (show)
        m_panelsSummary->setText(LensAccessGaps::titleText(gaps) + QStringLiteral(" \u00b7 the way in is under the map"));
    m_panelsSummary->setVisible(show);
    m_mapNotes->setVisible(show || !m_changedBanner->isHidden());
}

// The map is what the user came for: its rings take no more height than the screen has
// left under what stands above them, so the whole map shows without scrolling.
void SpaceLensView::fitMapToRoom()
{
    if (!m_scroll || !m_scroll->isScrolling() || !m_map->isVisible()) {
        m_map->setHeightLimit(std::numeric_limits<int>::max());
        return;
    }
    const QWidget* viewport = m_scroll->content()->parentWidget();
    const int top = m_map->mapTo(m_scroll->content(), QPoint(0, 0)).y();
    // The rest of the map card (its padding) stays in view too.
    m_map->setHeightLimit((viewport ? viewport->height() : m_scroll->height()) - top - 14);
}

void SpaceLensView::settleLayout()
{
    // The status card follows the model on a turn of its own: it comes or goes in this pass.
    m_status->showFacts(ScanStatusFacts::of(m_storage));
    // Each pass lays out what the last one resized; a layout asked for during a pass (a parent
    // sized from its children, the map fitted to its new room) waits for the next. The screen is
    // settled once a pass finds no layout to do and nothing new to show.
    LayoutRequestCount count;
    qApp->installEventFilter(&count);
    for (int pass = 0; pass < 24; ++pass) {
        bool shown = false;
        // A widget added to a shown layout (a crumb, the inspector's rows) shows itself on a later
        // turn, as Qt queues it: shown now, it is in this frame and takes its room in this pass.
        for (QWidget* child : findChildren<QWidget*>())
            if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide) && !child->isWindow()
                && laysOut(child->parentWidget()->layout(), child)) {
                child->setVisible(true);
                shown = true;
            }
        count.requests = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int limit = m_map->heightLimit();
        fitMapToRoom();
        if (!shown && count.requests == 0 && m_map->heightLimit() == limit)
            break;
    }
    qApp->removeEventFilter(&count);
}

void SpaceLensView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeMapArea();
    QTimer::singleShot(0, this, [this] { fitMapToRoom(); });
}

} // namespace tarnel
