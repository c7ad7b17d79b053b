/*
 * Shows groups of storage items as a flat list whose rows imitate a tree. The model holds the
 * groups, the open and expanded state and the rows worked out from them by storageOutlineRows; a
 * change to groups or state must be followed by rebuild, which replaces the rows and fits the
 * widget's height. The delegate measures, paints and hit-tests from one shared geometry and queues
 * clicks back to the view, which changes its own state or emits a signal for the screen. Folder
 * trees are built on a worker thread and brought back to the main thread, where a key tells
 * whether the result is still current.
 */
#include "ui/storage/StorageOutline.h"

#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QToolTip>

namespace tarnel {

using RowKind = StorageOutlineRow::Kind;

// Plain storage for the view and the delegate, which read and write its fields directly. Qt itself
// gets only the text of a row; the delegate reads the rest from the rows.
class StorageOutlineModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return text(index.row());
        return {};
    }

    // Looks the item up by the two positions stored in the row, without a range check. The row
    // must therefore have been made from the present groups and must belong to an item, as root
    // and entry rows do.
    const StorageItem& item(const StorageOutlineRow& row) const
    {
        return groups[size_t(row.group)].items[size_t(row.item)];
    }

    // The wording of a row for Qt and for accessibility. The delegate draws names and sizes
    // separately and uses this text only for the "Show more" row.
    QString text(int index) const
    {
        const StorageOutlineRow& row = rows[size_t(index)];
        switch (row.kind) {
        case RowKind::groupHeader:
            return groups[size_t(row.group)].title.value_or(QString());
        case RowKind::root:
            return storageShownPath(storageFileName(row.path));
        case RowKind::entry:
            return storageShownPath(storageFileName(row.path)) + QStringLiteral(", ")
                + QString::fromStdString(storageSizeText(row.entry->bytes));
        case RowKind::building:
            return QStringLiteral("Reading\u2026");
        case RowKind::emptyFolder:
            return QStringLiteral("Empty folder");
        case RowKind::showMore:
            return QStringLiteral("Show %1 more files").arg(row.more);
        }
        return {};
    }

    // Works out the checkbox afresh on each call, in the order shown, ticked, enabled. Painting,
    // layout and clicking all ask here, so they cannot disagree about a row.
    StorageCheck check(int index) const
    {
        const StorageOutlineRow& row = rows[size_t(index)];
        switch (row.kind) {
        case RowKind::groupHeader: {
            const auto& group = groups[size_t(row.group)];
            // A header's tick arrives with its group and is not derived from the selected set.
            // After a change of selection the screen has to hand in groups with a new allSelected
            // for the header to follow.
            return { true, group.allSelected, group.checkEnabled && !locked };
        }
        case RowKind::root:
            if (reviewOnly)
                return { false, false, false };
            return storageRootCheck(item(row), selected, locked);
        case RowKind::entry:
            return storageEntryCheck(item(row), *row.entry, row.listParent, selected, locked, reviewOnly);
        default:
            return { false, false, false };
        }
    }

    // The swap has to sit between the begin and end calls, so that the view drops its cached
    // indexes and sizes along with the old rows.
    void reset(std::vector<StorageOutlineRow> next)
    {
        beginResetModel();
        rows = std::move(next);
        endResetModel();
    }

    std::vector<StorageOutlineGroup> groups;
    StorageOutlineState state;
    // Derived from groups and state. The rows refer to groups and items by position, so they are
    // stale as soon as groups is replaced.
    std::vector<StorageOutlineRow> rows;
    std::set<std::string> selected;
    bool locked = false;
    bool reviewOnly = false;
};

