/*
 * Shows the apps as painted rows and puts a real outline widget under each open one. setApps is
 * the single entry for new data: it either refreshes the ticks in place or rebuilds the model, the
 * outlines and the list's fixed height. The model holds plain fields that the row delegate reads
 * directly. Clicks change nothing here; they go out through the callbacks, and the result appears
 * once the owner calls setApps again with new sets. Groups closed inside an outline are the one
 * piece of view state the list carries across rebuilds itself.
 */
#include "ui/storage/ApplicationStorageList.h"

#include "app/DesktopOpeners.h"
#include "model/Format.h"
#include "storage/StorageModel.h"
#include "ui/kit/AppIconLookup.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/storage/ApplicationStorageFilter.h"
#include "ui/storage/ApplicationStorageOutline.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace tarnel {

// Rows: an app's header, then its outline while the app is open.
class ApplicationStorageListModel : public QAbstractListModel {
public:
    // `app` is an index into apps_, not a model row. With apps A and B and only A open, the
    // entries are {0, false}, {0, true}, {1, false}, so B is app row 1 but model row 2.
    struct Entry {
        int app = 0;
        bool outline = false;
    };
    using QAbstractListModel::QAbstractListModel;

    // `apps` must point into `source`. Replacing source_ may free the old vector, so apps_ has to
    // be replaced right after it, before anything follows the old pointers.
    void reset(std::shared_ptr<const std::vector<InstalledApplication>> source,
        std::vector<const InstalledApplication*> apps, const std::set<std::string>& expanded, bool locked)
    {
        beginResetModel();
        source_ = std::move(source);
        apps_ = std::move(apps);
        expanded_ = expanded;
        locked_ = locked;
        entries_.clear();
        for (size_t i = 0; i < apps_.size(); ++i) {
            entries_.push_back({ int(i), false });
            if (expanded_.count(apps_[i]->url))
                entries_.push_back({ int(i), true });
        }
        endResetModel();
    }
    // Sends no change signal, so the caller has to repaint the viewport for new ticks to show.
    void setSelected(const std::set<std::string>& selected) { selected_ = selected; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(entries_.size()); }
    // Empty on purpose of the design here: the delegate takes everything from the fields below,
    // not from item roles.
    QVariant data(const QModelIndex&, int) const override { return {}; }

    // The listed apps, in list order, inside `source_`, which keeps them.
    std::shared_ptr<const std::vector<InstalledApplication>> source_;
    std::vector<const InstalledApplication*> apps_;
    std::set<std::string> expanded_;
    std::set<std::string> selected_;
    bool locked_ = false;
    std::vector<Entry> entries_;
};

