/*
 * Lists the entries of a folder in a virtual list and reports what the pointer does with them. The
 * panel's owner hands rows to the model, which exposes at most a limited number of them plus a
 * closing row that asks for more; the delegate paints each one straight from the model's row
 * structs. The view tells checkbox clicks, drags and hovering apart, and the panel turns these and
 * the list's own signals into callbacks that carry the row's path. A change of rows or limit
 * resets the model, and that reset is what updates the count and switches between the list and the
 * empty text. Pointers to rows reach into the model's vector, so they hold only until the rows are
 * replaced.
 */
#include "ui/lens/LensListing.h"

#include "model/Format.h"
#include "ui/kit/Divider.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Symbols.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QFontMetricsF>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace tarnel {

// The limit, the focused path and the hovered path survive new rows. A limit raised for an earlier
// folder therefore still applies until setLimit is called.
void LensListingModel::setRows(std::vector<LensListingRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// A new limit can add rows and also move or remove the closing row, so the model resets as a
// whole. The panel listens for that reset to refresh its count.
void LensListingModel::setLimit(int limit)
{
    if (limit == m_limit)
        return;
    beginResetModel();
    m_limit = limit;
    endResetModel();
}

// Focus is kept as a path, not a row number, so it still marks the right item after the rows are
// sorted anew or replaced. A path that is not listed marks nothing.
void LensListingModel::setFocused(std::optional<std::string> path)
{
    if (path == m_focused)
        return;
    m_focused = std::move(path);
    // Both the row that lost the mark and the one that gained it must repaint, so the whole range
    // is announced. With no rows there is no valid first or last index to announce.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), { FocusedRole });
}

void LensListingModel::setHovered(std::optional<std::string> path)
{
    if (path == m_hovered)
        return;
    m_hovered = std::move(path);
    // Hover is the second bit of the FocusedRole value, so this role is the one that changed here
    // too.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), { FocusedRole });
}

// Looks among the built rows alone: with a limit of 100, a path at position 120 gives -1 although
// the model holds it. Use the panel's reveal to reach such a row.
int LensListingModel::rowOf(const std::string& path) const
{
    const int built = std::min<int>(m_limit, int(m_rows.size()));
    for (int i = 0; i < built; ++i)
        if (m_rows[size_t(i)].path == path)
            return i;
    return -1;
}

int LensListingModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const int built = std::min<int>(m_limit, int(m_rows.size()));
    // With 250 rows and a limit of 100 this gives 101, the last being the closing row; with
    // exactly 100 rows it gives 100 and there is no closing row.
    return built + (int(m_rows.size()) > m_limit ? 1 : 0);
}

QVariant LensListingModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The closing row sits right after the built ones, at row 100 for a limit of 100. It has no
    // entry of its own to show, so it must be answered before m_rows is indexed below.
    const bool more = index.row() >= std::min<int>(m_limit, int(m_rows.size()));
    if (role == MoreRole)
        return more;
    if (more) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("Show more items");
        return {};
    }
    const auto& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return storageShownPath(row.name);
    case Qt::AccessibleTextRole:
        return storageShownPath(row.name) + QString::fromStdString(", " + bytesText(double(row.bytes), true));
    case Qt::ToolTipRole:
        return plainToolTip(storageShownPath(row.path));
    case PathRole:
        // The path's own bytes: a name that is not UTF-8 must not come back as
        // another name that merely looks the same.
        return QByteArray::fromStdString(row.path);
    case FocusedRole:
        // Two independent bits: 1 for focused, 2 for hovered, 3 for both. An unset optional equals
        // no path, so without focus or hover the value is 0.
        return (m_focused == row.path ? 1 : 0) | (m_hovered == row.path ? 2 : 0);
    default:
        return {};
    }
}

namespace {

// Gives null for an invalid index, for a model of another type and for the closing row, so callers
// need one check. The pointer leads into the model's vector: take it afresh for each event and do
// not keep it across setRows.
const LensListingRow* lensListingRowAt(const QModelIndex& index)
{
    auto model = qobject_cast<const LensListingModel*>(index.model());
    if (!model || index.row() >= std::min<int>(model->limit(), model->total()))
        return nullptr;
    return &model->rows()[size_t(index.row())];
}

} // namespace

QSize LensListingDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const bool more = index.data(LensListingModel::MoreRole).toBool();
    return QSize(200, int(textScaled(more ? 34 : 44)));
}

