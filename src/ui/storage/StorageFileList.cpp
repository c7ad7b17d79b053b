/*
 * Shows storage items as rows painted by a delegate, with a tick box, icon, name, folder, date,
 * size and preview eye. The list model holds the items, the ticked paths and a lock; painting and
 * mouse handling both take their positions from fileRowGeometry(), so what is drawn and what
 * reacts stay aligned. Clicks leave as signals carrying the path's raw bytes, and a tick changes
 * only when the owner calls setSelected(). The widget sizes itself to hold all of its rows and has
 * no scroll bars.
 */
#include "ui/storage/StorageFileList.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"
#include "ui/storage/StorageFileIcons.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace tarnel {

// Plain storage for the rows, which the delegate and the list read directly. Only data() checks
// the row; checked() and checkable() expect one that exists.
class StorageFileListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(items.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(items.size()))
            return {};
        const StorageItem& item = items[size_t(index.row())];
        if (role == Qt::DisplayRole)
            return storageShownPath(storageFileName(item.url));
        if (role == Qt::AccessibleTextRole)
            return QStringLiteral("Select ") + storageShownPath(storageFileName(item.url));
        if (role == Qt::ToolTipRole)
            return storageShownPath(item.url);
        return {};
    }

    void reset(std::vector<StorageItem> next)
    {
        // The reset calls must enclose the swap, so that views drop indexes to the old rows.
        beginResetModel();
        items = std::move(next);
        endResetModel();
    }

    // Ticks are kept by path, not by row, so they survive a reset that reorders the items.
    bool checked(int row) const { return selected.count(items[size_t(row)].url) > 0; }
    bool checkable(int row) const
    {
        const StorageItem& item = items[size_t(row)];
        // A row can be ticked only if its item is complete, nothing blocks it and the list is not
        // locked.
        return item.complete && !item.blockedReason && !locked;
    }

    std::vector<StorageItem> items;
    std::set<std::string> selected;
    bool locked = false;
};

namespace {

// Where the parts of one row sit, from the row's rectangle.
struct FileRowGeometry {
    QRect checkbox;
    QRect icon;
    QRect texts;
    QRect date;
    QRect size;
    QRect eye;
};

// Places the fixed parts from both edges and gives the texts what is left. In a row 600 wide
// starting at 0, with a 28 pixel icon and a date 70 wide, the box starts at 14, the icon at 40 and
// the texts at 78; from the right, the eye starts at 569, the size at 479 and the date at 399,
// which leaves the texts 389 - 78 = 311.
FileRowGeometry fileRowGeometry(const QRect& row, int dateWidth)
{
    FileRowGeometry g;
    const int icon = int(std::round(textScaled(28)));
    const int midY = row.center().y();
    int x = row.left() + 14;
    g.checkbox = QRect(x, midY - 8, 16, 16);
    x += 16 + 10;
    g.icon = QRect(x, midY - icon / 2, icon, icon);
    x += icon + 10;
    int right = row.right() - 14;
    g.eye = QRect(right - 16, midY - 8, 16, 16);
    right = g.eye.left() - 10;
    g.size = QRect(right - 80, row.top(), 80, row.height());
    right = g.size.left() - 10;
    g.date = QRect(right - dateWidth, row.top(), dateWidth, row.height());
    right = g.date.left() - 10;
    // A narrow row can leave no space between the icon and the date, so the width is held at zero
    // or more.
    g.texts = QRect(x, row.top() + 9, std::max(0, right - x), row.height() - 18);
    return g;
}

QString abbreviatedDate(int64_t seconds)
{
    // Takes seconds since the Unix epoch and gives the day in local time. The locale supplies the
    // month's name, while the order of the parts is fixed.
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds).date();
    return QLocale().toString(date, QStringLiteral("MMM d, yyyy"));
}

