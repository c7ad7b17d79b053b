/*
 * Builds the summary panel of a log session: level chips, pause, range or follow controls, and a
 * histogram with its time axis, or a note when a file yields no bars. The session holds the data,
 * and refresh() copies its current state into the widgets. Clicks on the controls go to the
 * session, while a click in the histogram goes out through the jump callback. A timer ticks the
 * session while it reads live. Call refresh() after the session changes, or the panel keeps
 * showing the old state.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogOverview.h"

#include "logs/LogSessionTexts.h"
#include "ui/logs/LevelChip.h"
#include "ui/logs/LogButton.h"
#include "ui/logs/LogHistogramView.h"
#include "ui/logs/LogStateRules.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {
namespace {

// The axis under the histogram: start, middle and end, or the hovered bar's readout.
class AxisRow : public QWidget {
public:
    AxisRow(std::shared_ptr<LogSession> session, QWidget* parent)
        : QWidget(parent)
        , m_session(std::move(session))
    {
        setFixedHeight(static_cast<int>(std::ceil(textScaled(16))));
    }

    void setHovered(std::optional<int> index)
    {
        // The index is kept as given. paintEvent() checks it against the current bars, since the
        // histogram may have changed since the hover.
        m_hovered = index;
        update();
    }

    QString labels() const
    {
        const auto& h = m_session->histogram();
        if (h.bars.empty())
            return {};
        // The span runs over all bars: 60 bars of 60 seconds make 3600, so the middle label stands
        // at start plus 1800 seconds.
        const double span = h.width * static_cast<double>(h.bars.size());
        const LogTime end = h.start + fromSeconds(span);
        // Unless the axis ends now, the right label prefers the time of the last entry to the end
        // of the last bar, which can lie later.
        const std::string right = axisEndsNow(*m_session, end, logNow()) ? "now" : axisLabel(span, h.last.value_or(end));
        return QString::fromStdString(axisLabel(span, h.start) + " | " + axisLabel(span, h.start + fromSeconds(span / 2)) + " | " + right);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& h = m_session->histogram();
        if (h.bars.empty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = kitFont(textScaled(10.5));
        painter.setFont(font);
        const QRectF box = rect();
        if (m_hovered && *m_hovered >= 0 && *m_hovered < static_cast<int>(h.bars.size())) {
            const auto& bar = h.bars[static_cast<size_t>(*m_hovered)];
            const QString text = QString::fromStdString(logBarReadout(*m_session, bar.total, bar.errors, bar.faults, static_cast<size_t>(*m_hovered)));
            const double labelWidth = QFontMetricsF(font).horizontalAdvance(text) + 14;
            // The middle of the hovered bar: at 600 px and 60 bars, index 9 gives 9.5 * 600 / 60 =
            // 95. The label's width goes into the clamp because the text is often wider than its
            // bar.
            const double wanted = (*m_hovered + 0.5) * box.width() / static_cast<double>(h.bars.size());
            const double centre = clampToWidth(box.width(), wanted, labelWidth);
            const QRectF label(centre - labelWidth / 2, 0, labelWidth, box.height());
            painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
            painter.setBrush(Palette::raisedBackground().resolve(this));
            // The half-pixel inset keeps the 1 px outline inside the widget instead of cutting it
            // at the edge.
            painter.drawRoundedRect(label.adjusted(0.5, 0.5, -0.5, -0.5), label.height() / 2, label.height() / 2);
            painter.setPen(Palette::secondaryText().resolve(this));
            painter.drawText(label, Qt::AlignCenter, text);
            return;
        }
        // Splits on the same separator that labels() joins with, so change both together. value()
        // gives an empty string for a part that isn't there.
        const QStringList parts = labels().split(QStringLiteral(" | "));
        painter.setPen(Palette::tertiaryText().resolve(this));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, parts.value(0));
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, parts.value(1));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, parts.value(2));
    }

private:
    std::shared_ptr<LogSession> m_session;
    std::optional<int> m_hovered;
};

} // namespace

LogOverview::LogOverview(std::shared_ptr<LogSession> session, QWidget* parent)
    : LogPanel(Palette::cardBackground(), 14, parent)
    , m_session(std::move(session))
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(10);
    auto top = new QHBoxLayout;
    top->setSpacing(6);
    m_chips = new QWidget(this);
    auto chipLayout = new QHBoxLayout(m_chips);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(6);
    top->addWidget(m_chips);
    top->addStretch(1);
    top->addSpacing(10);
    m_pause = new LogButton(QStringLiteral("Pause"), "pause.fill", true, this);
    connect(m_pause, &QAbstractButton::clicked, this, [this] { m_session->togglePause(); });
    top->addWidget(m_pause);
    m_ranges = new QWidget(this);
    auto rangeLayout = new QHBoxLayout(m_ranges);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->setSpacing(2);
    top->addWidget(m_ranges);
    m_follow = new QCheckBox(QStringLiteral("Follow new lines"), this);
    m_follow->setFont(kitFont(textScaled(11.5)));
    m_follow->setToolTip(QStringLiteral("Add lines to the list as they're written to the file"));
    // refresh() also sets this box from the session, which fires toggled. The comparison stops
    // that from being written back as if the user had clicked.
    connect(m_follow, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_session->following())
            m_session->setFollowing(on);
    });
    top->addWidget(m_follow);
    column->addLayout(top);

    m_histogram = new LogHistogramView(this);
    m_histogram->setFixedHeight(static_cast<int>(std::ceil(textScaled(50))));
    column->addWidget(m_histogram);
    auto axis = new AxisRow(m_session, this);
    m_axis = axis;
    column->addWidget(axis);
    m_histogram->hoveredChanged = [axis](std::optional<int> index) { axis->setHovered(index); };
    // The callback is looked up at click time, so it may be set after construction or left unset.
    m_histogram->selected = [this](LogTime date) {
        if (jump)
            jump(date);
    };

    auto note = new QWidget(this);
    auto noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    auto noteLabel = plainLabel(QStringLiteral("This file's lines don't say when they were written, so there's no timeline. Line numbers stand in for times."), 11.5);
    setLabelColor(noteLabel, Palette::secondaryText());
    noteLabel->setAlignment(Qt::AlignCenter);
    noteLabel->setWordWrap(true);
    noteRow->addWidget(noteLabel);
    // Matches what the note replaces: histogram 50, axis 16 and the column spacing of 10, so 76
    // before text scaling. The panel thus doesn't shrink when they swap.
    note->setMinimumHeight(static_cast<int>(std::ceil(textScaled(50) + textScaled(16) + 10)));
    m_note = note;
    column->addWidget(note);

    m_tick = new QTimer(this);
    m_tick->setInterval(5000);
    connect(m_tick, &QTimer::timeout, this, [this] { m_session->tick(); });
    // Must come last, as it touches every widget made above and may start the timer.
    refresh();
}

bool LogOverview::showsNoTimelineNote() const
{
    // An unfinished load or a file with no kept lines gets no note, since missing bars prove
    // nothing about timestamps in those cases.
    return m_session->source().isFile() && m_session->phase().kind != LogPhase::Kind::Loading && m_session->keptCount() >= 1
        && m_session->histogram().bars.empty();
}

// The cast holds because the constructor puts an AxisRow in m_axis and nothing here replaces it.
QString LogOverview::axisText() const { return static_cast<AxisRow*>(m_axis)->labels(); }

void LogOverview::setVisibleSpan(std::optional<std::pair<LogTime, LogTime>> span)
{
    // Stored as well as shown, so that refresh() can hand the same span to the histogram along
    // with new data.
    m_span = span;
    m_histogram->setData(m_session->histogram(), m_session->matchCounts(), m_span);
}

void LogOverview::refresh()
{
    rebuildChips();
    rebuildRanges();
    const bool file = m_session->source().isFile();
    const bool live = m_session->range() == LogRange::Live;
    // A paused session keeps the button even when its phase isn't Live, otherwise there would be
    // no way to resume from here.
    m_pause->setVisible(!file && live && (m_session->phase().kind == LogPhase::Kind::Live || m_session->paused()));
    if (m_session->paused()) {
        m_pause->setText(QString::fromStdString(resumeTitle(m_session->backlogCount())));
        m_pause->setSymbol("play.fill");
        m_pause->setTint(Palette::accent());
        m_pause->setToolTip(QStringLiteral("Show the entries that arrived while paused, and keep going"));
    } else {
        m_pause->setText(QStringLiteral("Pause"));
        m_pause->setSymbol("pause.fill");
        m_pause->setTint(std::nullopt);
        m_pause->setToolTip(QStringLiteral("Hold the list still to read it. New entries wait."));
    }
    m_pause->updateGeometry();
    m_ranges->setVisible(!file);
    m_follow->setVisible(file);
    m_follow->setChecked(m_session->following());
    const bool note = showsNoTimelineNote();
    m_note->setVisible(note);
    m_histogram->setVisible(!note);
    m_axis->setVisible(!note);
    m_histogram->setData(m_session->histogram(), m_session->matchCounts(), m_span);
    m_histogram->setAccessibleDescription(QString::fromStdString(activitySummaryText(*m_session)));
    // The axis holds no copy of the labels and reads the session when it paints, so a repaint is
    // enough.
    m_axis->update();
    updateLiveTick();
}

void LogOverview::updateLiveTick()
{
    const bool live = m_session->phase().kind == LogPhase::Kind::Live && m_session->range() == LogRange::Live;
    if (live && !m_tick->isActive())
        m_tick->start();
    else if (!live && m_tick->isActive()) {
        // Leaving live mode gives the session one last tick. The timer is stopped first, so a
        // refresh() set off by that tick finds it inactive and doesn't tick again.
        m_tick->stop();
        m_session->tick();
    }
}

void LogOverview::rebuildChips()
{
    auto layout = static_cast<QHBoxLayout*>(m_chips->layout());
    clearLayout(layout);
    for (LogLevel level : chipLevels(*m_session)) {
        // m_compact comes from resizeEvent(), which calls this method again when the value flips.
        auto chip = new LevelChip(level, m_session->counts()[level], chipState(*m_session, level), m_compact, m_chips);
        chip->setToolTip(QString::fromStdString(chipHelp(*m_session, level)));
        connect(chip, &QAbstractButton::clicked, this, [this, level] { clickChip(level); });
        layout->addWidget(chip);
    }
}

void LogOverview::rebuildRanges()
{
    auto layout = static_cast<QHBoxLayout*>(m_ranges->layout());
    clearLayout(layout);
    const bool system = m_session->target().kind == LogTarget::Kind::System;
    for (LogRange range : AllLogRanges) {
        // A system target offers neither of these two ranges.
        if (system && (range == LogRange::Hour || range == LogRange::Today))
            continue;
        auto button = new LogButton(QString::fromUtf8(logRangeTitle(range).data(), static_cast<int>(logRangeTitle(range).size())), "",
            true, m_ranges);
        if (range == m_session->range())
            button->setTint(Palette::accent());
        button->setToolTip(system ? QStringLiteral("Linux writes so much that longer ranges would take minutes to read")
                                  : QStringLiteral("How far back to read, or Live to watch new entries arrive"));
        connect(button, &QAbstractButton::clicked, this, [this, range] { m_session->selectRange(range); });
        layout->addWidget(button);
    }
}

void LogOverview::clickChip(LogLevel level)
{
    const auto state = chipState(*m_session, level);
    // A level that wasn't read has no rows to show or hide, so the click asks the session to read
    // it and leaves the filter alone.
    if (state == LevelChipState::NotRead) {
        m_session->readLevel(level);
        return;
    }
    const LogLevelSet read = readLevels(*m_session);
    LogLevelSet visible;
    // Narrows the filter to levels that were read: with a, b and c read and a filter of b and d,
    // visible holds just b.
    for (LogLevel l : read)
        if (m_session->filter().levels.contains(l))
            visible.insert(l);
    // Works on a copy, so the rest of the filter survives and only the levels change.
    LogFilter filter = m_session->filter();
    filter.levels = chipClickLevels(read, visible, level);
    m_session->setFilter(filter);
}

void LogOverview::resizeEvent(QResizeEvent* event)
{
    LogPanel::resizeEvent(event);
    // Titles go when the row runs out of room; chips are never squeezed.
    int full = 0;
    // Measures throwaway chips with their titles on, whatever is shown now. Measuring the current
    // chips would make the result depend on the last one, and the row could flip back and forth.
    for (LogLevel level : chipLevels(*m_session))
        full += LevelChip(level, m_session->counts()[level], chipState(*m_session, level), false).sizeHint().width() + 6;
    const int controls = (m_ranges->isVisible() ? m_ranges->sizeHint().width() : 0) + (m_pause->isVisible() ? m_pause->sizeHint().width() : 0)
        + (m_follow->isVisible() ? m_follow->sizeHint().width() : 0);
    // The 28 is the left and right margin of 14 each. With chips at 400 and controls at 200, 640
    // is needed, so titles go below a panel width of 668.
    const bool compact = full + controls + 40 > width() - 28;
    // Rebuilds only when the mode flips, so dragging the window edge doesn't recreate the chips at
    // each step.
    if (compact != m_compact) {
        m_compact = compact;
        rebuildChips();
    }
}

} // namespace tarnel