namespace {

constexpr int RootInset = 14;
constexpr int TreeInset = 22;
// Each level moves a row 19 pixels to the right: with TreeInset 22, depth 0 starts at 22 and depth
// 2 at 60.
constexpr int NestIndent = 19;
// Checkbox 16, gap 9, icon 18, gap 9, which makes 52. Added to RootInset, it puts the name, path
// and note of a root row 66 pixels from the left edge.
constexpr int NoteIndent = 16 + 9 + 18 + 9;

// Fonts for measuring and for painting both come from here, so row heights and drawn text follow
// the same text scale.
QFont outlineFont(double points, QFont::Weight weight = QFont::Normal)
{
    return kitFont(textScaled(points), weight);
}

// Where the parts of one row sit.
struct OutlineRowGeometry {
    QRect checkbox;
    QRect body;    // the button area: opens, previews or pages
    QRect chevron; // empty when the row has none
    QRect note;    // root rows: the partial or review-only line
    // Left edge of the vertical guide line; a negative value means that none is drawn.
    int guideX = -1;
};

QString partialNote()
{
    return QStringLiteral("Some files couldn't be read. This is a partial size; check permissions and scan again.");
}

} // namespace

// Every row kind has its measure in sizeHint, its areas in geometry and its drawing in paint. The
// same paddings appear in all three, so a change to one has to be carried over to the others or
// text and click areas drift apart.
class StorageOutlineDelegate : public QStyledItemDelegate {
public:
    StorageOutlineDelegate(StorageOutlineModel* model, StorageOutline* view)
        : QStyledItemDelegate(view)
        , m_model(model)
        , m_view(view)
    {
    }

    // Splits the row's rectangle into its areas, for painting and hit-testing alike.
    // QRect::right() is the last pixel inside: a checkbox at 14 that is 16 wide ends at 29, so a
    // gap of 9 starts the body at 38.
    OutlineRowGeometry geometry(const StorageOutlineRow& row, const QRect& rect) const
    {
        OutlineRowGeometry g;
        switch (row.kind) {
        case RowKind::groupHeader: {
            const int midY = rect.center().y();
            g.checkbox = QRect(rect.left() + 14, midY - 8, 16, 16);
            g.body = QRect(g.checkbox.right() + 10, rect.top(), rect.right() - g.checkbox.right() - 10, rect.height());
            break;
        }
        // In a row 600 wide starting at 0, the checkbox is at 14, the body runs from 38 to 566 and
        // the chevron starts at 567. The checkbox place is kept even when no checkbox is shown, so
        // the names of all root rows line up.
        case RowKind::root: {
            const int line = rootLineHeight();
            const QRect top(rect.left() + RootInset, rect.top() + 10, rect.width() - 2 * RootInset, line);
            g.checkbox = QRect(top.left(), top.top() + 1, 16, 16);
            g.chevron = QRect(top.right() - 18, top.top(), 18, 20);
            g.body = QRect(g.checkbox.right() + 9, rect.top(), g.chevron.left() - g.checkbox.right() - 9, 10 + line + 10);
            // The note starts under the name.
            g.note = QRect(rect.left() + RootInset + NoteIndent, top.bottom() + 1, rect.width() - RootInset * 2 - NoteIndent,
                rect.bottom() - top.bottom() - 1);
            break;
        }
        case RowKind::entry: {
            const int left = rect.left() + TreeInset + row.depth * NestIndent;
            g.guideX = left;
            const int midY = rect.center().y();
            int x = left + 10;
            // Unlike root rows, an entry without a checkbox moves its body left into the free
            // place. At depth 2 the guide is at 60; the body starts at 94 with a checkbox and at
            // 70 without.
            if (m_model->check(rowIndex(row)).shown) {
                g.checkbox = QRect(x, midY - 8, 16, 16);
                x += 16 + 8;
            }
            g.body = QRect(x, rect.top(), rect.right() - 10 - x, rect.height());
            break;
        }
        default: {
            const int left = rect.left() + TreeInset + row.depth * NestIndent;
            g.guideX = row.kind == RowKind::building ? -1 : left;
            g.body = QRect(left + 10, rect.top(), rect.right() - left - 20, rect.height());
            break;
        }
        }
        return g;
    }

    // Finds the index from the address, so the argument must be a reference into the model's own
    // rows. A copied row would give a meaningless number.
    int rowIndex(const StorageOutlineRow& row) const { return int(&row - m_model->rows.data()); }

    // Height of the name line, a gap of 3 and the path line. paintRoot places the path by the same
    // sum.
    static int rootLineHeight()
    {
        return QFontMetrics(outlineFont(11.5, QFont::Medium)).height() + 3 + QFontMetrics(outlineFont(10)).height();
    }

