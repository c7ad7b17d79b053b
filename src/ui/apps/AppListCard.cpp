/*
 * Shows one card that lists the sample's apps or its single processes, with a mode switch, a
 * search field and a button for the rows held back. Signals and user input lead to refresh(),
 * which picks and orders the items from the model's current snapshot; placeRows() then fills and
 * positions only the rows near the visible part of the page, from pools of widgets reused by
 * position. Scrolling arrives through event filters at rowsMoved(), which places the same items
 * again. The items point into the snapshot, so after a new sample they must be rebuilt before they
 * are read. m_refreshing and m_placing keep the events set off by this work from starting it again
 * inside itself.
 */
#include "app/AppModel.h"
#include "ui/apps/AppListCard.h"

#include "model/Preferences.h"
#include "platform/UserDefaults.h"
#include "ui/apps/AppRow.h"
#include "ui/apps/FlatProcessRow.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/SegmentedPicker.h"
#include "ui/hover/HoverDetailsCenter.h"
#include "ui/hover/MenuTracking.h"
#include "ui/kit/Card.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotRendering.h"
#include "ui/kit/SnapshotSegments.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace tarnel {

namespace {

// The capsule behind the search field.
class SearchCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF box(rect());
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(shape, Palette::raisedBackground().resolve(this));
        const double size = textScaled(10);
        Symbols::draw(painter, "magnifyingglass", QRectF(7, 0, size, box.height()), size,
            Palette::tertiaryText().resolve(this));
    }
};

// The order must follow the values of ListMode: the picker's index is cast straight to a mode, and
// the mode back to an index.
QStringList modeTitles()
{
    return { qs(std::string(listModeTitle(ListMode::apps))), qs(std::string(listModeTitle(ListMode::processes))) };
}

constexpr int RowSpacing = 2;

// The events after which other rows may be in sight. A new parent counts too, since it can put the
// rows under another scroll area.
bool movesRows(QEvent::Type type)
{
    return type == QEvent::Move || type == QEvent::Resize || type == QEvent::ParentChange || type == QEvent::Show;
}
// Rows built beyond each edge of the page, so that a short scroll shows filled rows at once.
constexpr int SliceMargin = 120;

// Which of the rows of `heights` meet the span (all without one), where each starts, and the
// height of them all.
struct RowSlice {
    // A half-open range: rows from first up to, but not including, last. tops and height cover
    // every row, in sight or not.
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<int> tops;
    int height = 0;
};

// Example: 20 rows of 40 start at 0, 42, 84 and so on, 838 high in all. The span 200 to 300 widens
// to 80 to 420. The first top past 80 is row 2, but row 1 ends at 82 and still shows, so first
// becomes 1; row 10 starts at 420, so last is 10 and rows 1 to 9 are placed.
RowSlice sliceRows(const std::vector<int>& heights, std::optional<std::pair<int, int>> span)
{
    RowSlice slice;
    slice.tops.reserve(heights.size());
    int y = 0;
    for (int height : heights) {
        slice.tops.push_back(y);
        y += height + RowSpacing;
    }
    // The loop adds a gap after each row; the one after the last row is taken off again. With no
    // rows there is no gap to take off.
    slice.height = heights.empty() ? 0 : y - RowSpacing;
    slice.last = heights.size();
    if (!span)
        return slice;
    const int from = span->first - SliceMargin;
    const int to = span->second + SliceMargin;
    // The first row whose bottom passes `from`, and the first whose top reaches `to`.
    slice.first = std::size_t(std::upper_bound(slice.tops.begin(), slice.tops.end(), from) - slice.tops.begin());
    if (slice.first > 0 && slice.tops[slice.first - 1] + heights[slice.first - 1] > from)
        --slice.first;
    slice.last = std::size_t(std::lower_bound(slice.tops.begin(), slice.tops.end(), to) - slice.tops.begin());
    slice.last = std::max(slice.first, slice.last);
    return slice;
}

