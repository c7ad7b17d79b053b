#include "ui/lens/LensListing.h"

#include "model/Format.h"
#include "ui/kit/Divider.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace tarnel {

void LensListingModel::setRows(std::vector<LensListingRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void LensListingModel::setLimit(int limit)
{
    if (limit == m_limit)
        return;
    beginResetModel();
    m_limit = limit;
    endResetModel();
}

void LensListingModel::setFocused(std::optional<std::string> path)
{
    if (path == m_focused)
        return;
    m_focused = std::move(path);
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), { FocusedRole });
}

void LensListingModel::setHovered(std::optional<std::string> path)
{
    if (path == m_hovered)
        return;
    m_hovered = std::move(path);
    if (!m_rows.empty())
        emit dataChanged(index(0), index(rowCount() - 1), { FocusedRole });
}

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
    return built + (int(m_rows.size()) > m_limit ? 1 : 0);
}

QVariant LensListingModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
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
        return QString::fromStdString(row.path);
    case FocusedRole:
        return (m_focused == row.path ? 1 : 0) | (m_hovered == row.path ? 2 : 0);
    default:
        return {};
    }
}

namespace {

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
    return QSize(200, int(textScaled(more ? 34 : 38)));
}

void LensListingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(option.rect).adjusted(14, 0, -14, 0);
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
    if (marks & 1)
        painter->fillRect(option.rect, Palette::accent().withOpacity(0.16).resolve(widget));
    else if (marks & 2)
        painter->fillRect(option.rect, Palette::hoverBackground().resolve(widget));
    const QColor swatch = row->color.value_or(Palette::tertiaryText().resolve(widget));
    painter->setPen(Qt::NoPen);
    painter->setBrush(swatch);
    const double mid = r.center().y() - 3;
    painter->drawRoundedRect(QRectF(r.left(), mid - 5, 10, 10), 3, 3);
    if (row->selected) {
        painter->setBrush(Palette::accent().resolve(widget));
        painter->drawEllipse(QPointF(r.left() + 5, mid), 3, 3);
    }
    const QFont sizeFont = kitFont(textScaled(11));
    const QString sizeText = QString::fromStdString((row->complete ? "" : "\u2265 ") + bytesText(double(row->bytes), true));
    const double sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(sizeText);
    const QRectF nameBox(r.left() + 18, mid - 9, r.width() - 18 - sizeWidth - 10, 18);
    const QFont nameFont = kitFont(textScaled(12), row->isFolder ? QFont::Medium : QFont::Normal);
    painter->setFont(nameFont);
    painter->setPen(widget ? widget->palette().color(QPalette::WindowText) : Qt::black);
    QString name = storageShownPath(row->name);
    if (row->isFolder)
        name += QChar('/');
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(nameFont).elidedText(name, Qt::ElideMiddle, nameBox.width()));
    painter->setFont(sizeFont);
    painter->setPen(Palette::secondaryText().resolve(widget));
    painter->drawText(QRectF(r.right() - sizeWidth, mid - 9, sizeWidth, 18), Qt::AlignRight | Qt::AlignVCenter, sizeText);
    // The share of the folder, under the name.
    const QRectF track(r.left() + 18, mid + 11, r.width() - 18, 3);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Palette::track().resolve(widget));
    painter->drawRoundedRect(track, 1.5, 1.5);
    QColor bar = swatch;
    bar.setAlphaF(0.8f);
    painter->setBrush(bar);
    painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * std::clamp(row->share, 0.0, 1.0), 3), 1.5, 1.5);
    painter->restore();
}

namespace {

// Reports hover and double clicks of the list's rows to the panel.
class LensListView : public QListView {
public:
    std::function<void(const QModelIndex&)> hoverIndex;
    using QListView::QListView;

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        QListView::mouseMoveEvent(event);
        if (hoverIndex)
            hoverIndex(indexAt(event->position().toPoint()));
    }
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
    auto list = new LensListView;
    m_view = list;
    m_view->setModel(m_model);
    m_view->setItemDelegate(new LensListingDelegate(m_view));
    m_view->setMouseTracking(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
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

    list->hoverIndex = [this](const QModelIndex& index) {
        if (!hovered)
            return;
        if (!index.isValid() || index.data(LensListingModel::MoreRole).toBool())
            hovered(std::nullopt);
        else
            hovered(index.data(LensListingModel::PathRole).toString().toStdString());
    };
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(LensListingModel::MoreRole).toBool()) {
            if (showMore)
                showMore();
        } else if (clicked) {
            clicked(index.data(LensListingModel::PathRole).toString().toStdString());
        }
    });
    connect(m_view, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.data(LensListingModel::MoreRole).toBool() && doubleClicked)
            doubleClicked(index.data(LensListingModel::PathRole).toString().toStdString());
    });
    connect(m_view, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_view->indexAt(at);
        if (index.isValid() && !index.data(LensListingModel::MoreRole).toBool() && contextMenu)
            contextMenu(index.data(LensListingModel::PathRole).toString().toStdString(),
                m_view->viewport()->mapToGlobal(at));
    });
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        if (showAll)
            showAll();
    });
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

void LensListingPanel::refreshCount()
{
    const int total = m_model->total();
    m_count->setText(total == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(total));
    m_empty->setVisible(total == 0);
    m_view->setVisible(total > 0);
}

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
    if (position + 1 > m_model->limit())
        m_model->setLimit(position + 1);
    m_view->scrollTo(m_model->index(position), QAbstractItemView::PositionAtCenter);
}

} // namespace tarnel