namespace {

constexpr int AppRowHMargin = 16;
constexpr int AppRowVMargin = 13;
constexpr int AppRowSpacing = 12;
constexpr int AppIconSize = 28;

// Used both for painting and for hit testing, so the box and its click area move together when the
// layout or the style's indicator size changes.
QRect appCheckboxRect(const QRect& row, const QWidget* widget)
{
    const int side = widget->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    return { row.left() + AppRowHMargin, row.center().y() - side / 2, side, side };
}

class ApplicationRowDelegate : public QStyledItemDelegate {
public:
    ApplicationRowDelegate(ApplicationStorageListModel* model, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model) { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& entry = m_model->entries_[size_t(index.row())];
        if (entry.outline) {
            auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
            QWidget* widget = view ? view->indexWidget(index) : nullptr;
            // The height comes from the holder set by placeOutlines. Until that widget exists a
            // stand-by height of 40 is used, so heights must be read again after the outlines are
            // placed.
            return { 0, widget ? widget->sizeHint().height() : 40 };
        }
        // Two lines of text with a gap of 4 between them; paint uses the same fonts and gap, so a
        // change to one has to be made in both.
        const int text = QFontMetrics(kitFont(textScaled(13), QFont::DemiBold)).height() + 4
            + QFontMetrics(kitFont(textScaled(10.5))).height();
        // The icon sets the floor: with text no taller than 28 the row is 28 + 2 * 13 = 54 high.
        return { 0, std::max(text, AppIconSize) + 2 * AppRowVMargin };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& entry = m_model->entries_[size_t(index.row())];
        const auto& app = *m_model->apps_[size_t(entry.app)];
        const QWidget* widget = option.widget;
        const bool open = m_model->expanded_.count(app.url) > 0;
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (open) {
            painter->fillRect(row, Palette::disk().withOpacity(0.035).resolve(widget));
            painter->fillRect(QRect(row.left(), row.top(), 2, row.height()), Palette::disk().withOpacity(0.6).resolve(widget));
        }
        // The separating line belongs under an app's last row: the header while the app is closed,
        // the outline while it is open.
        const bool lastOfApp = entry.outline || !open;
        // The outline's content is drawn by its own widget, so only the tint and the line are
        // painted here. This early exit needs its own restore to balance the save above.
        if (entry.outline) {
            if (lastOfApp)
                painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), Palette::hoverBackground().withOpacity(0.5).resolve(widget));
            painter->restore();
            return;
        }
        // Checkbox.
        QStyleOptionButton box;
        box.rect = appCheckboxRect(row, widget);
        box.state = QStyle::State_Enabled;
        // Enabled and ticked are independent: a ticked app keeps its mark, greyed, while the list
        // is locked.
        if (!ApplicationStorageList::canSelectApp(app, m_model->locked_))
            box.state &= ~QStyle::State_Enabled;
        box.state |= m_model->selected_.count(app.url) ? QStyle::State_On : QStyle::State_Off;
        widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
        // `x` walks from left to right. QRect::right() is the last pixel inside, so with a row at
        // 0 and a box 16 wide the box ends at 31, the icon starts at 43 and ends at 70, and the
        // text starts at 82.
        int x = box.rect.right() + AppRowSpacing;
        // Icon.
        const QRect iconRect(x, row.center().y() - AppIconSize / 2, AppIconSize, AppIconSize);
        const auto icon = AppIconLookup::shared().icon(app.url, AppIdentity::Kind::app);
        // The lookup may have no icon yet; the symbol fills the same square, so nothing shifts
        // when the real one arrives.
        if (icon && !icon->isNull())
            icon->paint(painter, iconRect);
        else
            Symbols::draw(*painter, "app", QRectF(iconRect), AppIconSize * 0.8, Palette::secondaryText().resolve(widget));
        x = iconRect.right() + AppRowSpacing;
        // Chevron at the trailing end.
        const QRect chevron(row.right() - AppRowHMargin - 24, row.center().y() - 14, 24, 28);
        Symbols::draw(*painter, open ? "chevron.down" : "chevron.right", QRectF(chevron), textScaled(12),
            (open ? Palette::fair() : Palette::tertiaryText()).resolve(widget));
        // Sizes, right-aligned before the chevron.
        const QString prefix = QString::fromStdString(ApplicationsStorageLists::sizePrefix(app));
        const QString total = prefix + QString::fromStdString(storageSizeText(app.totalBytes()));
        const QString related = prefix + QString::fromStdString(storageSizeText(ApplicationsStorageLists::relatedBytes(app)))
            + QStringLiteral(" related");
        QFont totalFont = kitFont(textScaled(13), QFont::DemiBold);
        QFont smallFont = kitFont(textScaled(10.5));
        const QFontMetrics totalMetrics(totalFont), smallMetrics(smallFont);
        // Both size lines share the wider one's width, so the name and the info line are cut at
        // the same column.
        const int sizesWidth = std::max(totalMetrics.horizontalAdvance(total), smallMetrics.horizontalAdvance(related));
        const int sizesRight = chevron.left() - AppRowSpacing;
        // Centres the two lines and their gap as one block in the row.
        const int top = row.top() + (row.height() - (totalMetrics.height() + 4 + smallMetrics.height())) / 2;
        painter->setFont(totalFont);
        painter->setPen(Palette::primaryText(widget));
        painter->drawText(QRect(sizesRight - sizesWidth, top, sizesWidth, totalMetrics.height()), Qt::AlignRight | Qt::AlignVCenter, total);
        painter->setFont(smallFont);
        painter->setPen(Palette::secondaryText().resolve(widget));
        painter->drawText(QRect(sizesRight - sizesWidth, top + totalMetrics.height() + 4, sizesWidth, smallMetrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, related);
        // Name and info line, cut where room is short.
        const int textWidth = std::max(0, sizesRight - sizesWidth - 8 - x);
        painter->setFont(totalFont);
        painter->setPen(Palette::primaryText(widget));
        painter->drawText(QRect(x, top, textWidth, totalMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            totalMetrics.elidedText(storageShownPath(app.name), Qt::ElideRight, textWidth));
        painter->setFont(smallFont);
        painter->setPen(Palette::secondaryText().resolve(widget));
        painter->drawText(QRect(x, top + totalMetrics.height() + 4, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            smallMetrics.elidedText(storageShownPath(ApplicationsStorageLists::infoLine(app)), Qt::ElideRight, textWidth));
        if (lastOfApp)
            painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), Palette::hoverBackground().withOpacity(0.5).resolve(widget));
        painter->restore();
    }

private:
    ApplicationStorageListModel* m_model;
};

} // namespace