// Hides the pool's rows outside [first, last) and lists those inside, in order.
template <typename Row>
void closeSlice(const std::vector<Row*>& pool, std::vector<Row*>& shown, std::size_t first, std::size_t last)
{
    // Slots can be null: a jump down the list grows the pool past positions that never got a row.
    for (std::size_t i = 0; i < pool.size(); ++i)
        if ((i < first || i >= last) && pool[i] && !pool[i]->isHidden())
            pool[i]->hide();
    // An empty range may lie beyond the end of the pool, so no iterators are formed from it.
    // Otherwise the caller has already made a row for each slot of the range.
    if (first < last)
        shown.assign(pool.begin() + std::ptrdiff_t(first), pool.begin() + std::ptrdiff_t(last));
    else
        shown.clear();
}

} // namespace

// The rows' place in the card: as tall as every row would be, holding only the rows in sight
// (placed by hand), so that an update costs the same for 60 rows as for 2,000.
class ListRowsArea : public QWidget {
public:
    ListRowsArea(std::function<void()> place, QWidget* parent)
        : QWidget(parent)
        , m_place(std::move(place))
    {
        setFixedHeight(0);
    }
    void setRowsHeight(int height)
    {
        // The early return stops a placement that leaves the height as it was from asking the
        // layouts above for more work.
        if (height == m_height)
            return;
        m_height = height;
        setFixedHeight(height);
    }

protected:
    // The area has no layout of its own, so Qt sends it a LayoutRequest when a row's size hint
    // changes, and the rows below must then move.
    bool event(QEvent* event) override
    {
        // An open row grew or shrank ("Show N More").
        if (event->type() == QEvent::LayoutRequest)
            m_place();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { m_place(); }

private:
    std::function<void()> m_place;
    int m_height = 0;
};

AppListCard::AppListCard(AppModel& model, Preferences& preferences, Metric metric, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_metric(metric)
    , m_mode(readListMode(preferences.defaults()))
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);

    m_header = new QWidget(content);
    auto* headerBlock = new QVBoxLayout(m_header);
    headerBlock->setContentsMargins(14, 9, 14, 9);
    headerBlock->setSpacing(8);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(10);
    m_modeSwitch = new SegmentedPicker(modeTitles(), int(m_mode), m_header);
    m_modeSwitch->setAccessibleName(QStringLiteral("Show"));
    m_modeSwitch->setToolTip(QStringLiteral(
        "Apps adds each helper process to the app it belongs to. Processes lists every process on its own."));
    connect(m_modeSwitch, &SegmentedPicker::picked, this, [this](int index) { setMode(ListMode(index)); });
    headerRow->addWidget(m_modeSwitch);
    headerRow->addStretch(1);

