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
#include "ui/storage/StorageItemDrag.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <limits>
#include <QToolButton>

namespace tarnel {

namespace {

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
    auto subtitle = new KitLabel(QStringLiteral("Start with a disk, then follow its folders to see what takes up space."),
        12, QFont::Normal, Palette::secondaryText());
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    m_scanButton = lensSmallButton(QStringLiteral("Scan"), QStringLiteral("Scan the chosen location again"));
    connect(m_scanButton, &QPushButton::clicked, this, [this] { m_storage.startLensScan(); });
    headerRow->addWidget(m_scanButton, 0, Qt::AlignTop);
    column->addWidget(header);

    m_locationBarCard = new Card(14, std::nullopt, buildLocationBar());
    column->addWidget(m_locationBarCard);
    m_cloudBarCard = new Card(14, std::nullopt, buildCloudBar());
    column->addWidget(m_cloudBarCard);

    // Scan status.
    m_statusRow = new QWidget;
    auto statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(10);
    m_statusText = new KitLabel(QString(), 11, QFont::Normal, Palette::secondaryText());
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setElided(true);
    m_statusText->setElideMode(Qt::ElideMiddle);
    m_statusBar = new QProgressBar;
    m_statusBar->setTextVisible(false);
    m_statusBar->setFixedWidth(160);
    m_statusBar->setMaximumHeight(8);
    auto cancel = lensSmallButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { m_storage.cancelScan(); });
    statusLayout->addWidget(m_statusBar);
    statusLayout->addWidget(m_statusText, 1);
    statusLayout->addWidget(cancel);
    column->addWidget(m_statusRow);