bool ApplicationStorageList::canSelectApp(const InstalledApplication& app, bool locked)
{
    if (app.protectedReason)
        return false;
    // Only the bundle item decides: an app without one cannot be ticked, while an incomplete
    // related item does not prevent it.
    const auto bundle = std::find_if(app.items.begin(), app.items.end(),
        [](const StorageItem& item) { return item.kind == StorageKind::application; });
    return bundle != app.items.end() && bundle->complete && !locked;
}

ApplicationStorageList::ApplicationStorageList(StorageModel& storage, Callbacks callbacks, QWidget* parent)
    : QListView(parent)
    , m_storage(storage)
    , m_callbacks(std::move(callbacks))
    , m_model(new ApplicationStorageListModel(this))
{
    setModel(m_model);
    setItemDelegate(new ApplicationRowDelegate(m_model, this));
    // Ticks are kept in m_selected and drawn by the delegate, so the view's own selection is
    // switched off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // App icons are read in the background: the rows paint again as they come.
    connect(&AppIconLookup::shared(), &AppIconLookup::iconReady, viewport(), [this] { viewport()->update(); });
}

void ApplicationStorageList::setApps(std::shared_ptr<const std::vector<InstalledApplication>> source,
    std::vector<const InstalledApplication*> apps, const std::set<std::string>& expanded,
    const std::set<std::string>& selected)
{
    m_selected = selected;
    m_model->setSelected(selected);
    // While a scan or a removal runs, no app may be ticked. Since the flag is stored in the model,
    // a change of it alone also leads to a rebuild.
    const bool locked = m_storage.scanning().has_value() || m_storage.removalBusy();
    // A change of the ticks alone keeps every row and outline: an outline's own
    // checkbox may be delivering the click that led here.
    if (source == m_model->source_ && apps == m_model->apps_ && expanded == m_model->expanded_
        && locked == m_model->locked_) {
        // The sources and apps were compared by pointer, so a new vector with equal contents does
        // not reach this branch. Each outline holds its own copy of the ticks and has to be told.
        for (const auto& [path, outline] : m_outlines)
            if (outline)
                outline->setSelected(m_selected);
        viewport()->update();
        return;
    }
    // The outlines are the view's index widgets: the reset below releases them
    // with their rows. What the user opened or closed inside one is carried to
    // the outline made for the new rows.
    for (const auto& [path, outline] : m_outlines)
        if (outline)
            m_closedGroups[path] = outline->closedGroups();
    m_outlines.clear();
    m_model->reset(std::move(source), std::move(apps), expanded, locked);
    // Closed groups are forgotten once an app is no longer in `expanded`, so reopening it starts
    // afresh. An open app that a filter merely hides stays in that set and gets its groups back
    // when it is listed again.
    for (auto it = m_closedGroups.begin(); it != m_closedGroups.end();)
        it = expanded.count(it->first) ? std::next(it) : m_closedGroups.erase(it);
    // The outlines come before the height, because fitHeight asks the delegate for row heights and
    // those depend on the holders being in place.
    placeOutlines();
    fitHeight();
    viewport()->update();
}

// Expects a freshly reset model with m_outlines empty. It builds one holder and one outline for
// each outline row.
void ApplicationStorageList::placeOutlines()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const auto& entry = m_model->entries_[size_t(row)];
        if (!entry.outline)
            continue;
        const auto& app = *m_model->apps_[size_t(entry.app)];
        // Created without a parent: setIndexWidget below hands it to the view, which deletes it
        // when the row goes. The holder supplies the indent around the outline.
        auto holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto margins = new QVBoxLayout(holder);
        margins->setContentsMargins(44, 0, 16, 14);
        auto shown = new ApplicationStorageOutline(app, m_storage);
        // Only the closed groups were recorded, so only those are set; the rest keep the outline's
        // own starting state.
        if (auto closed = m_closedGroups.find(app.url); closed != m_closedGroups.end())
            for (StorageKind kind : closed->second)
                shown->setGroupOpen(kind, false);
        shown->setOnSelectionChanged([this](std::set<std::string> selected) {
            if (m_callbacks.replaceSelection)
                m_callbacks.replaceSelection(std::move(selected));
        });
        shown->setSelected(m_selected);
        margins->addWidget(shown);
        // The holder is watched, not the outline, because it carries the layout and so receives
        // the layout request when its content changes size.
        holder->installEventFilter(this);
        // Held as a QPointer, so the entry turns null if the view deletes the widget first; users
        // of the map check for that.
        m_outlines[app.url] = shown;
        setIndexWidget(m_model->index(row), holder);
    }
}