    m_searchBox = new SearchCapsule(m_header);
    auto* searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(int(7 + textScaled(10) + 4), 3, 7, 3);
    // Leaves room for the glyph the capsule paints at x = 7: the glyph's width and 4 more. With an
    // unscaled glyph of 10 the text starts at 21.
    searchRow->setSpacing(4);
    m_field = new QLineEdit(m_searchBox);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_field->setFont(kitFont(textScaled(11.5)));
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text.toStdString()); });
    searchRow->addWidget(m_field);
    m_clear = new SymbolButton("xmark.circle.fill", 11, Palette::tertiaryText(), m_searchBox);
    m_clear->setAccessibleName(QStringLiteral("Clear"));
    m_clear->hide();
    // Clearing the field is enough: its textChanged signal carries the empty text to setSearch(),
    // which hides this button and refreshes.
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_field->clear(); });
    searchRow->addWidget(m_clear);
    headerRow->addWidget(m_searchBox);

    m_caption = new LineText({}, 11.5, QFont::Normal, Palette::secondaryText(), m_header);
    m_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(m_caption);
    headerBlock->addLayout(headerRow);
    if (metric == Metric::network) {
        // The page's totals are what crosses a network interface; an app's figure also
        // holds its connections to other programs here (a dev server and its browser).
        auto* note = new LineText(QString::fromUtf8(LoopbackNote.data(), qsizetype(LoopbackNote.size())), 10.5, QFont::Normal, Palette::secondaryText(), m_header);
        note->setObjectName(QStringLiteral("loopbackNote"));
        note->setToolTip(note->text());
        headerBlock->addWidget(note);
    }
    column->addWidget(m_header);

    m_list = new QWidget(content);
    // Without this attribute Qt sends no HoverEnter or HoverLeave to the list, and eventFilter()
    // reads both to know whether the pointer is inside.
    m_list->setAttribute(Qt::WA_Hover);
    m_list->installEventFilter(this);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(6, 0, 6, 0);
    list->setSpacing(0);
    m_rowsArea = new ListRowsArea([this] { rowsMoved(); }, m_list);
    list->addWidget(m_rowsArea);
    m_showAllButton = makeLinkButton({}, 12, m_list);
    m_showAllButton->setContentsMargins(10, 10, 10, 10);
    m_showAllButton->setMinimumHeight(int(textScaled(12) + 20));
    connect(m_showAllButton, &QPushButton::clicked, this, &AppListCard::showAll);
    list->addWidget(m_showAllButton, 0, Qt::AlignHCenter);
    m_showAllButton->hide();
    column->addWidget(m_list);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new Card(0, std::nullopt, content, this));

    m_connections.push_back(model.snapshotChanged().connect([this] { refresh(); }));
    m_connections.push_back(model.inspectedAppIDChanged().connect([this] { refresh(); }));
    m_connections.push_back(preferences.changed().connect([this](PreferenceKey key) {
        if (key == PreferenceKey::cpuScale || key == PreferenceKey::networkUnit || key == PreferenceKey::textScale)
            refresh();
    }));
    // Both states are read by isOrderFrozen(), so a change in either must order the rows again at
    // once and not wait for the next sample.
    connect(&HoverDetailsCenter::shared(), &HoverDetailsCenter::holdsOrderChanged, this, &AppListCard::refresh);
    connect(&MenuTracking::shared(), &MenuTracking::isOpenChanged, this, &AppListCard::refresh);
    // Rows are reused by position: a row is known by what it shows.
    m_glide = std::make_unique<LayoutGlide>(m_rowsArea, Motion::SettleMilliseconds, [](const QWidget* row) {
        // The prefix keeps the two kinds of row apart: an app whose id is "512" gives "a512", the
        // process 512 gives "p512".
        if (const auto* app = dynamic_cast<const AppRow*>(row))
            return QStringLiteral("a") + QString::fromStdString(app->app().id());
        if (const auto* process = dynamic_cast<const FlatProcessRow*>(row))
            return QStringLiteral("p") + QString::number(process->process().pid);
        return QString();
    });
    m_glide->setSettled([this] { placeRows(); });
    // The order of the three steps matters: the capture needs the rows at their old places, the
    // refresh moves them, and the glide then has both ends of the way.
    const auto release = [this] {
        m_glide->capture();
        refresh();
        m_glide->glide();
    };
    connect(&m_appOrder, &StableOrderState::releasedChanged, this, release);
    connect(&m_processOrder, &StableOrderState::releasedChanged, this, release);
    // The measured heights must go back to zero, which makes the next placement measure again.
    // Placement itself only ever raises them, so after a change to smaller text the rows would
    // keep their old, taller spacing.
    connect(&TextScale::shared(), &TextScale::changed, this, [this] {
        m_field->setFont(kitFont(textScaled(11.5)));
        m_processRowHeight = 0;
        m_closedAppHeight = 0;
        refresh();
    });
    refresh();
}

AppListCard::~AppListCard() = default;

// m_mode is set before the picker is told, so a call that comes back from the picker with the same
// mode ends at the first check.
void AppListCard::setMode(ListMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    writeListMode(m_preferences.defaults(), mode);
    m_modeSwitch->setSelected(int(mode));
    refresh();
}

// Called both by the field's textChanged and from code. m_search is stored before the field is
// touched: setText() sends textChanged, which calls this again, and that inner call finds the same
// text and returns. While the user types, the field already holds the text and is left alone,
// which keeps the cursor where it is.
void AppListCard::setSearch(const std::string& search)
{
    if (search == m_search)
        return;
    m_search = search;
    if (m_field->text().toStdString() != search)
        m_field->setText(qs(search));
    m_clear->setVisible(!search.empty());
    refresh();
}

// One flag serves both modes, so asking for all apps also lifts the bound on the processes.
void AppListCard::showAll()
{
    m_showAll = true;
    refresh();
}

// erase() returns how many ids it removed; zero means the app was closed, so it is opened. Open
// state is kept by app id, not by row, because a row widget may show another app after the next
// refresh.
void AppListCard::toggle(const std::string& appID)
{
    if (!m_expanded.erase(appID))
        m_expanded.insert(appID);
    refresh();
}