    // Extra height below a root row's two lines. A partial result takes precedence over a blocked
    // reason, the same order paintRoot uses. The width must be that of the note area, since it
    // decides how many lines the partial note wraps to; for a row 600 wide it is 600 - 28 - 52 =
    // 520.
    int noteHeight(const StorageItem& item, int width) const
    {
        if (!item.complete) {
            // The lower limit of 100 keeps a view that has no real width yet from measuring a note
            // of one word per line.
            const QRect bound = QFontMetrics(outlineFont(10)).boundingRect(
                QRect(0, 0, std::max(width, 100), 1000), Qt::TextWordWrap, partialNote());
            return bound.height() + 8;
        }
        if (item.blockedReason)
            return QFontMetrics(outlineFont(9.5)).height() + 6;
        return 0;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const StorageOutlineRow& row = m_model->rows[size_t(index.row())];
        // Before the first layout or in fitHeight one of the two widths may be all there is, so
        // the larger one is used.
        const int width = std::max(option.rect.width(), m_view->viewport()->width());
        switch (row.kind) {
        case RowKind::groupHeader:
            return { width, 14 + std::max(20, QFontMetrics(outlineFont(13, QFont::DemiBold)).height()) + 14 };
        case RowKind::root:
            return { width, 10 + rootLineHeight() + 10 + noteHeight(m_model->item(row), width - RootInset * 2 - NoteIndent) };
        case RowKind::entry:
            return { width, 7 + std::max(16, QFontMetrics(outlineFont(10.5)).height()) + 7 };
        default:
            return { width, 10 + QFontMetrics(outlineFont(10.5)).height() + 10 };
        }
    }

