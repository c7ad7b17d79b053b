/*
 * Offers history ranges as a row of buttons of which one is chosen, next to a still copy of the
 * row for snapshot rendering. Both are children of the picker, and applyRendering() shows one and
 * hides the other. A range's index in m_options is also its button's id, which ties clicks,
 * setRange() and segment() together. A click on a new range emits rangePicked, while setRange()
 * changes the choice silently.
 */
#include "ui/metrics/RangePicker.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotRendering.h"
#include "ui/kit/SnapshotSegments.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace tarnel {

namespace {

// Passes the length along, since a string view need not end in a zero.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

RangePicker::RangePicker(HistoryRange range, std::vector<HistoryRange> options, QWidget* parent)
    : QWidget(parent), m_range(range), m_options(std::move(options))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QString::fromUtf8(HelpText));
    setAccessibleName(QStringLiteral("Range"));
    auto outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_live = new QWidget(this);
    auto row = new QHBoxLayout(m_live);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    QStringList titles;
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        const HistoryRange option = m_options[i];
        titles << qs(historyRangeShortTitle(option));
        auto button = new QToolButton(m_live);
        button->setText(titles.back());
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setChecked(option == m_range);
        button->setFont(kitFont(11));
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(qs(historyRangeTitle(option)));
        m_group->addButton(button, int(i));
        row->addWidget(button);
    }
    // Clicking the button already chosen still reports a click, so the same range is dropped here
    // and no signal goes out.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        const HistoryRange picked = m_options[std::size_t(id)];
        if (picked == m_range)
            return;
        m_range = picked;
        emit rangePicked(picked);
    });
    outer->addWidget(m_live);
    m_still = new SnapshotSegments(titles, snapshotIndex(), this);
    outer->addWidget(m_still);
    applyRendering();
    restyle();
}

// Emits nothing, because setChecked() does not raise idClicked; an owner can set the range from
// its own handler without a loop.
void RangePicker::setRange(HistoryRange range)
{
    m_range = range;
    const auto it = std::find(m_options.begin(), m_options.end(), range);
    if (it != m_options.end()) {
        m_group->button(int(it - m_options.begin()))->setChecked(true);
    } else if (QAbstractButton* checked = m_group->checkedButton()) {
        // An exclusive group refuses to uncheck its chosen button, so exclusivity is lifted for a
        // moment. A range outside the options thus leaves no button chosen.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    auto titles = QStringList();
    for (HistoryRange option : m_options)
        titles << qs(historyRangeShortTitle(option));
    // The still copy takes its index when constructed, so a new one replaces it. The visibility is
    // then set again, as the new widget has not had it applied.
    auto still = new SnapshotSegments(titles, snapshotIndex(), this);
    delete layout()->replaceWidget(m_still, still); // the layout hands the old item over
    delete m_still;
    m_still = still;
    applyRendering();
}

QAbstractButton* RangePicker::segment(HistoryRange range) const
{
    const auto it = std::find(m_options.begin(), m_options.end(), range);
    return it == m_options.end() ? nullptr : m_group->button(int(it - m_options.begin()));
}

// A range outside the options falls back to index 0.
int RangePicker::snapshotIndex() const
{
    const auto it = std::find(m_options.begin(), m_options.end(), m_range);
    return it == m_options.end() ? 0 : int(it - m_options.begin());
}

// A new parent can change whether snapshot rendering applies, so the choice is made again then
// too.
bool RangePicker::event(QEvent* event)
{
    if (event->type() == snapshotRenderingChangeEvent() || event->type() == QEvent::ParentChange)
        applyRendering();
    if (event->type() == QEvent::PaletteChange)
        restyle();
    return QWidget::event(event);
}

void RangePicker::restyle()
{
    // The segments' look follows the palette: the chosen one raised, the others plain.
    const QColor raised = Palette::raisedBackground().resolve(this);
    // A palette change that leaves this color as it was does not set the style sheet again.
    if (raised == m_raised)
        return;
    m_raised = raised;
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 5px; padding: 2px 8px; }"
                                 "QToolButton:checked { background: %1; font-weight: 600; }")
            .arg(raised.name(QColor::HexArgb)));
}

void RangePicker::applyRendering()
{
    const bool still = snapshotRendering(this);
    m_live->setVisible(!still);
    m_still->setVisible(still);
}

// Paints the rounded track behind the buttons, and only while the still copy is hidden.
void RangePicker::paintEvent(QPaintEvent*)
{
    if (m_still->isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::track().resolve(this));
    painter.drawRoundedRect(QRectF(m_live->geometry()), 7, 7);
}

} // namespace tarnel
