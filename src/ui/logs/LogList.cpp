/*
 * Shows the session's rows in a list view, opens one of them in place as a LogEntryDetail laid
 * over it, and swaps in an empty state when there are no rows. refresh() copies the rows to the
 * model and lays them out; scroll bar signals lead to scrollStateChanged(), which decides whether
 * the list stays at its end, moves the detail and reports the time span on screen. Selection,
 * expansion and flash are row ids in m_state, which the delegate reads through a pointer, so they
 * outlast a change of row numbers. Changing them needs a repaint, and expansion also a new layout.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogList.h"

#include "ui/logs/LogEmptyState.h"
#include "ui/logs/LogListModel.h"
#include "ui/logs/LogStateRules.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnel {
namespace {

// The list view hands its keys to the list first.
class RowsView : public QListView {
public:
    RowsView(LogList* list, QWidget* parent)
        : QListView(parent)
        , m_list(list)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // A key the list doesn't take goes on to QListView, which then applies its own handling.
        if (!m_list->handleKey(event))
            QListView::keyPressEvent(event);
    }

private:
    // Not owned: the view is a child of this list.
    LogList* m_list;
};

// The accent capsule that brings the list back to the newest rows.
class NewRowsButton : public QAbstractButton {
public:
    explicit NewRowsButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        m_motion.setDuration(Motion::MoveMilliseconds);
        m_motion.setEasingCurve(QEasingCurve::OutCubic);
        connect(&m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_shown = value.toDouble();
            update();
        });
        // Hiding waits for the end of the way down; done at once, it would cut off the fade.
        connect(&m_motion, &QVariantAnimation::finished, this, [this] {
            if (m_motion.endValue().toDouble() <= 0)
                hide();
        });
    }

    // Comes up from the list's bottom edge while fading in, and goes back down fading out.
    void setShown(bool shown)
    {
        const double target = shown ? 1.0 : 0.0;
        // A hidden button starts from 0. One that is still fading out keeps its current value and
        // turns around from there.
        if (shown && isHidden()) {
            m_shown = 0;
            show();
        }
        const bool running = m_motion.state() == QAbstractAnimation::Running;
        // Scrolling calls this again and again with the same answer. While the motion runs its
        // goal is compared, otherwise the value reached, so a repeated call doesn't start the
        // motion over.
        if (isHidden() || (running ? m_motion.endValue().toDouble() == target : m_shown == target))
            return;
        m_motion.stop();
        m_motion.setStartValue(m_shown);
        m_motion.setEndValue(target);
        Motion::run(&m_motion, this);
    }

    QSize sizeHint() const override
    {
        // Has to match paintEvent(): 11 before the icon, 5 between icon and text, and 11 after the
        // text.
        const QFontMetricsF metrics(kitFont(textScaled(11.5), QFont::DemiBold));
        return { static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + textScaled(11.5) + 5 + 22)),
            static_cast<int>(std::ceil(textScaled(26))) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_shown);
        // The shift is up to 0.6 of the height: a button 26 high starts 15.6 pixels low and is 7.8
        // low at half way.
        painter.translate(0, (1 - m_shown) * height() * 0.6);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::accent().resolve(this));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const double icon = textScaled(11.5);
        Symbols::draw(painter, "arrow.down", QRectF(11, 0, icon, height()), icon, Qt::white);
        painter.setFont(kitFont(textScaled(11.5), QFont::DemiBold));
        painter.setPen(Qt::white);
        painter.drawText(QRectF(11 + icon + 5, 0, width() - icon - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QVariantAnimation m_motion;
    double m_shown = 1;
};

// A row without a date counts as older than all dated ones, which gives jumpTarget() a value to
// compare for each row.
LogTime firstDate(const LogRow& row) { return row.first().date.value_or(DistantPast); }

} // namespace

LogList::LogList(std::shared_ptr<LogSession> session, const LogViewerContext* context, std::function<void()> clearSearch,
    std::function<void()> openTerminal, QWidget* parent)
    : LogPanel(Palette::cardBackground(), 14, parent)
    , m_session(std::move(session))
    , m_context(context)
{
    // Points into the session, which m_session keeps alive as long as the list.
    m_state.dayStarts = &m_session->dayStarts();
    m_model = new LogListModel(this);
    m_delegate = new LogRowDelegate(&m_state, this);
    // The delegate learns the height of the open row from the detail widget itself. Without a
    // detail the answer is 0, so the detail has to exist before the rows are laid out.
    m_delegate->expandedHeight = [this](int width) { return m_detail ? m_detail->heightForWidth(width) : 0; };

    m_view = new RowsView(this, this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own selection is off because the list keeps its selection as a row id in m_state.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setAutoFillBackground(false);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setResizeMode(QListView::Adjust);

    m_empty = new LogEmptyState(m_session, std::move(clearSearch), std::move(openTerminal), this);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_empty);

    m_newRows = new NewRowsButton(this);
    m_newRows->hide();
    connect(static_cast<QAbstractButton*>(m_newRows), &QAbstractButton::clicked, this, &LogList::scrollToBottomAnimated);

    auto bar = m_view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LogList::scrollStateChanged);
    // The range matters as much as the value: rows added at the end change how far the list is
    // from its bottom without moving it.
    connect(bar, &QScrollBar::rangeChanged, this, &LogList::scrollStateChanged);
    connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        toggle(m_model->row(index.row()).id);
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, &LogList::showContextMenu);
    connect(&TextScale::shared(), &TextScale::changed, this, [this] { m_view->doItemsLayout(); });

    // One set of actions serves both the detail and the context menu.
    m_actions.toggle = [this](int64_t id) { toggle(id); };
    m_actions.copy = [this](const LogRow& row) {
        const LogEntryView entries = row.entries();
        if (m_context->copyText)
            m_context->copyText(m_session->exportText(entries, false));
        if (m_context->showToast)
            m_context->showToast(copiedToastText(static_cast<int64_t>(row.count()), false));
    };
    m_actions.onlyProcess = [this](const std::string& process) {
        // Works on a copy of the filter, changes one part and hands the whole back, so the search
        // text and the other settings stay.
        LogFilter filter = m_session->filter();
        filter.process = process;
        m_session->setFilter(filter);
    };
    m_actions.hideSubsystem = [this](const std::string& subsystem) {
        LogFilter filter = m_session->filter();
        filter.hiddenSubsystems.insert(subsystem);
        m_session->setFilter(filter);
    };
    m_actions.openProcess = [this](const LogEntry& entry) {
        if (m_context->openLogs)
            m_context->openLogs(LogTarget::forEntryProcess(entry, m_session->target()));
    };
    m_actions.showFile = [this] {
        if (m_session->source().isFile() && m_context->revealInFiles)
            m_context->tellFailure(m_context->revealInFiles({ m_session->source().file.string() }));
    };
    refresh();
}

LogList::~LogList() = default;

// Call this when the session's rows have changed; for a change of looks alone refreshLook() is
// enough. The open row stays open if it is still among the rows.
void LogList::refresh()
{
    const int before = m_model->rowCount();
    m_state.layout = LogRowLayout::forSession(*m_session);
    m_state.search = m_session->filter().search;
    m_model->setRows(m_session->rows());
    const int after = m_model->rowCount();
    if (after == 0) {
        m_stack->setCurrentWidget(m_empty);
        m_empty->refresh();
        // An empty list counts as being at its end, so the next rows to come in are shown from the
        // bottom.
        m_pinned = true;
        m_unseen = 0;
        m_newRows->hide();
        if (m_detail) {
            // The detail lives on until control is back in the event loop, so code of its own that
            // is still running can finish. The expanded id stays set, and the row opens again if
            // it returns.
            m_detail->deleteLater();
            m_detail = nullptr;
        }
        reportVisibleSpan();
        return;
    }
    m_stack->setCurrentWidget(m_view);
    // Needed on both sides of the layout: before it, so the open row's height can be asked for,
    // and after it, because the row may have a new place.
    updateDetail();
    m_view->doItemsLayout();
    updateDetail();
    if (m_pinned) {
        m_view->scrollToBottom();
    } else if (after > before && m_session->phase().kind == LogPhase::Kind::Live) {
        // Counts only while live and scrolled away from the end: going from 120 rows to 135 adds
        // 15. Entries that join an existing row add none.
        m_unseen += after - before;
        placeNewRowsButton();
    }
    // Rows that all fit move no scroll bar, so the span is told here too.
    reportVisibleSpan();
    m_view->viewport()->update();
}

// Takes over a new layout or search text without fetching rows, so neither the scroll position nor
// the model changes.
void LogList::refreshLook()
{
    m_state.layout = LogRowLayout::forSession(*m_session);
    m_state.search = m_session->filter().search;
    if (m_model->rowCount() == 0)
        m_empty->refresh();
    m_view->viewport()->update();
}

void LogList::clearViewState()
{
    m_state.selection.reset();
    m_state.expanded.reset();
    updateDetail();
    m_view->viewport()->update();
}

// Scrolls only when the view has the keyboard, so a selection set from elsewhere doesn't move the
// list by itself.
void LogList::setSelection(std::optional<int64_t> id)
{
    if (m_state.selection == id)
        return;
    m_state.selection = id;
    if (id && m_view->hasFocus()) {
        if (auto at = m_model->indexOfId(*id))
            m_view->scrollTo(m_model->index(*at), QAbstractItemView::EnsureVisible);
    }
    m_view->viewport()->update();
}

// Opens the row, or closes it if it is the open one. At most one is open: with row 7 open, a
// toggle of 9 closes 7 and opens 9.
void LogList::toggle(int64_t id)
{
    m_view->setFocus();
    setSelection(id);
    m_state.expanded = m_state.expanded == id ? std::nullopt : std::optional<int64_t>(id);
    updateDetail();
    m_view->doItemsLayout();
    // The scroll in setSelection() came before the row had its new height; this one brings the
    // opened row into view.
    if (auto at = m_model->indexOfId(id))
        m_view->scrollTo(m_model->index(*at), QAbstractItemView::EnsureVisible);
    updateDetail();
}

// Makes the detail widget agree with m_state.expanded: removes one that belongs to another row or
// shows outdated content, creates one if needed, and places it over its row. It can be called at
// any time and as often as needed, since an up-to-date detail is only moved.
void LogList::updateDetail()
{
    const auto at = m_state.expanded ? m_model->indexOfId(*m_state.expanded) : std::nullopt;
    if (m_detail
        && (!at || m_detail->rowId() != *m_state.expanded
            || !m_detail->shows(m_model->row(*at), m_session->filter().search))) {
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (!at) {
        if (m_state.expanded && !m_model->indexOfId(*m_state.expanded))
            return; // the row is filtered away for now; it opens again when it comes back
        return;
    }
    if (!m_detail) {
        const LogRow& row = m_model->row(*at);
        // As a child of the viewport the detail uses the same coordinates as visualRect() below
        // and is cut off at the list's edges. m_detail is set before the layout further down,
        // which can move the scroll bar and so lead back into this method.
        m_detail = new LogEntryDetail(row, m_state.layout, m_session->target(), m_session->filter().search, m_actions,
            m_context->now ? m_context->now() : logNow(), m_view->viewport());
        // Its fonts and margins are settled before the list asks its height, or the first
        // expansion lays the row out for an unpolished detail.
        m_detail->ensurePolished();
        m_detail->show();
        // The row's new height follows the detail, and the detail the row's new place.
        m_view->doItemsLayout();
    }
    const QRect rowRect = m_view->visualRect(m_model->index(*at));
    // A row that starts a day is placed differently by detailRect(), but only if its first entry
    // has a date.
    const bool day = m_session->dayStarts().contains(*m_state.expanded) && m_model->row(*at).first().date.has_value();
    m_detail->setGeometry(LogRowDelegate::detailRect(rowRect, m_state.layout, day, TextScale::shared().value()));
}

void LogList::scrollStateChanged()
{
    const auto bar = m_view->verticalScrollBar();
    const Scroll old = m_scroll;
    // The bar's maximum leaves out one page, so the content is maximum plus page step. The
    // distance below is then the way left to the end: maximum 1000, page 400 and value 975 give
    // 1400 - 975 - 400 = 25, which still counts as the end.
    m_scroll = { static_cast<double>(bar->value()), static_cast<double>(bar->maximum() + bar->pageStep()),
        static_cast<double>(bar->pageStep()) };
    const double distance = m_scroll.content - m_scroll.offset - m_scroll.container;
    if (distance <= 30) {
        m_pinned = true;
        m_unseen = 0;
    } else if (m_scroll.offset < old.offset - 0.5 && std::abs(m_scroll.content - old.content) < 0.5) {
        m_pinned = false;
    }
    placeNewRowsButton();
    updateDetail();
    reportVisibleSpan();
}

void LogList::placeNewRowsButton()
{
    // The text is set only while the button is to be shown, so on its way out it keeps the last
    // count instead of reading "0 new".
    const bool show = m_unseen > 0 && !m_pinned && m_model->rowCount() > 0;
    if (show) {
        static_cast<QAbstractButton*>(m_newRows)->setText(QString::fromStdString(groupedInteger(m_unseen) + " new"));
        // No layout manages the button, so it has to be sized for each new text, centered again
        // and raised above the stack.
        m_newRows->resize(m_newRows->sizeHint());
        m_newRows->move((width() - m_newRows->width()) / 2, height() - m_newRows->height() - 12);
        m_newRows->raise();
    }
    static_cast<NewRowsButton*>(m_newRows)->setShown(show);
}

// The list itself jumps to its end at once; the motion is that of the button leaving.
void LogList::scrollToBottomAnimated()
{
    m_view->scrollToBottom();
    m_pinned = true;
    m_unseen = 0;
    placeNewRowsButton();
}

// Binary search for the first row that starts at or after the date; past the end it takes the last
// row. With rows starting at 10, 20 and 30, date 20 finds the second, 25 the third and 99 the
// third as well. The rows must be in order of their first dates.
std::optional<int64_t> LogList::jumpTarget(const std::vector<LogRow>& rows, LogTime date)
{
    if (rows.empty())
        return std::nullopt;
    size_t lo = 0;
    size_t hi = rows.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (firstDate(rows[mid]) < date)
            lo = mid + 1;
        else
            hi = mid;
    }
    return rows[std::min(lo, rows.size() - 1)].id;
}

// Runs from the first entry of the low row to the last entry of the high one, as a row can hold
// several entries. There is no span if an id isn't found, a date is missing or the start would be
// after the end.
std::optional<std::pair<LogTime, LogTime>> LogList::spanOfRows(const std::vector<LogRow>& rows, int64_t low, int64_t high)
{
    auto find = [&](int64_t id) -> const LogRow* {
        // Needs rows in ascending order of id. The search stops at the next higher id if this one
        // is gone, hence the check for equality.
        auto at = std::lower_bound(rows.begin(), rows.end(), id, [](const LogRow& row, int64_t value) { return row.id < value; });
        return at != rows.end() && at->id == id ? &*at : nullptr;
    };
    const LogRow* first = find(low);
    const LogRow* last = find(high);
    if (!first || !last || !first->first().date || !last->last().date)
        return std::nullopt;
    if (*first->first().date > *last->last().date)
        return std::nullopt;
    return std::make_pair(*first->first().date, *last->last().date);
}

void LogList::jumpTo(LogTime date)
{
    const auto id = jumpTarget(m_session->rows(), date);
    if (!id)
        return;
    setSelection(id);
    if (auto at = m_model->indexOfId(*id))
        m_view->scrollTo(m_model->index(*at), QAbstractItemView::PositionAtCenter);
    m_state.flashed = id;
    const int token = ++m_flashToken;
    (void)token;
    // Clears the flash only if it is still this row's; a jump to another row in the meantime has
    // set a different id, which is left alone.
    QTimer::singleShot(900, this, [this, id] {
        if (m_state.flashed == id) {
            m_state.flashed.reset();
            m_view->viewport()->update();
        }
    });
    m_view->viewport()->update();
}

void LogList::reportVisibleSpan()
{
    if (!visibleSpanChanged)
        return;
    if (m_model->rowCount() == 0) {
        visibleSpanChanged(std::nullopt);
        return;
    }
    const QRect area = m_view->viewport()->rect();
    // A row counts when a fifth of it is on screen.
    const int probe = static_cast<int>(textScaled(25) * 0.2);
    const QModelIndex top = m_view->indexAt(QPoint(area.center().x(), area.top() + probe));
    QModelIndex bottom = m_view->indexAt(QPoint(area.center().x(), area.bottom() - probe));
    // Nothing under the lower point means the rows end above it, so the last row is the lowest one
    // on screen.
    if (!bottom.isValid())
        bottom = m_model->index(m_model->rowCount() - 1);
    if (!top.isValid()) {
        visibleSpanChanged(std::nullopt);
        return;
    }
    // The ids come from the model and are looked up in the session's rows; one the session no
    // longer has makes the span empty.
    visibleSpanChanged(spanOfRows(m_session->rows(), m_model->row(top.row()).id, m_model->row(bottom.row()).id));
}

// Without a selection, or with one that is filtered away, any key starts at the last row.
// Otherwise the step stops at the ends: from row 95 of 100, 15 down leads to 99. False means there
// were no rows, and the key goes on to the view.
bool LogList::moveSelection(int delta)
{
    const int count = m_model->rowCount();
    if (count == 0)
        return false;
    const auto at = m_state.selection ? m_model->indexOfId(*m_state.selection) : std::nullopt;
    const int next = at ? std::clamp(*at + delta, 0, count - 1) : count - 1;
    setSelection(m_model->row(next).id);
    m_view->scrollTo(m_model->index(next), QAbstractItemView::EnsureVisible);
    return true;
}

// Returns true when the key was used up; RowsView passes the others to QListView. Copy is tested
// first because it is a key combination and not a single key.
bool LogList::handleKey(QKeyEvent* event)
{
    const int count = m_model->rowCount();
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        return moveSelection(-1);
    case Qt::Key_Down:
        return moveSelection(1);
    case Qt::Key_PageUp:
        return moveSelection(-15);
    case Qt::Key_PageDown:
        return moveSelection(15);
    case Qt::Key_Home:
        if (count == 0)
            return false;
        setSelection(m_model->row(0).id);
        m_view->scrollToTop();
        return true;
    case Qt::Key_End:
        if (count == 0)
            return false;
        setSelection(m_model->row(count - 1).id);
        m_view->scrollToBottom();
        return true;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With nothing selected the first press selects the last row, and a second press opens it.
        if (!m_state.selection)
            return moveSelection(0);
        toggle(*m_state.selection);
        return true;
    case Qt::Key_Escape:
        // Escape goes back one step at a time: it closes the selected row, then drops the
        // selection, and after that the key is handed on.
        if (m_state.selection && m_state.expanded == m_state.selection) {
            m_state.expanded.reset();
            updateDetail();
            m_view->doItemsLayout();
            return true;
        }
        if (m_state.selection) {
            setSelection(std::nullopt);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void LogList::copySelection()
{
    if (!m_state.selection)
        return;
    // Looks for the id in the session's rows, so a selection that is filtered away copies nothing.
    // Unlike the copy action, this shows no toast.
    for (const auto& row : m_session->rows()) {
        if (row.id == *m_state.selection) {
            const LogEntryView entries = row.entries();
            if (m_context->copyText)
                m_context->copyText(m_session->exportText(entries, false));
            return;
        }
    }
}

void LogList::showContextMenu(const QPoint& at)
{
    const QModelIndex index = m_view->indexAt(at);
    if (!index.isValid())
        return;
    // Copies, not references: menu.exec() runs an event loop in which a refresh can replace the
    // rows while the menu is open. The actions capture these copies too.
    const LogRow row = m_model->row(index.row());
    const LogEntry entry = row.first();
    const auto& target = m_session->target();
    QMenu menu(this);
    menu.addAction(row.count() == 1 ? QStringLiteral("Copy Entry") : QStringLiteral("Copy %1 Entries").arg(row.count()), this,
        [this, row] { m_actions.copy(row); });
    menu.addAction(QStringLiteral("Copy Message"), this, [this, entry] {
        if (m_context->copyText)
            m_context->copyText(entry.message);
    });
    if (offersOnlyProcess(m_state.layout, target)) {
        menu.addSeparator();
        // A single & in a menu text marks a shortcut letter and disappears; doubled, a name such
        // as R&D is shown as it is.
        menu.addAction(QString::fromStdString("Show Only " + shortProcessName(entry.process, m_state.layout.appName)).replace(QLatin1Char('&'), QStringLiteral("&&")), this,
            [this, entry] { m_actions.onlyProcess(entry.process); });
    }
    if (!entry.subsystem.empty())
        menu.addAction(QString::fromStdString("Hide " + entry.subsystem).replace(QLatin1Char('&'), QStringLiteral("&&")), this,
            [this, entry] { m_actions.hideSubsystem(entry.subsystem); });
    if (offersOpenProcess(entry, target)) {
        menu.addSeparator();
        menu.addAction(QString::fromStdString("Open Logs for " + entry.process).replace(QLatin1Char('&'), QStringLiteral("&&")), this, [this, entry] { m_actions.openProcess(entry); });
    }
    // The point is in viewport coordinates, as indexAt() above needs it, but exec() takes a screen
    // position.
    menu.exec(m_view->viewport()->mapToGlobal(at));
}

void LogList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNewRowsButton();
    // A new width can wrap the detail's text differently and change the row's height. The zero
    // timer does this back in the event loop instead of within the resize; updateDetail() copes if
    // the detail is gone by then.
    if (m_detail)
        QTimer::singleShot(0, this, [this] { m_view->doItemsLayout(); updateDetail(); });
}


} // namespace tarnel
