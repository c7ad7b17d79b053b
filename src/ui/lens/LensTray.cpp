/*
 * Shows the files selected for removal in a tray that can be opened and closed, and takes more by
 * drag and drop. The selection and the open state live in the storage model; the widget keeps only
 * which rows it has built and for what selection. refresh() reads the model, updates the header
 * and replaces the rows if their content changed, and buildRows() then adds them in chunks as the
 * user scrolls. Clicks and drops change the model or call the owner's callbacks, and a callback
 * that is not set does nothing.
 */
#include "ui/lens/LensTray.h"

#include "model/Format.h"
#include "storage/StorageModel.h"
#include "ui/kit/Divider.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Symbols.h"
#include "ui/storage/StorageFileIcons.h"
#include "ui/storage/StorageItemDrag.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace tarnel {

namespace {

// Rows made in one go, both at first and each time scrolling nears the end.
constexpr int RowChunk = 40;

// "/a/b.txt" gives "b.txt"; a path without a slash comes back whole, and one ending in a slash
// gives an empty name.
std::string trayLastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbol button drawn in its palette's text colour, so it reads in light and dark alike.
class TrayIconButton : public QToolButton {
public:
    // Keeps the pointer, not a copy of the text, so the symbol name has to outlive the button; the
    // callers here pass string literals.
    explicit TrayIconButton(const char* symbol)
        : m_symbol(symbol)
    {
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // Tinted on showing rather than in the constructor, as the button has by then its place in
        // a window, with that window's palette and pixel ratio.
        tint();
        QToolButton::showEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            tint();
        QToolButton::changeEvent(event);
    }

private:
    void tint()
    {
        const QColor color = palette().color(QPalette::ButtonText);
        // Skips the work when the colour is unchanged. The first call gets past this, because a
        // default QColor is invalid and differs from a palette colour.
        if (color == m_tinted)
            return;
        m_tinted = color;
        setIcon(QIcon(Symbols::pixmap(m_symbol, color, 16, devicePixelRatioF())));
    }
    const char* m_symbol;
    QColor m_tinted;
};

QToolButton* trayIconButton(const char* symbol, const QString& tip, const QString& name)
{
    auto b = new TrayIconButton(symbol);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setAccessibleName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// One selected item: drags out as the listing's rows do.
class TrayRow : public QWidget {
public:
    // Left empty for a row that must not be dragged out; the move handler then treats the motion
    // as ordinary.
    std::function<void()> drag;
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_press = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Small movements during a click must not start a drag. With a start distance of 10, a
        // move of 6 across and 5 down counts as 11 and starts one.
        if ((event->buttons() & Qt::LeftButton) && drag
            && (event->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance()) {
            drag();
            return;
        }
        QWidget::mouseMoveEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor line = palette().color(QPalette::Mid);
        line.setAlphaF(0.4f);
        p.setPen(line);
        // Starts at the row's left margin of 20, and the half pixel puts the line on the last
        // pixel row.
        p.drawLine(QPointF(20, height() - 0.5), QPointF(width(), height() - 0.5));
    }

private:
    QPoint m_press;
};

} // namespace

LensTray::LensTray(StorageModel& storage, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
{
    setAcceptDrops(true);
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto header = new QHBoxLayout;
    header->setContentsMargins(20, 10, 20, 10);
    header->setSpacing(12);
    m_toggle = new QToolButton;
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    auto toggleRow = new QHBoxLayout(m_toggle);
    toggleRow->setContentsMargins(4, 2, 4, 2);
    toggleRow->setSpacing(9);
    auto trayIcon = new QLabel;
    trayIcon->setPixmap(Symbols::pixmap("tray.full.fill", Palette::fair().resolve(this), 14, devicePixelRatioF()));
    toggleRow->addWidget(trayIcon);
    toggleRow->addWidget(new KitLabel(QStringLiteral("Selected files"), 12, QFont::DemiBold));
    m_detail = new KitLabel(QString(), 12, QFont::Normal, Palette::secondaryText());
    m_detail->setTextFormat(Qt::PlainText);
    toggleRow->addWidget(m_detail);
    m_chevron = new KitLabel(QString(), 10, QFont::Normal, Palette::secondaryText());
    toggleRow->addWidget(m_chevron);
    // The labels lie over the button and would catch the pointer; passing events through makes the
    // whole area clickable. This has to come after the labels are added, since it only reaches the
    // children that exist by now.
    for (auto w : m_toggle->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toggle->setMinimumSize(toggleRow->sizeHint());
    header->addWidget(m_toggle);
    header->addStretch(1);
    m_cloud = new KitLabel(QStringLiteral("\u26a0 Includes cloud-synced items"), 11, QFont::Bold, Palette::hot());
    header->addWidget(m_cloud);
    m_clear = new QPushButton(QStringLiteral("Clear"));
    m_clear->setFlat(true);
    m_review = new QPushButton(QStringLiteral("Review Removal"));
    m_review->setDefault(true);
    header->addWidget(m_clear);
    header->addWidget(m_review);
    outer->addLayout(header);

    m_body = new QWidget;
    auto body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(makeDivider());
    m_empty = new KitLabel(QStringLiteral("Select a file or whole folder, or drag one here. Items stay in place until you "
                                          "review removal."),
        11, QFont::Normal, Palette::secondaryText());
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(16, 16, 16, 16);
    body->addWidget(m_empty);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch holds the rows at the top. It stays the last item for good: clearRows() leaves
    // it in place and buildRows() inserts in front of it.
    m_rows->addStretch(1);
    m_scroll->setWidget(list);
    // The open tray is as tall with no item as with many: the first item ticked would
    // otherwise grow it and move the screen above under the pointer.
    const int listHeight = int(textScaled(170));
    m_scroll->setFixedHeight(listHeight);
    m_empty->setFixedHeight(listHeight);
    m_empty->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->addWidget(m_scroll);
    outer->addWidget(m_body);

    connect(m_toggle, &QToolButton::clicked, this, [this] {
        m_storage.setLensTrayExpanded(!m_storage.lensTrayExpanded());
        refresh();
    });
    // Changes only the model; the rows on screen follow with the next refresh().
    connect(m_clear, &QPushButton::clicked, this, [this] { m_storage.clearLensSelection(); });
    connect(m_review, &QPushButton::clicked, this, [this] {
        // Read at the click, so the request covers the selection as it is then, not as it was when
        // the rows were built.
        auto items = m_storage.lensSelectionItems();
        if (!items.empty())
            m_storage.requestRemoval(items, "Review Storage Explorer items", {});
    });
    // Rows are made as they scroll into view: a selection of thousands costs the rows seen.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Builds ahead once less than one view height is left. With a view 170 high and a maximum
        // of 1000, that starts at 830. The new rows raise the maximum, so the next chunk waits for
        // further scrolling.
        if (value >= m_scroll->verticalScrollBar()->maximum() - m_scroll->height())
            buildRows(m_built + RowChunk);
    });
    refresh();
}

QString LensTray::detailText() const
{
    return m_detail->fullText();
}

bool LensTray::expanded() const
{
    return m_storage.lensTrayExpanded();
}

int LensTray::builtRows() const
{
    return m_built;
}

// Removal or a running scan locks the tray: no clearing, no review, no taking out of single items
// and no drops.
bool LensTray::busy() const
{
    return m_storage.removalBusy() || m_storage.scanning().has_value();
}

// Brings the tray in line with the model and may be called at any time. The header is updated on
// each call, even when closed, so the count, size and cloud warning stay visible; the rows are
// replaced only when their paths or key differ.
void LensTray::refresh()
{
    const auto items = m_storage.lensSelectionItems();
    uint64_t bytes = 0;
    bool synced = false;
    for (const auto& item : items) {
        bytes += item.bytes;
        synced = synced || !item.syncServices.empty();
    }
    m_detail->setText(QString::fromStdString(std::to_string(items.size()) + " \u00b7 " + bytesText(double(bytes), true)));
    const bool open = m_storage.lensTrayExpanded();
    m_chevron->setText(open ? QStringLiteral("\u2304") : QStringLiteral("\u2303"));
    // The button takes its labels' room: its own size hint knows nothing of them.
    m_toggle->setMinimumSize(m_toggle->layout()->sizeHint());
    m_toggle->setAccessibleName((open ? QStringLiteral("Collapse") : QStringLiteral("Expand"))
        + QStringLiteral(" selected files, %1 items").arg(items.size()));
    m_cloud->setVisible(synced);
    m_clear->setVisible(!items.empty());
    m_clear->setEnabled(!busy());
    m_review->setEnabled(!items.empty() && !busy());
    m_body->setVisible(open);
    m_empty->setVisible(open && items.empty());
    m_scroll->setVisible(open && !items.empty());
    // A closed tray holds no rows. Emptying the key as well makes the next opening differ from it,
    // so the rows are built again.
    if (!open) {
        clearRows();
        m_rowsKey.clear();
        return;
    }
    // Rows follow the selection, the sizes' basis and whether removal is possible now;
    // any other redraw of the screen leaves them (and a click on one) alone.
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const auto& item : items)
        paths.push_back(item.url);
    // Three items of 1200 bytes in all give "1200|idle|3". A change of size basis shows up through
    // the total, and the busy part renews the rows so that their remove buttons are enabled or
    // disabled.
    const std::string key = std::to_string(bytes) + (busy() ? "|busy|" : "|idle|") + std::to_string(items.size());
    if (paths == m_shown && key == m_rowsKey)
        return;
    // The order matters: clearRows() empties m_shown, so the new paths are stored after it, and
    // buildRows() limits itself by the size of m_shown, so they have to be there before it.
    clearRows();
    m_rowsKey = key;
    m_shown = std::move(paths);
    buildRows(RowChunk);
}

