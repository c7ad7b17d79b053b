/*
 * Builds the widget tree of a log window and keeps it in step with one shared LogSession. User
 * actions go to the session, and its change signals come back as bits in m_pending. A zero-delay
 * timer then runs syncNow, which refreshes the parts from the session's current state. Typed
 * search text takes its own path, through a short delay into the session's filter. Save, copy and
 * the hand-offs read the session directly and reach the desktop through m_context.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogViewer.h"

#include "base/AtomicFile.h"
#include "logs/LogPredicate.h"
#include "logs/LogTerminalCommand.h"
#include "ui/logs/CrashList.h"
#include "ui/logs/LogFilterBar.h"
#include "ui/logs/LogFooter.h"
#include "ui/logs/LogHeader.h"
#include "ui/logs/LogList.h"
#include "ui/logs/LogOverview.h"
#include "ui/logs/LogSourceBar.h"
#include "ui/logs/LogStateRules.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToastView.h"

#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnel {

// Some lambdas here name members that are set further down, such as m_list and m_searchDelay. They
// read the member when called, so no part may call back before the constructor has reached that
// member. LogList and CrashList get a pointer to m_context, so it must stay at the same address
// for as long as they use it.
LogViewer::LogViewer(std::shared_ptr<LogSession> session, LogViewerContext context, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_context(LogViewerContext::completed(std::move(context)))
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    m_header = new LogHeader(m_session, [this] { save(); }, [this] { copyShown(); }, [this] { handOff(); }, this);
    column->addWidget(m_header);
    m_sourceRow = new QWidget(this);
    auto sourceLayout = new QHBoxLayout(m_sourceRow);
    sourceLayout->setContentsMargins(16, 0, 16, 10);
    m_sourceBar = new LogSourceBar(m_session, m_sourceRow);
    sourceLayout->addWidget(m_sourceBar);
    sourceLayout->addStretch(1);
    column->addWidget(m_sourceRow);

    auto body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_main = new QWidget(body);
    auto mainColumn = new QVBoxLayout(m_main);
    mainColumn->setContentsMargins(16, 0, 16, 0);
    mainColumn->setSpacing(10);
    m_overview = new LogOverview(m_session, m_main);
    m_overview->jump = [this](LogTime date) { m_list->jumpTo(date); };
    mainColumn->addWidget(m_overview);
    m_projectNote = new ProjectNote(m_session, m_main);
    mainColumn->addWidget(m_projectNote);
    m_filterBar = new LogFilterBar(m_session, m_main);
    // Each edit restarts the 140 ms delay, so three letters typed 50 ms apart set the filter once,
    // 140 ms after the last. An emptied field is applied at once; a delay still running then just
    // applies the same empty text again.
    m_filterBar->searchEdited = [this](const QString& text) {
        m_searchText = text;
        if (text.isEmpty())
            applySearch();
        else
            m_searchDelay->start();
    };
    m_filterBar->focusList = [this] { m_list->view()->setFocus(); };
    mainColumn->addWidget(m_filterBar);
    m_list = new LogList(m_session, &m_context, [this] {
        m_filterBar->searchField()->clear();
        m_searchText.clear();
    }, [this] { handOff(); }, m_main);
    m_list->visibleSpanChanged = [this](std::optional<std::pair<LogTime, LogTime>> span) { m_overview->setVisibleSpan(span); };
    mainColumn->addWidget(m_list, 1);
    m_stack->addWidget(m_main);
    m_crashHolder = new QWidget(body);
    auto crashLayout = new QVBoxLayout(m_crashHolder);
    crashLayout->setContentsMargins(16, 0, 16, 0);
    m_stack->addWidget(m_crashHolder);
    column->addWidget(body, 1);
    column->addSpacing(6);
    m_footer = new LogFooter(m_session, this);
    column->addWidget(m_footer);

    // Belongs to no layout, so it floats over the column; placeToast gives it its geometry.
    m_toast = new ToastView(QString(), this);
    m_toast->hide();
    // The watch starts after m_toast exists because placeToast uses it. The returned holder is
    // kept in a member, since the callbacks last only as long as it does.
    if (m_context.watchToast)
        m_toastWatch = m_context.watchToast([this] { placeToast(); });

    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(140);
    connect(m_searchDelay, &QTimer::timeout, this, &LogViewer::applySearch);
    // An interval of zero puts the timeout on a later turn of the event loop, so several session
    // changes in one turn share one refresh.
    m_sync = new QTimer(this);
    m_sync->setSingleShot(true);
    m_sync->setInterval(0);
    connect(m_sync, &QTimer::timeout, this, &LogViewer::syncNow);

    auto shortcut = [this](QKeySequence keys, std::function<void()> action) {
        auto s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence::Find, [this] { m_filterBar->searchField()->setFocus(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { m_session->readAgain(); });
    shortcut(QKeySequence::Save, [this] {
        if (m_session->source().kind != LogSource::Kind::Crashes && m_session->keptCount() > 0)
            save();
    });

    auto connection = std::make_shared<Connection>(m_session->changed.connect([this](const LogSessionField& field) {
        sessionChanged(static_cast<int>(field));
    }));
    // Held as shared_ptr<void>, so the header need not know the Connection type; the pointer still
    // destroys it as a Connection.
    m_connection = connection;
    // With all bits set, the first syncNow takes every branch, showSource included, so the page is
    // chosen and filled before the window is shown.
    m_pending = ~uint64_t { 0 };
    syncNow();
}

LogViewer::~LogViewer() = default;

// Runs on every show event: the read begins only if the session has not started, but the list
// takes the focus each time.
void LogViewer::start()
{
    if (!m_session->started())
        m_session->start();
    m_list->view()->setFocus();
}

void LogViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    start();
}

// The field's number is its bit position: field 3 sets the value 8. Numbers must stay within 0 to
// 63, the width of m_pending.
void LogViewer::sessionChanged(int field)
{
    m_pending |= uint64_t { 1 } << field;
    // A timer already waiting is left alone, as its one run will take this bit too.
    if (!m_sync->isActive())
        m_sync->start();
}

void LogViewer::syncNow()
{
    // The bits are taken and cleared before any refresh, so a change signalled during one sets a
    // fresh bit and gets a run of its own. Zero turns up when a direct call has already done the
    // work the timer was started for.
    const uint64_t pending = std::exchange(m_pending, 0);
    if (pending == 0)
        return;
    auto has = [pending](LogSessionField field) { return (pending >> static_cast<int>(field)) & 1; };
    // Goes first because it may replace m_crashList, which is refreshed further down.
    if (has(LogSessionField::Source))
        showSource();
    if (has(LogSessionField::Rows))
        m_list->refresh();
    else
        m_list->refreshLook();
    m_overview->refresh();
    m_filterBar->refresh();
    m_footer->refresh();
    m_header->refresh(handOffTitle(), handOffHelp());
    if (has(LogSessionField::Crashes) || has(LogSessionField::Files) || has(LogSessionField::Source)) {
        // 32 is the source row's left and right margin of 16 each, so a 1000 pixel window offers
        // the bar 968.
        m_sourceBar->refresh(width() - 32);
        m_projectNote->refresh();
        if (m_crashList)
            m_crashList->refresh();
    }
    // The row is there once a crash, a file or a crash note exists; the system log alone does not
    // bring it up.
    m_sourceRow->setVisible(m_session->crashes().size() + m_session->files().size() >= 1 || m_session->crashNote());
    m_projectNote->setVisible(showsProjectNote());
    // A search cleared elsewhere empties the field; a search set elsewhere leaves it alone.
    if (m_session->filter().search.empty() && !m_searchText.isEmpty() && !m_searchDelay->isActive()) {
        // While the delay runs, typed text has not reached the filter yet, so an empty search
        // there would not mean that it was cleared elsewhere. That is why the condition above
        // waits for the timer.
        m_searchText.clear();
        m_filterBar->searchField()->clear();
    }
}

// The note stays up while a read is still going without rows, and goes away when the read is done
// and there are none.
bool LogViewer::showsProjectNote() const
{
    return m_session->source().kind == LogSource::Kind::System && m_session->target().projectPath
        && !(m_session->rows().empty() && m_session->phase().kind == LogPhase::Kind::Done);
}

void LogViewer::showSource()
{
    m_list->clearViewState();
    if (m_session->source().kind == LogSource::Kind::Crashes) {
        // Each switch to crashes builds a new list. Deleting the old one also takes it out of the
        // holder's layout, and on the first switch the pointer is null, which delete accepts.
        // Leaving crashes keeps the list, hidden behind the main page.
        delete m_crashList;
        m_crashList = new CrashList(m_session, &m_context, m_crashHolder);
        m_crashHolder->layout()->addWidget(m_crashList);
        m_stack->setCurrentWidget(m_crashHolder);
    } else {
        m_stack->setCurrentWidget(m_main);
    }
}

void LogViewer::applySearch()
{
    // Works on a copy of the whole filter, so the other filter settings survive a new search.
    LogFilter filter = m_session->filter();
    filter.search = m_searchText.toStdString();
    m_session->setFilter(filter);
}

std::vector<std::string> LogViewer::journalCommand() const
{
    const LogPredicate predicate(m_session->target(), m_session->loadedLevels());
    const auto& source = m_session->environment().journal;
    const LogTime now = m_context.now();
    // A live range has a start but no end and is streamed; any other range is closed, with the
    // present moment standing in for a missing end.
    const JournalQuery query = m_session->range() == LogRange::Live
        ? predicate.streamQuery(m_session->rangeStart(), source)
        : predicate.showQuery(m_session->rangeStart(), m_session->rangeEnd().value_or(now), source);
    // What the window filters on goes along where journalctl can say it; the rest is named
    // on the terminal's first line.
    return logTerminalCommand(query, m_session->filter()).terminalWords();
}

QString LogViewer::handOffTitle() const
{
    switch (m_session->source().kind) {
    case LogSource::Kind::System:
        return QStringLiteral("Open in Terminal");
    case LogSource::Kind::File:
        return QStringLiteral("Open File");
    case LogSource::Kind::Crashes:
        // Looks at the first crash because handOff opens that one; the two must keep choosing
        // alike. Without crashes the title falls back to the file wording.
        return !m_session->crashes().empty() && isCoredumpRecord(m_session->crashes().front()) ? QStringLiteral("Open in Terminal")
                                                                                                : QStringLiteral("Open File");
    }
    return {};
}

QString LogViewer::handOffHelp() const
{
    return QString::fromStdString(terminalHelp(m_session->source(), m_session->range() == LogRange::Live));
}

// Picks one destination by source kind. The failure stays absent when the hand-off works, when
// there is no crash to open or when the service is unset, and then nothing is shown.
void LogViewer::handOff()
{
    const LogSource& source = m_session->source();
    std::optional<std::string> failure;
    if (source.kind == LogSource::Kind::System) {
        if (m_context.openInTerminal)
            failure = m_context.openInTerminal(journalCommand());
    } else if (source.isFile()) {
        if (m_context.openWithDefaultApp)
            failure = m_context.openWithDefaultApp(source.file.string());
    } else if (!m_session->crashes().empty()) {
        const CrashReport& report = m_session->crashes().front();
        if (isCoredumpRecord(report)) {
            if (m_context.openInTerminal)
                failure = m_context.openInTerminal(CrashList::openCommand(report));
        } else if (m_context.openWithDefaultApp) {
            failure = m_context.openWithDefaultApp(report.url);
        }
    }
    m_context.tellFailure(failure);
}

void LogViewer::save()
{
    // The header calls save without the checks the shortcut makes, so they are needed here too.
    if (m_session->source().kind == LogSource::Kind::Crashes || m_session->entries().empty() || !m_context.chooseSaveFile)
        return;
    const auto shown = m_session->shownEntries();
    // The dialog gets both counts: with 5000 entries kept and 120 passing the filter, it is told
    // 120 and 5000.
    LogSaveRequest request { proposedSaveName(*m_session, m_context.now()), static_cast<int64_t>(shown.size()),
        static_cast<int64_t>(m_session->entries().size()), m_session->filter().isActive() };
    const auto choice = m_context.chooseSaveFile(window(), request);
    if (!choice)
        return;
    // The full set is asked for again after the dialog closes. The built-in dialog keeps events
    // running, so by then the session may hold a different number of entries than the request
    // said.
    const LogEntryView entries = choice->onlyShown ? LogEntryView(shown) : m_session->entries().view();
    const std::string bytes = choice->json ? m_session->exportJSON(entries) : m_session->exportText(entries, true);
    // A link at the chosen name is replaced, never written through.
    if (const auto error = saveFileAtomically(choice->file, bytes)) {
        m_saveError = error.message();
        auto alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't Save"), QString::fromStdString(*m_saveError),
            QMessageBox::Ok, this);
        // Plain text keeps any markup characters in the error message from being read as
        // formatting.
        alert->setTextFormat(Qt::PlainText);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert, &QMessageBox::finished, this, [this] { m_saveError.reset(); });
        // Returns at once instead of blocking; m_saveError stays set until the alert is finished,
        // and the alert then deletes itself.
        alert->open();
        return;
    }
    if (m_context.showToast)
        m_context.showToast("Saved " + choice->file.filename().string());
}

// Takes just the entries that pass the filter. With none, the clipboard stays as it was and no
// toast appears.
void LogViewer::copyShown()
{
    const auto shown = m_session->shownEntries();
    if (shown.empty())
        return;
    if (m_context.copyText)
        m_context.copyText(m_session->exportText(shown, false));
    if (m_context.showToast)
        m_context.showToast(copiedToastText(static_cast<int64_t>(shown.size()), true));
}

void LogViewer::placeToast()
{
    const auto text = m_context.toast ? m_context.toast() : std::nullopt;
    if (!text) {
        m_toast->hide();
        return;
    }
    m_toast->setText(QString::fromStdString(*text));
    m_toast->setProblem(m_context.toastIsProblem && m_context.toastIsProblem());
    // Measured after setText, as the size depends on the new text.
    const QSize size = m_toast->sizeHint();
    // Centres the toast with its lower edge 46 pixels above the window's: in a 1000 by 760 window,
    // a 200 by 30 toast lands at x 400, y 684.
    m_toast->setGeometry((width() - size.width()) / 2, height() - 46 - size.height(), size.width(), size.height());
    m_toast->show();
    m_toast->raise();
}

void LogViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A hidden toast can wait, since placeToast works out its position again before showing it.
    if (m_toast->isVisible())
        placeToast();
    m_sourceBar->refresh(width() - 32);
}

void LogViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground().resolve(this));
}

} // namespace tarnel