// Painting and hit testing both use this rectangle, so the box reacts where it is drawn. For a row
// 44 high at the origin the centre is at 21, which puts the box at x 12 and y 13, 16 pixels
// square.
QRect LensListingDelegate::checkRect(const QRect& row)
{
    return QRect(row.left() + 12, row.center().y() - 8, 16, 16);
}

// Lays the row out from left to right with a running x: checkbox, icon, an optional cloud, then
// two lines of text, with room for a chevron at the right. Each way out restores the painter,
// because the view goes on to paint other rows with it.
void LensListingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(option.rect).adjusted(12, 0, -12, 0);
    if (index.data(LensListingModel::MoreRole).toBool()) {
        painter->setFont(kitFont(textScaled(12)));
        painter->setPen(Palette::fair().resolve(widget));
        painter->drawText(r, Qt::AlignCenter, QStringLiteral("Show more items"));
        painter->restore();
        return;
    }
    const LensListingRow* row = lensListingRowAt(index);
    if (!row) {
        painter->restore();
        return;
    }
    const int marks = index.data(LensListingModel::FocusedRole).toInt();
    // The item's colour in the map tints the row, more while it is highlighted.
    QColor tint = row->color.value_or(Palette::disk().resolve(widget));
    // Focused and hovered look the same: any mark raises the tint from 3.5 to 16 percent. The tint
    // covers the full row, while the contents keep 12 pixels of margin.
    tint.setAlphaF(marks ? 0.16f : 0.035f);
    painter->fillRect(option.rect, tint);
    if (row->color) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(*row->color);
        painter->drawRoundedRect(QRectF(option.rect.left(), option.rect.top() + 7, 4, option.rect.height() - 14), 2, 2);
    }
    // The checkbox.
    QStyleOptionButton box;
    box.rect = checkRect(option.rect);
    // A row held by a selected folder shows a tick as well, though it is not selected itself.
    // Whether the box looks usable depends on checkEnabled alone.
    box.state = QStyle::State_Active | ((row->selected || row->covered) ? QStyle::State_On : QStyle::State_Off);
    if (row->checkEnabled)
        box.state |= QStyle::State_Enabled;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    // In a row starting at 0 the box ends at pixel 27, so the icon starts at 37 and the text at
    // 65, or at 87 when a cloud is drawn between them.
    double x = box.rect.right() + 10;
    // The icon: a link, a folder or a document, in the item's colour.
    const QColor iconColor = row->color.value_or(Palette::secondaryText().resolve(widget));
    const QString glyph = row->isLink ? QStringLiteral("link") : row->isDirectory ? QStringLiteral("folder.fill")
                                                                                 : QStringLiteral("doc.fill");
    Symbols::draw(*painter, glyph.toStdString(), QRectF(x, r.center().y() - 9, 18, 18), textScaled(14), iconColor);
    x += 18 + 10;
    if (!row->cloudService.empty()) {
        Symbols::draw(*painter, "cloud.fill", QRectF(x, r.center().y() - 6, 12, 12), textScaled(10),
            Palette::hot().resolve(widget));
        x += 12 + 10;
    }
    // Only folders give up 20 pixels for the chevron. In a row 320 wide without a cloud, a
    // folder's name gets 308 - 65 - 20 = 223 pixels, and another item's 243.
    const double chevron = row->isFolder ? 10 + 10 : 0;
    const QRectF nameBox(x, r.center().y() - 17, r.right() - x - chevron, 18);
    QFont nameFont = kitFont(textScaled(12), QFont::Medium);
    nameFont.setStrikeOut(row->missing);
    painter->setFont(nameFont);
    const QColor purple = Palette::dynamicColor(0xBF5AF2, 0xAF52DE).resolve(widget);
    // Missing wins over restricted, here and in the second line below, so a row in both states
    // reads as deleted or moved.
    painter->setPen(row->missing ? Palette::tertiaryText().resolve(widget)
            : row->restricted    ? purple
                                 : (widget ? widget->palette().color(QPalette::WindowText) : Qt::black));
    // Cutting in the middle keeps the start of the name and its extension readable.
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(nameFont).elidedText(storageShownPath(row->name), Qt::ElideMiddle, nameBox.width()));
    const QRectF second(x, r.center().y() + 2, nameBox.width(), 16);
    if (row->missing) {
        painter->setFont(kitFont(textScaled(10)));
        painter->setPen(Palette::tertiaryText().resolve(widget));
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Deleted or moved since the scan"));
    } else if (row->restricted) {
        painter->setFont(kitFont(textScaled(10), QFont::DemiBold));
        painter->setPen(purple);
        const QString text = QStringLiteral("Restricted \u00b7 Quick Rescan as Administrator measures it");
        Symbols::draw(*painter, "lock.fill", QRectF(second.left(), second.center().y() - 5, 10, 10), textScaled(9), purple);
        painter->drawText(second.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(painter->font()).elidedText(text, Qt::ElideRight, second.width() - 14));
    } else {
        const QFont sizeFont = kitFont(textScaled(10), QFont::DemiBold);
        painter->setFont(sizeFont);
        painter->setPen(Palette::secondaryText().resolve(widget));
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(row->sizeText));
    }
    if (row->isFolder)
        Symbols::draw(*painter, "chevron.right", QRectF(r.right() - 10, r.center().y() - 5, 10, 10), textScaled(10),
            Palette::tertiaryText().resolve(widget));
    // The divider under the row.
    QColor line = widget ? widget->palette().color(QPalette::Mid) : QColor(Qt::gray);
    line.setAlphaF(0.5f);
    painter->setPen(QPen(line, 1));
    // The rectangle's bottom is its last pixel row, so half a pixel more is the centre of that
    // row: the line stays sharp under antialiasing and inside this item's area.
    painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.5), QPointF(option.rect.right(), option.rect.bottom() + 0.5));
    painter->restore();
}