class FileRowDelegate : public QStyledItemDelegate {
public:
    FileRowDelegate(StorageFileListModel* model, StorageFileList* list)
        : QStyledItemDelegate(list)
        , m_model(model)
        , m_list(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Ignores the item, since uniform row sizes and fitHeight() rely on one height for all
        // rows. The 3 is the gap between the two text lines, and the 18 below is a margin of 9
        // above and below, as in fileRowGeometry().
        const double texts = QFontMetricsF(nameFont()).height() + 3 + QFontMetricsF(folderFont()).height();
        return QSize(400, int(std::ceil(std::max(textScaled(28), texts))) + 18);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const StorageItem& item = m_model->items[size_t(row)];
        const QWidget* widget = m_list;
        const QString date = abbreviatedDate(item.modified);
        const QFont dateFont = kitFont(textScaled(11));
        // The date column is as wide as this row's own date, so the space for the name can differ
        // from row to row.
        const FileRowGeometry g = fileRowGeometry(option.rect, QFontMetrics(dateFont).horizontalAdvance(date));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);

        // A box that can't be ticked is drawn in the palette's disabled colours, as a disabled
        // check box is: the state alone leaves it looking like one that can.
        QStyleOptionButton box;
        box.initFrom(widget);
        box.rect = g.checkbox;
        const bool checkable = m_model->checkable(row);
        box.state = (m_model->checked(row) ? QStyle::State_On : QStyle::State_Off)
            | (checkable ? QStyle::State_Enabled : QStyle::State_None);
        box.palette.setCurrentColorGroup(checkable ? QPalette::Active : QPalette::Disabled);
        widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

        // Null on the first request for a path, as its type is looked up later. The symbol below
        // fills in until iconsChanged repaints the list, and stays if the theme has no icon.
        const QIcon icon = StorageFileIcons::shared().icon(item.url);
        if (!icon.isNull())
            icon.paint(painter, g.icon);
        else
            Symbols::draw(*painter, item.stamp.isDirectory() || item.explorerFolder ? "folder" : "doc", g.icon,
                g.icon.width(), Palette::tertiaryText().resolve(widget));