    m_issues = lensColumnNotice(QString(), Palette::fair());
    column->addWidget(m_issues);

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
    m_settingsNotice = lensColumnNotice(QString(), Palette::fair());
    m_adminNotice = lensColumnNotice(
        QStringLiteral("Scanned as administrator: restricted folders were measured as root."), Palette::secondaryText());
    m_resumedNotice = lensColumnNotice(QStringLiteral("Resumed the remembered file scan. Disk capacity was checked "
                                                      "again; Scan updates the files and access coverage."),
        Palette::secondaryText());
    area->addWidget(m_settingsNotice);
    area->addWidget(m_adminNotice);
    area->addWidget(m_resumedNotice);
    // Access gaps: what file permissions kept the scan out of, and the way in.
    m_accessGaps = new LensAccessGaps(m_storage);
    m_accessCard = new Card(14, std::nullopt, m_accessGaps);
    area->addWidget(m_accessCard);
    // Space accounting: measured against what the disk reports.
    m_spacePanel = new LensSpacePanel(m_storage);
    m_spaceCard = new Card(14, std::nullopt, m_spacePanel);
    area->addWidget(m_spaceCard);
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
    area->addWidget(arrangementHolder);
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
    m_listing->contextMenu = [this](const std::string& path, QPoint at) { showItemMenu(path, at); };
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
    m_inspector->toggleSelection = [this](const std::string& path) {
        if (m_storage.lensSelected().count(path))
            m_storage.deselectLensPath(path);
        else
            m_storage.selectLensPath({ path });
    };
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
    auto backRow = new QHBoxLayout;
    backRow->addWidget(m_backToLocations);
    backRow->addStretch(1);
    layout->addLayout(backRow);
    // The menu and the actions side by side while they fit, else the actions under the menu:
    // the actions never wrap or shrink.
    m_locationRow = new LensFitRow(12, 12);
    m_locationMenuButton = new QToolButton;
    m_locationMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_locationMenuButton->setAutoRaise(true);
    m_locationMenuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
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
    m_pinButton = lensSmallButton(QStringLiteral("Pin"));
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
    m_locationMenuButton->setAccessibleName(QStringLiteral("Choose Explorer location, ") + root);
    m_locationMenuButton->setEnabled(!disabled);
    for (QWidget* w : { static_cast<QWidget*>(m_chooseButton), static_cast<QWidget*>(m_adminButton),
             static_cast<QWidget*>(m_pinButton), static_cast<QWidget*>(m_hiddenBox) })
        w->setEnabled(!disabled && !(shown && shown->cloud));
    const auto& pins = m_storage.lensPinnedPaths();
    const bool pinned = std::find(pins.begin(), pins.end(), m_storage.lensRoot()) != pins.end();
    m_pinButton->setText(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    QSignalBlocker block(m_hiddenBox);
    m_hiddenBox->setChecked(m_storage.lensShowHidden());
}

QWidget* SpaceLensView::buildMapCard()
{
    auto card = new QWidget;
    auto layout = new QVBoxLayout(card);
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
    m_basisButton = lensSmallButton(QStringLiteral("Size on disk"), QStringLiteral("Switch between size on disk and file size"));
    connect(m_basisButton, &QPushButton::clicked, this, [this] {
        m_storage.setLensSizeBasis(m_storage.lensSizeBasis() == LensSizeBasis::allocated ? LensSizeBasis::logical
                                                                                         : LensSizeBasis::allocated);
    });
    nav->addWidget(m_basisButton);
    layout->addLayout(nav);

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
    layout->addWidget(lensColumnNotice(QStringLiteral("Click a ring to open a folder, the centre to go up. Alt+Left "
                                                      "and Alt+Right step through history; Ctrl+R rescans this folder."),
        Palette::tertiaryText()));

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
    m_map->goUp = [this] {
        const auto shown = m_storage.shownLens();
        if (shown && currentPath() == shown->root)
            showLocations(true);
        else
            handleMapKey(Qt::Key_Up, Qt::AltModifier);
    };
    m_map->contextMenu = [this](const LensSunburstSegment& segment, QPoint at) {
        if (segment.path)
            showItemMenu(*segment.path, at);
    };
    m_map->dragOut = [this](const std::string& path) { startDrag(path); };
    m_map->key = [this](QKeyEvent* event) {
        return handleMapKey(event->key(), event->modifiers()) || handleScreenKey(event->key(), event->modifiers());
    };
    return card;
}

void SpaceLensView::showItemMenu(const std::string& path, QPoint at)
{
    QMenu menu(this);
    const auto shown = m_storage.shownLens();
    const SpaceLensNode* node = shown ? shown->node(path) : nullptr;
    if (!node)
        return;
    if (node->isDirectory() && !node->has(SpaceLensNode::Package) && !node->has(SpaceLensNode::InspectionOnly))
        menu.addAction(QStringLiteral("Open"), this, [this, path] { enterFolder(path); });
    menu.addAction(QStringLiteral("Inspect"), this, [this, path] { inspectItem(path); });
    if (!shown->cloud)
        menu.addAction(QStringLiteral("Show in Files"), this, [this, path] {
            if (m_env.reveal)
                m_env.reveal(path);
        });
    menu.addSeparator();
    // The rules are asked again when the action runs: the scan may have changed meanwhile.
    if (m_storage.lensSelected().count(path))
        menu.addAction(QStringLiteral("Remove from Selection"), this, [this, path] { m_storage.deselectLensPath(path); });
    else
        menu.addAction(QStringLiteral("Add to Selection"), this, [this, path] { m_storage.selectLensPath({ path }); })
            ->setEnabled(!shown->selectionBlockedReason(path, m_env.home) && !busy());
    if (node->isDirectory() && !shown->cloud)
        menu.addAction(QStringLiteral("Pin Folder"), this, [this, path] { m_storage.togglePinnedFolder(path); });
    menu.exec(at);
}

void SpaceLensView::startDrag(const std::string& path)
{
    const auto shown = m_storage.shownLens();
    if (!shown || !shown->node(path) || shown->selectionBlockedReason(path, m_env.home))
        return;
    auto drag = new QDrag(this);
    drag->setMimeData(storageItemMimeData(path, !shown->cloud).release());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void SpaceLensView::arrangeMapArea()
{
    const double scale = TextScale::shared().value();
    const bool wide = width() - 40 >= wideWidth(scale);
    m_wide = wide;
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

void SpaceLensView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeMapArea();
    QTimer::singleShot(0, this, [this] { fitMapToRoom(); });
}

} // namespace tarnel