    // Draws what the row kinds share, that is the header background, checkbox and guide line, then
    // leaves the rest to the kind. The painter is saved and restored because the pen, font and
    // render hint would otherwise carry over to the next row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const StorageOutlineRow& row = m_model->rows[size_t(index.row())];
        const OutlineRowGeometry g = geometry(row, option.rect);
        const QWidget* w = m_view;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (row.kind == RowKind::groupHeader)
            painter->fillRect(option.rect, Palette::track().withOpacity(0.6).resolve(w));
        const StorageCheck check = m_model->check(index.row());
        if (check.shown && !g.checkbox.isEmpty()) {
            QStyleOptionButton box;
            box.rect = g.checkbox;
            box.state = (check.on ? QStyle::State_On : QStyle::State_Off)
                | (check.enabled ? QStyle::State_Enabled : QStyle::State_None);
            w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, w);
        }
        if (g.guideX >= 0) {
            painter->setPen(QPen(Palette::hoverBackground().resolve(w), 1));
            painter->drawLine(QPointF(g.guideX + 0.5, option.rect.top()), QPointF(g.guideX + 0.5, option.rect.bottom() + 1));
        }
        switch (row.kind) {
        case RowKind::groupHeader:
            paintHeader(painter, row, g);
            break;
        case RowKind::root:
            paintRoot(painter, row, g, option.rect);
            break;
        case RowKind::entry:
            paintEntry(painter, row, g);
            break;
        case RowKind::building: {
            painter->setPen(QPen(Palette::secondaryText().resolve(w), 2));
            const QRect spin(g.body.left() + 2, g.body.center().y() - 6, 12, 12);
            // QPainter counts angles in sixteenths of a degree, so this is a fixed three-quarter
            // circle.
            painter->drawArc(spin, 0, 270 * 16);
            break;
        }
        case RowKind::emptyFolder:
            painter->setFont(outlineFont(10));
            painter->setPen(Palette::tertiaryText().resolve(w));
            painter->drawText(g.body, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Empty folder"));
            break;
        case RowKind::showMore:
            painter->setFont(outlineFont(10.5));
            painter->setPen(Palette::disk().resolve(w));
            painter->drawText(g.body, Qt::AlignLeft | Qt::AlignVCenter, m_model->text(index.row()));
            break;
        }
        painter->restore();
    }

    // Places the badge, title and count from the left and the chevron and size from the right. The
    // title is read without a test, so a header row must belong to a group that has one.
    void paintHeader(QPainter* painter, const StorageOutlineRow& row, const OutlineRowGeometry& g) const
    {
        const QWidget* w = m_view;
        const auto& group = m_model->groups[size_t(row.group)];
        QRect r = g.body;
        const QRectF badge(r.left(), r.center().y() - 10, 20, 20);
        IconBadge::paint(*painter, badge, group.symbol, Palette::disk().resolve(w));
        int x = int(badge.right()) + 10;
        const QFont title = outlineFont(13, QFont::DemiBold);
        painter->setFont(title);
        painter->setPen(Palette::primaryText(w));
        const int titleWidth = QFontMetrics(title).horizontalAdvance(*group.title);
        painter->drawText(QRect(x, r.top(), titleWidth + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, *group.title);
        x += titleWidth + 10;
        const QFont count = outlineFont(11);
        painter->setFont(count);
        painter->setPen(Palette::secondaryText().resolve(w));
        painter->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, group.countText);
        const QRect chevron(r.right() - 14 - 12, r.center().y() - 6, 12, 12);
        Symbols::draw(*painter, group.collapsed ? "chevron.right" : "chevron.down", chevron, 11,
            Palette::tertiaryText().resolve(w));
        painter->setFont(outlineFont(12, QFont::DemiBold));
        painter->setPen(Palette::primaryText(w));
        painter->drawText(QRect(x, r.top(), chevron.left() - 10 - x, r.height()), Qt::AlignRight | Qt::AlignVCenter,
            group.sizeText);
    }

    void paintRoot(QPainter* painter, const StorageOutlineRow& row, const OutlineRowGeometry& g, const QRect& rect) const
    {
        const QWidget* w = m_view;
        const StorageItem& item = m_model->item(row);
        const bool folder = item.stamp.isDirectory();
        const int top = rect.top() + 10;
        const QRect icon(g.checkbox.right() + 9, top, 18, 18);
        Symbols::draw(*painter, folder ? "folder.fill" : "doc.text", icon, 13, Palette::secondaryText().resolve(w));
        const QFont size = outlineFont(11.5);
        const QString sizeText = QString::fromStdString(storageRootSizeText(item));
        const int sizeWidth = QFontMetrics(size).horizontalAdvance(sizeText);
        // The row is filled from the right: the size is measured first and the name and path get
        // what remains between it and the text edge, shortened to fit.
        const QRect sizeRect(g.chevron.left() - 9 - sizeWidth, top, sizeWidth, QFontMetrics(size).height());
        painter->setFont(size);
        painter->setPen(Palette::secondaryText().resolve(w));
        painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, sizeText);
        if (folder)
            Symbols::draw(*painter,
                m_model->state.expanded.count(item.url) ? "chevron.down" : "chevron.right", g.chevron, 10,
                Palette::tertiaryText().resolve(w));
        // The name, its path and the note below share one left edge.
        const int textLeft = g.note.left();
        const int textWidth = sizeRect.left() - 9 - textLeft;
        const QFont name = outlineFont(11.5, QFont::Medium);
        const QFont path = outlineFont(10);
        const int nameHeight = QFontMetrics(name).height();
        painter->setFont(name);
        painter->setPen(Palette::primaryText(w));
        painter->drawText(QRect(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(name).elidedText(storageShownPath(storageFileName(item.url)), Qt::ElideRight, textWidth));
        painter->setFont(path);
        painter->setPen(Palette::secondaryText().resolve(w));
        // Unclipped: an underscore sits below the small font's descent.
        painter->drawText(QRect(textLeft, top + nameHeight + 3, textWidth, QFontMetrics(path).height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
            QFontMetrics(path).elidedText(storageShownPath(item.url), Qt::ElideMiddle, textWidth));
        // Same order as noteHeight, which reserved the room. The 8 pixels taken off the bottom are
        // the ones it added as a gap, and the pen is still the one set for the path.
        if (!item.complete) {
            painter->setFont(outlineFont(10));
            painter->drawText(g.note.adjusted(0, 0, 0, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                partialNote());
        } else if (item.blockedReason) {
            const QColor faint = Palette::tertiaryText().resolve(w);
            const QFont note = outlineFont(9.5);
            const int h = QFontMetrics(note).height();
            Symbols::draw(*painter, "lock", QRect(g.note.left(), g.note.top(), h, h), h - 2, faint);
            painter->setFont(note);
            painter->setPen(faint);
            painter->drawText(QRect(g.note.left() + h + 4, g.note.top(), g.note.width() - h - 4, h),
                Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Review only"));
        }
        painter->setPen(QPen(Palette::hoverBackground().resolve(w), 1));
        painter->drawLine(QPointF(rect.left() + 44, rect.bottom() + 0.5), QPointF(rect.right(), rect.bottom() + 0.5));
    }

    void paintEntry(QPainter* painter, const StorageOutlineRow& row, const OutlineRowGeometry& g) const
    {
        const QWidget* w = m_view;
        const auto& entry = *row.entry;
        const bool link = entry.stamp.isSymlink();
        const bool folder = entry.stamp.isDirectory();
        QRect r = g.body;
        const QColor faint = Palette::tertiaryText().resolve(w);
        Symbols::draw(*painter, link ? "link" : folder ? "folder" : "doc", QRect(r.left(), r.center().y() - 8, 16, 16),
            12, faint);
        // The chevron's place is kept for files too, so that the sizes of files and folders end at
        // the same edge.
        const QRect chevron(r.right() - 18, r.center().y() - 6, 18, 12);
        if (folder)
            Symbols::draw(*painter, m_model->state.open.count(entry.url) ? "chevron.down" : "chevron.right", chevron,
                10, faint);
        const QFont font = outlineFont(10.5);
        painter->setFont(font);
        // A link is told apart before a folder or file, and its own text replaces the size.
        const QString size = link ? QStringLiteral("Link \u00b7 not followed")
                                  : QString::fromStdString(storageSizeText(entry.bytes));
        const int sizeWidth = QFontMetrics(font).horizontalAdvance(size);
        const QRect sizeRect(chevron.left() - 7 - sizeWidth, r.top(), sizeWidth, r.height());
        painter->setPen(Palette::secondaryText().resolve(w));
        painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, size);
        const int nameLeft = r.left() + 16 + 7;
        // In a narrow, deeply nested row the size can reach past the name's start; the limit keeps
        // the width from going negative.
        const int nameWidth = std::max(0, sizeRect.left() - 4 - nameLeft);
        painter->setPen(Palette::primaryText(w));
        painter->drawText(QRect(nameLeft, r.top(), nameWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font).elidedText(storageShownPath(storageFileName(entry.url)), Qt::ElideMiddle, nameWidth));
    }

    // Acts on the release of the left button only. A click in the checkbox area is used up even
    // when the box cannot be changed, so it never opens the row instead.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const StorageOutlineRow& row = m_model->rows[size_t(index.row())];
        const OutlineRowGeometry g = geometry(row, option.rect);
        const QPoint at = mouse->position().toPoint();
        const int clicked = index.row();
        // The target is 4 pixels larger on each side, 24 by 24 for a box of 16.
        if (!g.checkbox.isEmpty() && g.checkbox.adjusted(-4, -4, 4, 4).contains(at)) {
            // Only the row number is carried into the queued call, not the row itself. The rows
            // may have changed by then, so clickCheckbox checks the range and the box again.
            QMetaObject::invokeMethod(m_view, [view = QPointer<StorageOutline>(m_view), clicked] {
                if (view)
                    view->clickCheckbox(clicked);
            }, Qt::QueuedConnection);
            return true;
        }
        if (g.body.contains(at) || g.chevron.contains(at)) {
            // The click can rebuild the rows under this delegate call: act after it returns.
            QMetaObject::invokeMethod(m_view, [view = QPointer<StorageOutline>(m_view), clicked] {
                if (view)
                    view->activate(clicked);
            }, Qt::QueuedConnection);
            return true;
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        const StorageOutlineRow& row = m_model->rows[size_t(index.row())];
        if (row.kind == RowKind::root) {
            const StorageItem& item = m_model->item(row);
            const OutlineRowGeometry g = geometry(row, option.rect);
            // The reason is offered only where "Review only" is drawn, which is not the case when
            // the partial note takes its place. Elsewhere on a root row the tooltip gives the full
            // path, which may be shortened on screen.
            if (item.complete && item.blockedReason && g.note.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), storageShownPath(*item.blockedReason), view);
                return true;
            }
            QToolTip::showText(event->globalPos(), storageShownPath(item.url), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    StorageOutlineModel* m_model;
    StorageOutline* m_view;
};

StorageOutline::StorageOutline(QWidget* parent)
    : QListView(parent)
{
    m_model = new StorageOutlineModel(this);
    setModel(m_model);
    setItemDelegate(new StorageOutlineDelegate(m_model, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // All row heights come from scaled fonts, so a new scale needs the sizes asked for again, not
    // just a repaint.
    connect(&TextScale::shared(), &TextScale::changed, this, [this] { rebuild(); });
    fitHeight();
}

StorageOutline::~StorageOutline() = default;

// Open folders and limits live in the state, keyed by path, so they survive new groups. The rows
// point into the old groups by position, which is why rebuild has to run before anything is
// painted or clicked.
void StorageOutline::setGroups(std::vector<StorageOutlineGroup> groups)
{
    m_model->groups = std::move(groups);
    // Trees of items that changed since they were built are built again; the old tree stays
    // on screen meanwhile.
    for (const auto& group : m_model->groups) {
        for (const auto& item : group.items) {
            if (m_model->state.expanded.count(item.url) && m_treeKeys[item.url] != storageTreeKey(item))
                buildTree(item);
        }
    }
    rebuild();
}

const std::vector<StorageOutlineGroup>& StorageOutline::groups() const
{
    return m_model->groups;
}

// Ticks are worked out while painting and do not affect the height of a row, so a repaint is
// enough. setLocked relies on the same.
void StorageOutline::setSelected(const std::set<std::string>& selected)
{
    if (selected == m_model->selected)
        return;
    m_model->selected = selected;
    viewport()->update();
}

void StorageOutline::setLocked(bool locked)
{
    if (locked == m_model->locked)
        return;
    m_model->locked = locked;
    viewport()->update();
}

void StorageOutline::setReviewOnly(bool reviewOnly)
{
    m_model->reviewOnly = reviewOnly;
    rebuild();
}

const std::vector<StorageOutlineRow>& StorageOutline::rows() const
{
    return m_model->rows;
}

StorageCheck StorageOutline::rowCheck(int row) const
{
    return m_model->check(row);
}

QString StorageOutline::rowText(int row) const
{
    return m_model->text(row);
}

// Changes nothing here: it emits the wanted new value, and the tick moves only when the screen
// hands back a new selection or new groups. Rows without a checkbox, disabled boxes and numbers
// out of range are ignored.
void StorageOutline::clickCheckbox(int index)
{
    if (index < 0 || index >= int(m_model->rows.size()))
        return;
    const StorageCheck check = m_model->check(index);
    if (!check.shown || !check.enabled)
        return;
    const StorageOutlineRow& row = m_model->rows[size_t(index)];
    if (row.kind == RowKind::groupHeader)
        emit groupToggled(row.group, !check.on);
    else
        emit toggled(QByteArray::fromStdString(row.path), !check.on);
}

void StorageOutline::activate(int index)
{
    if (index < 0 || index >= int(m_model->rows.size()))
        return;
    // A copy, because rebuild replaces the rows while the path is still in use.
    const StorageOutlineRow row = m_model->rows[size_t(index)];
    switch (row.kind) {
    case RowKind::groupHeader:
        emit groupCollapseToggled(row.group);
        break;
    case RowKind::root: {
        const StorageItem& item = m_model->item(row);
        if (item.stamp.isDirectory())
            setExpanded(item.url, !m_model->state.expanded.count(item.url));
        else
            emit previewRequested(QByteArray::fromStdString(item.url));
        break;
    }
    case RowKind::entry:
        // Tested before the folder case: links are not followed, so a click on one neither opens
        // nor previews it.
        if (row.entry->stamp.isSymlink())
            break;
        if (row.entry->stamp.isDirectory()) {
            if (m_model->state.open.count(row.path))
                m_model->state.forgetBelow(row.path);
            else
                m_model->state.open.insert(row.path);
            rebuild();
        } else {
            emit previewRequested(QByteArray::fromStdString(row.path));
        }
        break;
    case RowKind::showMore: {
        auto& limit = m_model->state.limits[row.path];
        // A folder paged for the first time has a limit of 0, which counts as one page already on
        // show. The first click thus gives two pages and the next one three.
        limit = std::max(limit, OutlinePage) + OutlinePage;
        rebuild();
        break;
    }
    default:
        break;
    }
}

// Collapsing also clears the state kept below the item. Expanding starts a build only when the
// item's key differs from that of the last build started, so reopening an unchanged item does not
// read it again.
void StorageOutline::setExpanded(const std::string& itemPath, bool expanded)
{
    auto& state = m_model->state;
    if (!expanded) {
        state.expanded.erase(itemPath);
        state.forgetBelow(itemPath);
        rebuild();
        return;
    }
    state.expanded.insert(itemPath);
    for (const auto& group : m_model->groups) {
        for (const auto& item : group.items) {
            if (item.url == itemPath && m_treeKeys[itemPath] != storageTreeKey(item))
                buildTree(item);
        }
    }
    rebuild();
}

bool StorageOutline::treeBuilding() const
{
    return !m_building.empty();
}

// Builds the tree from its own copy of the item, so the groups may be replaced while it runs. The
// worker only passes the view pointer along; it is tested and used on the main thread.
void StorageOutline::buildTree(const StorageItem& item)
{
    const std::string key = storageTreeKey(item);
    // Stored before the job starts, so that further calls of setGroups with the same item do not
    // start it again.
    m_treeKeys[item.url] = key;
    m_building.insert(item.url);
    QPointer<StorageOutline> view(this);
    QThreadPool::globalInstance()->start([view, item, key] {
        auto tree = std::make_shared<const StorageTreeIndex>(StorageTreeIndex::build(item));
        // qApp outlives every view; the view itself may be gone by the time this runs.
        QMetaObject::invokeMethod(qApp, [view, path = item.url, key, tree] {
            // If the item changed from key A to key B during the build, the tree for A is dropped
            // here. The path stays in m_building until the tree for B arrives.
            if (!view || view->m_treeKeys[path] != key)
                return;
            view->m_building.erase(path);
            view->m_model->state.trees[path] = tree;
            view->rebuild();
            emit view->treeBuilt();
        }, Qt::QueuedConnection);
    });
}

// The one place where rows are made from groups and state. The height comes second because it is
// summed over the new rows.
void StorageOutline::rebuild()
{
    m_model->reset(storageOutlineRows(m_model->groups, m_model->state));
    fitHeight();
}

// Adds up the height of each row at the current width and fixes the widget to it; without rows the
// height is 0. The option's own height is left at 0 because sizeHint reads only the width.
void StorageOutline::fitHeight()
{
    int height = 0;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, viewport()->width(), 0);
    for (int i = 0; i < int(m_model->rows.size()); ++i)
        height += itemDelegate()->sizeHint(option, m_model->index(i)).height();
    setFixedHeight(height);
}

void StorageOutline::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Notes wrap by width, so the rows' heights follow it.
    if (event->oldSize().width() != event->size().width())
        fitHeight();
}

void StorageOutline::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const StorageOutlineRow& row = m_model->rows[size_t(index.row())];
    if (row.kind != RowKind::root && row.kind != RowKind::entry)
        return;
    // Copied before the menu opens: exec runs its own event loop, in which a finished tree can
    // replace the rows and leave the reference above dangling.
    const QByteArray path = QByteArray::fromStdString(row.path);
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show in Files"), this, [this, path] { emit revealRequested(path); });
    menu.exec(event->globalPos());
}

} // namespace tarnel