namespace {

// Reports hover, checkbox clicks, drags and double clicks of the list's rows to the panel.
class LensListView : public QListView {
public:
    std::function<void(const QModelIndex&)> hoverIndex;
    std::function<void(const LensListingRow&)> toggle;
    std::function<void(const LensListingRow&)> drag;
    using QListView::QListView;

protected:
    const LensListingRow* rowAt(QPoint at) const { return lensListingRowAt(indexAt(at)); }
    // The target reaches 4 pixels beyond the box on each side, which makes it 24 pixels square.
    // The closing row passes this test too, so callers still have to ask rowAt for a real row.
    bool onCheck(QPoint at) const
    {
        const QModelIndex index = indexAt(at);
        return index.isValid() && LensListingDelegate::checkRect(visualRect(index)).adjusted(-4, -4, 4, 4).contains(at);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        // A press on the checkbox is used up here even when the box is disabled. It does not reach
        // the base class and cannot become the start of a drag.
        if (event->button() == Qt::LeftButton && onCheck(at)) {
            if (const LensListingRow* row = rowAt(at); row && row->checkEnabled && toggle)
                toggle(*row);
            m_pressed.reset();
            return event->accept();
        }
        if (event->button() == Qt::LeftButton)
            if (const LensListingRow* row = rowAt(at))
                m_pressed = std::make_pair(row->path, at);
        QListView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_pressed.reset();
        QListView::mouseReleaseEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        // The distance is horizontal plus vertical travel: with a start distance of 10, moving 6
        // across and 5 down is 11 and starts the drag.
        if ((event->buttons() & Qt::LeftButton) && m_pressed
            && (at - m_pressed->second).manhattanLength() >= QApplication::startDragDistance()) {
            const std::string path = m_pressed->first;
            // Cleared before the drag is tried, so one press makes one attempt. If the pointer has
            // already reached another row by then, no drag follows until the next press.
            m_pressed.reset();
            if (const LensListingRow* row = rowAt(at); row && row->path == path && row->draggable && drag) {
                drag(*row);
                // The pointer left with the drag: nothing is hovered when it ends.
                if (hoverIndex)
                    hoverIndex({});
                return;
            }
        }
        QListView::mouseMoveEvent(event);
        if (hoverIndex)
            hoverIndex(indexAt(at));
    }
    // Over a checkbox the tooltip explains the box; elsewhere the base class shows the model's
    // tooltip, which is the item's path.
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto help = static_cast<QHelpEvent*>(event);
            if (onCheck(help->pos()))
                if (const LensListingRow* row = rowAt(help->pos())) {
                    QToolTip::showText(help->globalPos(), plainToolTip(QString::fromStdString(row->checkTip)), this);
                    return true;
                }
        }
        return QListView::viewportEvent(event);
    }

private:
    // The row and position of a left press that may still become a drag; unset when none is
    // pending.
    std::optional<std::pair<std::string, QPoint>> m_pressed;
    void leaveEvent(QEvent* event) override
    {
        QListView::leaveEvent(event);
        if (hoverIndex)
            hoverIndex({});
    }
};

} // namespace