bool ApplicationStorageList::eventFilter(QObject* watched, QEvent* event)
{
    // An outline that opened or closed a group asks for a new height.
    if (event->type() == QEvent::LayoutRequest) {
        // The watched object counts only if it is the holder of a current outline. The event is
        // then passed on, not swallowed, so the holder's own layout still responds.
        for (const auto& [path, outline] : m_outlines)
            if (outline && outline->parentWidget() == watched) {
                doItemsLayout();
                fitHeight();
            }
    }
    return QListView::eventFilter(watched, event);
}

void ApplicationStorageList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The rows are as wide as the list was when they were laid out: at a new width they are
    // laid out again, so an open row's outline narrows with the window instead of running
    // past its edge, and its wrapped notes take their new height.
    if (event->oldSize().width() != event->size().width()) {
        // fitHeight changes the list's height and so can cause another resize event; checking the
        // width alone keeps that from starting a new layout each time.
        doItemsLayout();
        fitHeight();
    }
}

// Fixes the height to the sum of the row hints, so it must run after anything that alters rows or
// outlines. Two closed rows of 54 give 108 plus the frame, and an empty list shrinks to the frame
// alone.
void ApplicationStorageList::fitHeight()
{
    int height = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += sizeHintForRow(row);
    setFixedHeight(height + 2 * frameWidth());
}

int ApplicationStorageList::appCount() const { return int(m_model->apps_.size()); }
// `appRow` counts apps, not model rows, and must lie from 0 to appCount() - 1; it is not checked.
// The reference holds only until a later setApps replaces the source.
const InstalledApplication& ApplicationStorageList::appAt(int appRow) const { return *m_model->apps_[size_t(appRow)]; }

// Each open app before this one adds an outline row, so the model row can be larger than the app
// row. Returns -1 when the app is not listed.
int ApplicationStorageList::modelRowOfApp(int appRow) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->entries_[size_t(row)].app == appRow && !m_model->entries_[size_t(row)].outline)
            return row;
    return -1;
}

bool ApplicationStorageList::appChecked(int appRow) const { return m_selected.count(appAt(appRow).url) > 0; }
bool ApplicationStorageList::appCheckable(int appRow) const { return canSelectApp(appAt(appRow), m_model->locked_); }

void ApplicationStorageList::clickCheckbox(int appRow)
{
    if (!appCheckable(appRow) || !m_callbacks.toggleApp)
        return;
    // Passes on the opposite of the current tick and leaves m_selected alone; the box changes when
    // setApps brings the new set.
    m_callbacks.toggleApp(appAt(appRow).url, !appChecked(appRow));
}

void ApplicationStorageList::clickRow(int appRow)
{
    if (m_callbacks.toggleOpen)
        m_callbacks.toggleOpen(appAt(appRow).url);
}

// Null for an app that is closed or not listed, and also when the widget is already gone.
ApplicationStorageOutline* ApplicationStorageList::outline(const std::string& appPath) const
{
    auto found = m_outlines.find(appPath);
    return found == m_outlines.end() ? nullptr : found->second.data();
}

QString ApplicationStorageList::openLabel(int appRow) const
{
    const auto& app = appAt(appRow);
    // The label names what a click would do, so an open app reads "Collapse".
    const bool open = m_model->expanded_.count(app.url) > 0;
    return (open ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + storageShownPath(app.name) + QStringLiteral(", ")
        + QString::fromStdString(storageSizeText(app.totalBytes())) + QStringLiteral(" total, ")
        + QString::fromStdString(storageSizeText(ApplicationsStorageLists::relatedBytes(app))) + QStringLiteral(" related");
}

void ApplicationStorageList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Outline rows and empty space are left to the base class; only a left click on a header acts.
    if (event->button() != Qt::LeftButton || !index.isValid() || m_model->entries_[size_t(index.row())].outline) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    const int app = m_model->entries_[size_t(index.row())].app;
    // The click area reaches 4 pixels past the box on every side, so a box 16 wide takes clicks
    // across 24. Anywhere else on the header opens or closes the app, even when the box is
    // disabled only outside that area.
    if (appCheckboxRect(visualRect(index), this).adjusted(-4, -4, 4, 4).contains(event->position().toPoint()))
        clickCheckbox(app);
    else
        clickRow(app);
}

void ApplicationStorageList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || m_model->entries_[size_t(index.row())].outline)
        return;
    // A copy, not a reference: the menu runs its own event loop, and a setApps during it could
    // free the vector the app lives in.
    const InstalledApplication app = appAt(m_model->entries_[size_t(index.row())].app);
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show in Files"), this, [url = app.url] { DesktopOpeners::revealInFiles({ url }); });
    menu.addAction(QStringLiteral("Ignore App"), this, [this, app] {
        if (m_callbacks.ignoreApp)
            m_callbacks.ignoreApp(app);
    });
    menu.exec(event->globalPos());
}

} // namespace tarnel
