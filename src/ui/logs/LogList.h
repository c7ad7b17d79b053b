#pragma once

#include "ui/logs/LogEntryDetail.h"
#include "ui/logs/LogRowDelegate.h"
#include "ui/logs/LogViewerContext.h"

#include "ui/logs/LogPanel.h"

#include <memory>
#include <optional>

class QKeyEvent;
class QListView;
class QStackedLayout;

namespace tarnel {

class LogEmptyState;
class LogListModel;
class LogSession;

// The entry list: one painted row per run, opening at the bottom. While the user stays at the
// bottom it follows new rows; scrolled up during a live read it counts them ("3 new"). It
// jumps to a time, reports the span of the rows on screen and answers the keyboard.
class LogList : public LogPanel {
    Q_OBJECT

public:
    LogList(std::shared_ptr<LogSession> session, const LogViewerContext* context, std::function<void()> clearSearch,
        std::function<void()> openTerminal, QWidget* parent = nullptr);
    ~LogList() override;

    // Takes the session's rows (call when they changed).
    void refresh();
    // The search text and the source changed: rows keep their ids, their look changes.
    void refreshLook();
    void clearViewState();

    std::optional<int64_t> selection() const { return m_state.selection; }
    void setSelection(std::optional<int64_t> id);
    std::optional<int64_t> expanded() const { return m_state.expanded; }
    void toggle(int64_t id);
    void jumpTo(LogTime date);
    std::optional<int64_t> flashed() const { return m_state.flashed; }
    bool pinned() const { return m_pinned; }
    int64_t unseen() const { return m_unseen; }
    void scrollToBottomAnimated();
    bool handleKey(QKeyEvent* event);
    void copySelection();
    const LogRowActions& actions() const { return m_actions; }

    // Pure parts, kept apart for tests.
    static std::optional<int64_t> jumpTarget(const std::vector<LogRow>& rows, LogTime date);
    static std::optional<std::pair<LogTime, LogTime>> spanOfRows(const std::vector<LogRow>& rows, int64_t low, int64_t high);

    QListView* view() const { return m_view; }
    // The open row's detail; none while no row is expanded.
    LogEntryDetail* detail() const { return m_detail; }
    LogListModel* model() const { return m_model; }
    LogEmptyState* emptyState() const { return m_empty; }
    QWidget* newRowsButton() const { return m_newRows; }

    // The time span of the rows on screen changed.
    std::function<void(std::optional<std::pair<LogTime, LogTime>>)> visibleSpanChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrollStateChanged();
    void placeNewRowsButton();
    void updateDetail();
    void reportVisibleSpan();
    bool moveSelection(int delta);
    void showContextMenu(const QPoint& at);

    std::shared_ptr<LogSession> m_session;
    const LogViewerContext* m_context;
    LogRowState m_state;
    LogRowActions m_actions;
    LogListModel* m_model = nullptr;
    LogRowDelegate* m_delegate = nullptr;
    QListView* m_view = nullptr;
    LogEmptyState* m_empty = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_newRows = nullptr;
    LogEntryDetail* m_detail = nullptr;
    bool m_pinned = true;
    int64_t m_unseen = 0;
    struct Scroll {
        double offset = 0, content = 0, container = 0;
    } m_scroll;
    int m_flashToken = 0;
};

} // namespace tarnel