        const QFont name = nameFont();
        const QFont folder = folderFont();
        const int nameHeight = QFontMetrics(name).height();
        const int folderHeight = QFontMetrics(folder).height();
        // Centres the name, the gap and the folder as one block in the row.
        const int top = option.rect.center().y() - (nameHeight + 3 + folderHeight) / 2;
        painter->setFont(name);
        painter->setPen(Palette::primaryText(widget));
        // Elided in the middle, which keeps both the start of a long name and its extension
        // readable.
        painter->drawText(QRect(g.texts.left(), top, g.texts.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(name).elidedText(storageShownPath(storageFileName(item.url)), Qt::ElideMiddle, g.texts.width()));
        painter->setFont(folder);
        painter->setPen(Palette::secondaryText().resolve(widget));
        painter->drawText(QRect(g.texts.left(), top + nameHeight + 3, g.texts.width(), folderHeight),
            Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(folder).elidedText(storageShownPath(storageFolderName(item.url)), Qt::ElideMiddle,
                g.texts.width()));

        painter->setFont(dateFont);
        painter->drawText(g.date, Qt::AlignLeft | Qt::AlignVCenter, date);
        painter->setFont(kitFont(textScaled(12), QFont::DemiBold));
        painter->setPen(Palette::primaryText(widget));
        painter->drawText(g.size, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(storageSizeText(item.bytes)));
        Symbols::draw(*painter, "eye", g.eye, 14, Palette::tertiaryText().resolve(widget));

        painter->setPen(Palette::hoverBackground().resolve(widget));
        painter->drawLine(option.rect.left() + 14, option.rect.bottom(), option.rect.right(), option.rect.bottom());
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        // Acts on release of the left button. Returning true marks the event as handled.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const StorageItem& item = m_model->items[size_t(index.row())];
        // The date width can be 0 here because the box and the eye are placed before the date and
        // do not depend on it.
        const FileRowGeometry g = fileRowGeometry(option.rect, 0);
        const QPoint at = mouse->position().toPoint();
        // Four pixels of slack on each side turn the 16 pixel box into a 24 pixel target.
        if (g.checkbox.adjusted(-4, -4, 4, 4).contains(at)) {
            // Leaves it to the list to refuse a row that can't be ticked; the click counts as
            // handled either way.
            m_list->clickCheckbox(index.row());
            return true;
        }
        if (g.eye.adjusted(-4, -4, 4, 4).contains(at)) {
            emit m_list->previewRequested(QByteArray::fromStdString(item.url));
            return true;
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        const FileRowGeometry g = fileRowGeometry(option.rect, 0);
        if (g.eye.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Preview"), view);
            return true;
        }
        // Elsewhere in the row the default shows the tooltip role, which is the item's full path.
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    static QFont nameFont() { return kitFont(textScaled(12.5), QFont::Medium); }
    static QFont folderFont() { return kitFont(textScaled(10.5)); }

    StorageFileListModel* m_model;
    StorageFileList* m_list;
};

} // namespace

StorageFileList::StorageFileList(QWidget* parent)
    : QListView(parent)
{
    m_model = new StorageFileListModel(this);
    setModel(m_model);
    setItemDelegate(new FileRowDelegate(m_model, this));
    // Lets the view measure one row and use that height for the rest, which holds because
    // sizeHint() ignores the index.
    setUniformItemSizes(true);
    // Ticks live in the model's own set, so Qt's selection is switched off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar is needed, as fitHeight() makes the widget as tall as its rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Icon types arrive after the rows are first painted, so the viewport is repainted when they
    // do.
    connect(&StorageFileIcons::shared(), &StorageFileIcons::iconsChanged, viewport(), qOverload<>(&QWidget::update));
    // Row height follows the text scale, so the fixed height has to be worked out again.
    connect(&TextScale::shared(), &TextScale::changed, this, [this] { fitHeight(); });
    // Needs the model and the delegate set above, as it reads both.
    fitHeight();
}

void StorageFileList::setItems(std::vector<StorageItem> items)
{
    m_model->reset(std::move(items));
    // A different number of rows needs a different fixed height.
    fitHeight();
}

const std::vector<StorageItem>& StorageFileList::items() const
{
    return m_model->items;
}

void StorageFileList::setSelected(const std::set<std::string>& selected)
{
    // An unchanged set causes no repaint, so owners can call this freely.
    if (selected == m_model->selected)
        return;
    m_model->selected = selected;
    viewport()->update();
}

void StorageFileList::setLocked(bool locked)
{
    if (locked == m_model->locked)
        return;
    m_model->locked = locked;
    viewport()->update();
}

bool StorageFileList::rowChecked(int row) const
{
    return m_model->checked(row);
}

bool StorageFileList::rowCheckable(int row) const
{
    return m_model->checkable(row);
}

void StorageFileList::clickCheckbox(int row)
{
    // Guards against a row that no longer exists before asking the model, which does not check.
    if (row < 0 || row >= int(m_model->items.size()) || !m_model->checkable(row))
        return;
    // Sends the state the user wants, the opposite of the current one, and leaves the set alone.
    // The box changes once the owner passes the new set to setSelected().
    emit toggled(QByteArray::fromStdString(m_model->items[size_t(row)].url), !m_model->checked(row));
}

void StorageFileList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // Copied before the menu opens: exec() runs its own event loop, in which setItems() could
    // replace the items, and the actions must still mean the row that was clicked.
    const QByteArray path = QByteArray::fromStdString(m_model->items[size_t(index.row())].url);
    QMenu menu(this);
    menu.addAction(QStringLiteral("Preview"), this, [this, path] { emit previewRequested(path); });
    menu.addAction(QStringLiteral("Show in Files"), this, [this, path] { emit revealRequested(path); });
    menu.addAction(QStringLiteral("Ignore Item"), this, [this, path] { emit ignoreRequested(path); });
    menu.exec(event->globalPos());
}

void StorageFileList::fitHeight()
{
    // An empty option and index are enough, because the delegate's size depends only on the fonts
    // and text scale. Three rows of 50 give a height of 150, and an empty list collapses to 0.
    const int rowHeight = itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()).height();
    setFixedHeight(rowHeight * int(m_model->items.size()));
}

} // namespace tarnel
