#pragma once

#include "logs/LogTime.h"
#include "ui/logs/LogPanel.h"

#include <memory>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QTimer;

namespace tarnel {

class LogButton;
class LogHistogramView;
class LogSession;

// The card over the list: level chips, the read controls (pause, range, follow), the
// activity histogram and its time axis, or a note when a file's lines carry no times.
class LogOverview : public LogPanel {
    Q_OBJECT

public:
    explicit LogOverview(std::shared_ptr<LogSession> session, QWidget* parent = nullptr);

    // Re-reads the session (call when one of its fields changed).
    void refresh();
    void setVisibleSpan(std::optional<std::pair<LogTime, LogTime>> span);
    const std::optional<std::pair<LogTime, LogTime>>& visibleSpan() const { return m_span; }
    // Runs a chip's click: the filter changes, or a level not read is asked for.
    void clickChip(LogLevel level);
    LogHistogramView* histogram() const { return m_histogram; }
    QWidget* chipRow() const { return m_chips; }
    LogButton* pauseButton() const { return m_pause; }
    bool showsNoTimelineNote() const;
    QString axisText() const;

    std::function<void(LogTime)> jump;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildChips();
    void rebuildRanges();
    void updateLiveTick();

    std::shared_ptr<LogSession> m_session;
    QWidget* m_chips = nullptr;
    bool m_compact = false;
    QWidget* m_ranges = nullptr;
    LogButton* m_pause = nullptr;
    QCheckBox* m_follow = nullptr;
    LogHistogramView* m_histogram = nullptr;
    QWidget* m_axis = nullptr;
    QWidget* m_note = nullptr;
    QTimer* m_tick = nullptr;
    std::optional<std::pair<LogTime, LogTime>> m_span;
};

} // namespace tarnel