void LensTray::clearRows()
{
    // Stops at one item, the trailing stretch.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        if (QWidget* w = item->widget()) {
            // A row's own remove button may have led here, so the row is hidden now and deleted
            // only once the event loop runs again.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget it held.
        delete item;
    }
    m_built = 0;
    m_shown.clear();
}

// Extends the list from m_built up to the given number of rows and leaves existing rows alone, so
// repeated calls are harmless.
void LensTray::buildRows(int upTo)
{
    const auto items = m_storage.lensSelectionItems();
    // The selection is read afresh and may have changed since refresh() stored its paths, so the
    // shorter of the two lists sets the limit. With 40 rows built and 55 items, a request for 80
    // adds 15.
    const int end = std::min<int>(upTo, int(std::min(items.size(), m_shown.size())));
    for (int i = m_built; i < end; ++i) {
        const StorageItem& item = items[size_t(i)];
        // Copied, because the handlers below keep the path long after this list of items is gone.
        const std::string path = item.url;
        const QString name = storageShownPath(trayLastComponent(path));
        auto row = new TrayRow;
        auto layout = new QHBoxLayout(row);
        layout->setContentsMargins(20, 10, 20, 10);
        layout->setSpacing(12);
        auto icon = new QLabel;
        // For a remote cloud item the icon lookup by path is skipped; it gets the plain folder or
        // document symbol, as does a file whose icon comes back null.
        const QIcon own = item.cloudRemote ? QIcon() : StorageFileIcons::shared().icon(path);
        icon->setPixmap(own.isNull() ? Symbols::pixmap(item.explorerFolder ? "folder.fill" : "doc.fill",
                                           Palette::secondaryText().resolve(this), 20, devicePixelRatioF())
                                     : own.pixmap(20, 20));
        layout->addWidget(icon);
        auto nameButton = new QToolButton;
        nameButton->setAutoRaise(true);
        nameButton->setCursor(Qt::PointingHandCursor);
        nameButton->setToolTip(QStringLiteral("Show this item in the map"));
        nameButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto column = new QVBoxLayout(nameButton);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(3);
        auto title = new QHBoxLayout;
        title->setSpacing(6);
        auto nameLabel = new KitLabel(name, 12, QFont::Medium);
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setElided(true);
        // Cutting in the middle keeps both the start of the name and its extension readable.
        nameLabel->setElideMode(Qt::ElideMiddle);
        title->addWidget(nameLabel, 1);
        if (!item.syncServices.empty())
            title->addWidget(new KitLabel(
                QString::fromStdString("\u26a0 " + joinedServiceNames(item.syncServices) + " \u00b7 deleted everywhere"),
                10, QFont::Bold, Palette::hot()));
        column->addLayout(title);
        auto where = new KitLabel(storageShownPath(path), 11, QFont::Normal, Palette::secondaryText());
        where->setTextFormat(Qt::PlainText);
        where->setElided(true);
        where->setElideMode(Qt::ElideMiddle);
        column->addWidget(where);
        for (auto w : nameButton->findChildren<QWidget*>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The button's own size hint ignores the layout inside it, so the height for both lines is
        // set by hand.
        nameButton->setMinimumHeight(column->sizeHint().height());
        layout->addWidget(nameButton, 1);
        auto size = new KitLabel(QString::fromStdString(bytesText(double(item.bytes), true)), 11, QFont::Medium);
        layout->addWidget(size);
        QToolButton* look = item.explorerFolder
            ? trayIconButton("folder", QStringLiteral("Inspect folder contents"), QStringLiteral("Inspect contents of ") + name)
            : trayIconButton("eye", QStringLiteral("Preview"), QStringLiteral("Preview ") + name);
        layout->addWidget(look);
        auto remove = trayIconButton("xmark.circle", QString(), QStringLiteral("Remove ") + name + QStringLiteral(" from selection"));
        remove->setToolTip(QStringLiteral("Remove from selection"));
        // Fixed when the row is made; it follows later changes because the busy state is part of
        // the rows' key.
        remove->setEnabled(!busy());
        layout->addWidget(remove);
        const bool folder = item.explorerFolder;
        // The callback is looked up at the click, so the owner may set it after the rows exist.
        connect(nameButton, &QToolButton::clicked, this, [this, path] { if (showInMap) showInMap(path); });
        connect(look, &QToolButton::clicked, this, [this, path, folder] {
            if (folder) {
                if (inspectFolder)
                    inspectFolder(path);
            } else if (preview) {
                preview(path);
            }
        });
        connect(remove, &QToolButton::clicked, this, [this, path] { m_storage.deselectLensPath(path); });
        // Remote cloud items get no drag handler, so their rows cannot be dragged out.
        if (!item.cloudRemote)
            row->drag = [this, path] { if (dragOut) dragOut(path); };
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
    // A request below the number already built must not lower the count, or the next call would
    // make those rows twice.
    m_built = std::max(m_built, end);
}

void LensTray::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background changes while an acceptable drag is over the tray, as the sign that it can be
    // dropped here.
    p.fillRect(rect(), (m_targeted ? Palette::cautionBackground() : Palette::cardBackground()).resolve(this));
    p.setPen(QColor(128, 128, 128, 60));
    p.drawLine(rect().topLeft(), rect().topRight());
}

bool LensTray::accepts(const QDropEvent* event) const
{
    // Any process can offer our private type: only this process's own drags count.
    return event->source() != nullptr && event->mimeData()->hasFormat(StorageItemMimeType) && !busy();
}

void LensTray::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accepts(event))
        return event->ignore();
    // Dropping only selects the item, so the action is a copy and tells the source that nothing
    // was moved.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_targeted = true;
    update();
}

void LensTray::dragMoveEvent(QDragMoveEvent* event)
{
    // Asked again on each move, since a scan or removal may start while the drag is under way.
    if (accepts(event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void LensTray::dragLeaveEvent(QDragLeaveEvent*)
{
    m_targeted = false;
    update();
}

// Adds one path to the selection and returns whether the model took it. Being busy or a refusal by
// the model gives false and leaves the tray closed if it was.
bool LensTray::takeDropped(const std::string& path)
{
    if (busy())
        return false;
    // The path is a request: the selection rules are asked again.
    if (!m_storage.selectLensPath({ path }))
        return false;
    if (!m_storage.lensTrayExpanded()) {
        // Opens the tray so the user sees what was dropped; the rows need the refresh() that
        // follows.
        m_storage.setLensTrayExpanded(true);
        refresh();
    }
    return true;
}

void LensTray::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight is cleared here, before any of the
    // exits below.
    m_targeted = false;
    update();
    if (!accepts(event))
        return event->ignore();
    // Data of the right type may still yield no path; then nothing is selected.
    if (auto path = storageItemPath(*event->mimeData())) {
        takeDropped(*path);
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

} // namespace tarnel