LensListingPanel::LensListingPanel(QWidget* parent)
    : QWidget(parent)
    , m_model(new LensListingModel(this))
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    m_title = new KitLabel(QStringLiteral("Files & folders"), 12, QFont::DemiBold);
    m_title->setElided(true);
    m_title->setElideMode(Qt::ElideMiddle);
    m_showAll = new QPushButton(QStringLiteral("Show all"));
    m_showAll->setFlat(true);
    m_showAll->setCursor(Qt::PointingHandCursor);
    m_showAll->hide();
    m_count = new KitLabel(QString(), 11, QFont::Normal, Palette::secondaryText());
    header->addWidget(m_title, 1);
    header->addWidget(m_showAll);
    header->addWidget(m_count);
    layout->addLayout(header);
    auto divider = makeDivider();
    layout->addWidget(divider);
    // The local variable keeps the derived type, because the callbacks set below are not members
    // of QListView, which is all that m_view knows.
    auto list = new LensListView;
    m_view = list;
    m_view->setModel(m_model);
    m_view->setItemDelegate(new LensListingDelegate(m_view));
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unreported.
    m_view->setMouseTracking(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    // Selection here means the checkbox state in the row data, so the view's own selection and
    // keyboard focus are turned off.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_view->setFixedHeight(int(textScaled(255)));
    layout->addWidget(m_view);
    m_empty = new KitLabel(QString(), 11, QFont::Normal, Palette::secondaryText());
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(20, 20, 20, 20);
    m_empty->hide();
    layout->addWidget(m_empty);

    // An invalid index and the closing row both count as hovering nothing, which clears an earlier
    // hover at the receiver.
    list->hoverIndex = [this](const QModelIndex& index) {
        if (!hovered)
            return;
        if (!index.isValid() || index.data(LensListingModel::MoreRole).toBool())
            hovered(std::nullopt);
        else
            hovered(index.data(LensListingModel::PathRole).toByteArray().toStdString());
    };
    list->toggle = [this](const LensListingRow& row) {
        if (checked)
            checked(row.path, !(row.selected || row.covered));
    };
    list->drag = [this](const LensListingRow& row) {
        if (dragOut)
            dragOut(row.path);
    };
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(LensListingModel::MoreRole).toBool()) {
            if (showMore)
                showMore();
        } else if (clicked) {
            clicked(index.data(LensListingModel::PathRole).toByteArray().toStdString());
        }
    });
    connect(m_view, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.data(LensListingModel::MoreRole).toBool() && doubleClicked)
            doubleClicked(index.data(LensListingModel::PathRole).toByteArray().toStdString());
    });
    connect(m_view, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_view->indexAt(at);
        if (index.isValid() && !index.data(LensListingModel::MoreRole).toBool() && contextMenu)
            contextMenu(index.data(LensListingModel::PathRole).toByteArray().toStdString(),
                m_view->viewport()->mapToGlobal(at));
    });
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        if (showAll)
            showAll();
    });
    // Covers both setRows and setLimit, so callers do not refresh the panel themselves.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { refreshCount(); });
}

void LensListingPanel::setHeader(const QString& title, bool group)
{
    m_title->setText(title);
    m_showAll->setVisible(group);
}

void LensListingPanel::setEmptyText(const QString& detail)
{
    m_empty->setText(QStringLiteral("No measured items\n") + detail);
    refreshCount();
}

// Counts all rows held, not the built ones: the label says 250 items while 100 are listed. The
// list and the empty text are shown in turn, one or the other.
void LensListingPanel::refreshCount()
{
    const int total = m_model->total();
    m_count->setText(total == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(total));
    m_empty->setVisible(total == 0);
    m_view->setVisible(total > 0);
}

// Searches all rows, also those beyond the limit, and takes the first match. An unknown path
// changes neither the limit nor the scroll position.
void LensListingPanel::reveal(const std::string& path)
{
    int position = -1;
    for (size_t i = 0; i < m_model->rows().size(); ++i)
        if (m_model->rows()[i].path == path) {
            position = int(i);
            break;
        }
    if (position < 0)
        return;
    // The limit is raised just far enough: position 249 needs a limit of 250. This resets the
    // model, so the index to scroll to must be taken afterwards.
    if (position + 1 > m_model->limit())
        m_model->setLimit(position + 1);
    m_view->scrollTo(m_model->index(position), QAbstractItemView::PositionAtCenter);
}

} // namespace tarnel