// Says whether rows must keep their order although their figures change, so that a row does not
// slip away while it is being read or clicked. The pointer counts only in the active window: one
// left resting over a window in the background does not hold the list.
bool AppListCard::isOrderFrozen(bool expandedMatches) const
{
    if (expandedMatches)
        return true;
    const QWidget* top = window();
    if (m_pointerInList && top && top->isActiveWindow())
        return true;
    return HoverDetailsCenter::shared().holdsOrder() || MenuTracking::shared().isOpen();
}

// Enter and HoverEnter can both report one arrival, as can the two leave events; the check lets
// only the first cause a refresh.
void AppListCard::setPointerInList(bool inside)
{
    if (inside == m_pointerInList)
        return;
    m_pointerInList = inside;
    refresh();
}

// isHidden() tells whether the button itself was hidden, so the title is also right before the
// window has been shown.
QString AppListCard::showAllTitle() const
{
    return m_showAllButton->isHidden() ? QString() : m_showAllButton->text();
}

QString AppListCard::placeholder() const
{
    return m_field->placeholderText();
}

QString AppListCard::caption() const
{
    return m_caption->text();
}

void AppListCard::refresh()
{
    // A row being filled in may set off a signal that asks for another refresh: run it after
    // this one, never inside it, or both would claim the same rows.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    // The flag is cleared before the pass, so a request made during it is kept. However many
    // arrive, they cost one further pass, which reads the state as it then is.
    do {
        m_refreshAgain = false;
        rebuild();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void AppListCard::rebuild()
{
    updateHeader();
    // Marks the contents of all pooled rows as out of date. Each is filled again only when it is
    // placed, so rows out of sight cost nothing here.
    ++m_generation;
    if (m_mode == ListMode::apps) {
        // The other mode's items are dropped because they point into an earlier snapshot and
        // nothing will renew them while this mode is on.
        m_processItems.clear();
        m_shownProcesses.clear();
        refreshApps();
    } else {
        m_appItems.clear();
        m_shownApps.clear();
        refreshProcesses();
    }
    const Snapshot& snapshot = m_model.snapshot();
    // Noted once the items are built, and before anything is placed, so that itemsCurrent() can
    // tell whether they still belong to the model's snapshot.
    m_itemsDate = snapshot.date;
    m_itemsBase = snapshot.apps.data();
    placeRows();
}

void AppListCard::updateHeader()
{
    const Snapshot& snapshot = m_model.snapshot();
    m_field->setPlaceholderText(qs(searchPlaceholder(m_mode, snapshot.apps.size(), snapshot.processCount)));
    // 170 points, or what the placeholder needs so that it is never cut.
    const int fieldWidth = std::max(int(textScaled(170)),
        QFontMetrics(m_field->font()).horizontalAdvance(m_field->placeholderText()) + 12);
    // setFixedWidth() also sets the minimum width, so the minimum tells which width was set last.
    // A placeholder 190 wide asks for 202, one of 100 stays at the scaled 170.
    if (m_field->minimumWidth() != fieldWidth)
        m_field->setFixedWidth(fieldWidth);
    if (m_placeholderPicture)
        m_placeholderPicture->setText(m_field->placeholderText());
    m_caption->setText(qs(std::string(listFigureCaption(m_metric))));
    const bool inspecting = m_model.inspectedAppID().has_value();
    m_caption->setFixedWidth(int(textScaled(inspecting ? 50 : 120)));
}

// Goes from matching to ordering, dropping repeats, and cutting to the bound. The result holds
// pointers into snapshot.apps, not copies.
void AppListCard::refreshApps()
{
    const Snapshot& snapshot = m_model.snapshot();
    const auto matching = matchingApps(snapshot.apps, snapshot.ports, m_search, m_metric);
    // One open app among the matches is enough to freeze the order; an open app that the search
    // leaves out does not count.
    bool expandedMatches = false;
    if (!m_expanded.empty())
        for (const AppUsage* app : matching)
            expandedMatches = expandedMatches || m_expanded.contains(app->id());
    auto ordered = m_appOrder.apply(matching, isOrderFrozen(expandedMatches),
        [](const AppUsage* app) { return app->id(); });
    // One row per identity, whatever the sample holds.
    std::set<std::string> seen;
    // The insert fails for an id already seen, so the first of several equal ids stays: a, b, a
    // becomes a, b. The order of the others is kept.
    std::erase_if(ordered, [&](const AppUsage* app) { return !seen.insert(app->id()).second; });
    const std::size_t count = shownRowCount(ordered.size(), AppRowBound, m_showAll, !m_search.empty());
    // The largest figure of all matches, also of those beyond the bound, so the value handed to
    // the rows does not change when more of them are shown. It never falls below 0.
    m_top = 0;
    for (const AppUsage* app : matching)
        m_top = std::max(m_top, listFigure(*app, m_metric));
    m_matching = matching.size();
    // The full number must be read before the resize below cuts the list. With 90 ordered and a
    // count of 60, the title is made for 90 and the button shows.
    setShowAllButton(qs(tarnel::showAllTitle(ListMode::apps, ordered.size())), count < ordered.size());
    ordered.resize(count);
    m_appItems = std::move(ordered);
}

void AppListCard::refreshProcesses()
{
    const Snapshot& snapshot = m_model.snapshot();
    const auto matching = matchingProcesses(snapshot.apps, snapshot.ports, m_search, m_metric, snapshot.processCount);
    // Process rows do not open, so only the pointer, the hover details or a menu can freeze this
    // order. The pid is the identity here.
    auto ordered = m_processOrder.apply(matching, isOrderFrozen(false),
        [](const ProcessListRow& row) { return row.process->pid; });
    std::set<int32_t> seen;
    std::erase_if(ordered, [&](const ProcessListRow& row) { return !seen.insert(row.process->pid).second; });
    const std::size_t count = shownRowCount(ordered.size(), ProcessRowBound, m_showAll, !m_search.empty());
    // Taken from the matches and not from the ordered rows, since a frozen order may keep a
    // process with a smaller figure on top. This counts on the largest match coming first.
    m_top = matching.empty() ? 0 : listFigure(*matching.front().process, m_metric);
    m_matching = matching.size();
    setShowAllButton(qs(tarnel::showAllTitle(ListMode::processes, ordered.size())), count < ordered.size());
    ordered.resize(count);
    m_processItems = std::move(ordered);
}

void AppListCard::rowsMoved()
{
    if (m_refreshing || m_placing)
        return; // the running refresh places the rows last
    // Moving the same items is enough while they point into the current snapshot. After a new
    // sample they must not be read, and only a full refresh makes new ones.
    if (itemsCurrent())
        placeRows();
    else
        refresh();
}

// Both checks are needed: a new sample may reuse the memory of the old one, which the date shows,
// and the apps may move to other memory under the same date, which the address shows.
bool AppListCard::itemsCurrent() const
{
    const Snapshot& snapshot = m_model.snapshot();
    return snapshot.date == m_itemsDate && snapshot.apps.data() == m_itemsBase;
}

std::optional<std::pair<int, int>> AppListCard::visibleSpan() const
{
    // The part of the rows inside the viewport of the page that scrolls them, if any.
    for (QWidget* widget = m_rowsArea; widget; widget = widget->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
        if (area && area->viewport() == widget) {
            // Gives the viewport in the coordinates of the rows. Scrolled 300 past the first row
            // in a viewport 600 high, the rows start at -300 and the span is 300 to 900. With the
            // rows starting 150 below the viewport's top it is -150 to 450.
            const int top = -m_rowsArea->mapTo(widget, QPoint(0, 0)).y();
            return std::pair { top, top + widget->height() };
        }
    }
    return std::nullopt;
}

void AppListCard::followAncestors()
{
    // Scrolling moves the page, and what sits above the card moves the card: every move or
    // resize between the rows and the window may bring other rows into sight.
    std::vector<QPointer<QWidget>> chain;
    // The list has its own filter from the constructor and the card sees its own moves in event(),
    // so both are left out here.
    for (QWidget* widget = m_list->parentWidget(); widget; widget = widget->parentWidget())
        if (widget != this)
            chain.emplace_back(widget);
    // The chain seldom changes, so a placement usually costs just this walk and the comparison.
    if (chain == m_ancestors)
        return;
    // Widgets no longer above the card must stop reporting their moves to it. One destroyed in the
    // meantime has become null in its QPointer and is skipped.
    for (const QPointer<QWidget>& widget : m_ancestors)
        if (widget)
            widget->removeEventFilter(this);
    m_ancestors = std::move(chain);
    for (const QPointer<QWidget>& widget : m_ancestors)
        widget->installEventFilter(this);
}

// Can run at any time the items are current. Moving and showing rows sends events that lead back
// here through rowsMoved(), and m_placing ends those calls. The rows of the other mode are hidden
// but kept, so switching back needs no new widgets.
void AppListCard::placeRows()
{
    if (m_placing)
        return;
    m_placing = true;
    followAncestors();
    const auto span = visibleSpan();
    if (m_mode == ListMode::apps) {
        for (FlatProcessRow* row : m_processPool)
            if (row && !row->isHidden())
                row->hide();
        placeApps(span);
    } else {
        for (AppRow* row : m_appPool)
            if (row && !row->isHidden())
                row->hide();
        placeProcesses(span);
    }
    m_placing = false;
}

void AppListCard::placeApps(std::optional<std::pair<int, int>> span)
{
    const std::size_t count = m_appItems.size();
    if (m_closedAppHeight == 0 && count > 0) {
        // Measured on a row of its own, so that the list has its height before any closed row is in sight.
        AppRow probe(m_model, m_preferences, {});
        probe.setRow(*m_appItems.front(), m_metric, m_top, false, m_search);
        m_closedAppHeight = probe.sizeHint().height();
    }
    // Closed rows are alike; an open row (or one still folding its processes away) keeps its own
    // height while out of sight too.
    std::vector<int> heights(count, m_closedAppHeight);
    // A pool slot belongs to a position, not to an app. After a new order, slot i may still show
    // the app that was there before, so its open height counts only if the ids agree.
    for (std::size_t i = 0; i < count && i < m_appPool.size(); ++i) {
        AppRow* row = m_appPool[i];
        if (row && (row->isExpanded() || row->isFolding()) && row->app().id() == m_appItems[i]->id())
            heights[i] = row->sizeHint().height();
    }
    RowSlice slice = sliceRows(heights, span);
    const int width = m_rowsArea->width();
    for (std::size_t i = slice.first; i < slice.last; ++i) {
        if (i >= m_appPool.size()) {
            // Made where first needed: a jump to the end makes no rows for the part scrolled past.
            m_appPool.resize(i + 1, nullptr);
            // The two vectors share their index and must grow together. The 0 stands for a slot
            // not yet filled.
            m_appFilled.resize(i + 1, 0);
        }
        if (!m_appPool[i]) {
            auto* row = new AppRow(m_model, m_preferences, {}, m_rowsArea);
            // The id is read at the moment of the click, because the same widget shows different
            // apps over time; an id captured here would soon open the wrong one.
            row->setToggle([this, row] { toggle(row->app().id()); });
            m_appPool[i] = row;
        }
        AppRow* row = m_appPool[i];
        // A row already filled since the last rebuild is only moved, which keeps scrolling cheap.
        if (m_appFilled[i] != m_generation) {
            const AppUsage& app = *m_appItems[i];
            row->setRow(app, m_metric, m_top, m_expanded.contains(app.id()), m_search);
            m_appFilled[i] = m_generation;
        }
        int height = row->sizeHint().height();
        const bool closed = !row->isExpanded() && !row->isFolding();
        if (closed && height > m_closedAppHeight) {
            // Closed rows are as tall as the tallest measured (first, or at a new text scale): every row moves.
            m_closedAppHeight = height;
            // The guard is lifted for the inner call, which would otherwise return at once, and
            // set again for the outer placeRows() to clear. The return is needed because the inner
            // call has placed everything and the tops here are out of date: when 40 becomes 44,
            // row 10 moves from 420 to 460. The height rises with each restart, so the restarts
            // come to an end.
            m_placing = false;
            placeRows();
            m_placing = true;
            return;
        }
        // A closed row that needs less is stretched to the common height, the one the tops were
        // worked out with.
        if (closed)
            height = m_closedAppHeight;
        row->setGeometry(0, slice.tops[i], width, height);
        if (row->isHidden())
            row->show();
    }
    closeSlice(m_appPool, m_shownApps, slice.first, slice.last);
    // Comes last, with m_placing still set: the new height sends a resize event, and rowsMoved()
    // must ignore it.
    m_rowsArea->setRowsHeight(slice.height);
}

// Works like placeApps(), but these rows do not open, so one height serves them all and row i
// starts at i times that height plus the spacing.
void AppListCard::placeProcesses(std::optional<std::pair<int, int>> span)
{
    const std::size_t count = m_processItems.size();
    if (m_processRowHeight == 0 && count > 0) {
        FlatProcessRow probe(m_model, m_preferences);
        probe.setRow(*m_processItems.front().process, *m_processItems.front().app, m_metric, m_top);
        m_processRowHeight = probe.sizeHint().height();
    }
    RowSlice slice = sliceRows(std::vector<int>(count, m_processRowHeight), span);
    const int width = m_rowsArea->width();
    for (std::size_t i = slice.first; i < slice.last; ++i) {
        if (i >= m_processPool.size()) {
            m_processPool.resize(i + 1, nullptr);
            m_processFilled.resize(i + 1, 0);
        }
        if (!m_processPool[i])
            m_processPool[i] = new FlatProcessRow(m_model, m_preferences, m_rowsArea);
        FlatProcessRow* row = m_processPool[i];
        if (m_processFilled[i] != m_generation) {
            row->setRow(*m_processItems[i].process, *m_processItems[i].app, m_metric, m_top);
            m_processFilled[i] = m_generation;
        }
        const int height = row->sizeHint().height();
        if (height > m_processRowHeight) {
            // A row taller than measured (after a new text scale): every row moves.
            m_processRowHeight = height;
            // As in placeApps(): the inner call needs the guard lifted and places all rows, so
            // this pass, with its old tops, must stop.
            m_placing = false;
            placeRows();
            m_placing = true;
            return;
        }
        row->setGeometry(0, slice.tops[i], width, m_processRowHeight);
        if (row->isHidden())
            row->show();
    }
    closeSlice(m_processPool, m_shownProcesses, slice.first, slice.last);
    m_rowsArea->setRowsHeight(slice.height);
}

void AppListCard::setShowAllButton(const QString& title, bool shown)
{
    // A button's new text asks the whole list to lay out again: only when it changes.
    if (m_showAllButton->text() != title)
        m_showAllButton->setText(title);
    // Equal values mean the button is in the wrong state: hidden while it should show, or showing
    // while it should not.
    if (m_showAllButton->isHidden() == shown)
        m_showAllButton->setVisible(shown);
}

void AppListCard::applyRenderingMode()
{
    const bool rendering = snapshotRendering(this);
    // Counts on the row with the switch being the first item of the header's layout, as the
    // constructor adds it.
    auto* row = static_cast<QHBoxLayout*>(m_header->layout()->itemAt(0)->layout());
    if (rendering && !m_modePicture) {
        m_modePicture = new SnapshotSegments(modeTitles(), int(m_mode), m_header);
        row->insertWidget(0, m_modePicture);
        m_modeSwitch->hide();
        m_placeholderPicture = new LineText(m_field->placeholderText(), 11.5, QFont::Normal, Palette::tertiaryText(), m_searchBox);
        m_placeholderPicture->setFixedWidth(int(textScaled(170)));
        m_searchBox->layout()->addWidget(m_placeholderPicture);
        m_field->hide();
    } else if (!rendering && m_modePicture) {
        delete m_modePicture;
        m_modePicture = nullptr;
        delete m_placeholderPicture;
        // Must be null again after the delete, since updateHeader() uses the pointer to decide
        // whether there is a picture to update.
        m_placeholderPicture = nullptr;
        m_modeSwitch->show();
        m_field->show();
    }
}

bool AppListCard::event(QEvent* event)
{
    // Activation matters because isOrderFrozen() asks whether the window is active: leaving the
    // window may release the order, coming back may hold it. Each event still goes on to QWidget.
    if (event->type() == snapshotRenderingChangeEvent())
        applyRenderingMode();
    else if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        refresh();
    else if (movesRows(event->type()))
        rowsMoved();
    return QWidget::event(event);
}

// Watches the list and the widgets above the card for moves, and the list alone for the pointer.
// It only listens: the result is left to the base class, so the watched widgets still handle their
// events.
bool AppListCard::eventFilter(QObject* watched, QEvent* event)
{
    if (movesRows(event->type())
        && (watched == m_list || std::find(m_ancestors.begin(), m_ancestors.end(), watched) != m_ancestors.end()))
        rowsMoved();
    if (watched == m_list) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            setPointerInList(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            setPointerInList(false);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnel
