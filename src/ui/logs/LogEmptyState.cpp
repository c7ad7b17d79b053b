/*
 * Shows a placeholder whose content is worked out from the state of a log session. refresh() asks
 * logEmptyChoice() for the current choice, hands its icon to EmptyIcon, fills the labels and the
 * progress bar, and rebuilds the button row only when the buttons differ. A click on a button runs
 * trigger(), which calls the session or one of the two callbacks. Nothing here listens to the
 * session, so whoever owns the widget has to call refresh() after a change.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogEmptyState.h"

#include "ui/logs/LogButton.h"
#include "ui/logs/LogPanel.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {
namespace {

// The icon of the empty state: a spinner, the live pulse or a badge.
class EmptyIcon : public QWidget {
public:
    explicit EmptyIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        m_animation.setDuration(1600);
        m_animation.setLoopCount(-1);
        m_animation.setEasingCurve(QEasingCurve::OutCubic);
        // The animation only supplies a phase from 0 to 1; each new value asks for a repaint, and
        // paintEvent() reads the phase back.
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setIcon(LogEmptyChoice::Icon icon)
    {
        m_icon = icon;
        const bool animated = icon == LogEmptyChoice::Icon::Pulse || icon == LogEmptyChoice::Icon::Spinner;
        // A running animation is left alone, so repeated refresh() calls and a change between
        // spinner and pulse keep the phase going.
        if (animated && m_animation.state() != QAbstractAnimation::Running)
            m_animation.start();
        else if (!animated)
            m_animation.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        const double phase = m_animation.currentValue().toDouble();
        switch (m_icon) {
        case LogEmptyChoice::Icon::Spinner: {
            QPen pen(Palette::secondaryText().resolve(this), 2.2);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            const QRectF ring(box.center().x() - 8, box.center().y() - 8, 16, 16);
            // Qt counts arc angles in sixteenths of a degree, and negative ones run clockwise. At
            // phase 0.5 the start is -5760, one full turn; at 1 it is two turns, so the loop
            // closes without a jump. The arc itself spans 270 degrees.
            painter.drawArc(ring, static_cast<int>(-phase * 360 * 16 * 2), 270 * 16);
            break;
        }
        case LogEmptyChoice::Icon::Pulse: {
            const QColor green = Palette::network().resolve(this);
            QColor ring = green;
            ring.setAlphaF(static_cast<float>(0.18 * (1 - phase)));
            // The ring grows from 13.6 to 19.55 while its alpha falls from 0.18 to 0, so it has
            // faded out when the loop starts over, and it stays inside the 40 by 40 widget.
            const double radius = 17 * (0.8 + 0.35 * phase);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ring);
            painter.drawEllipse(box.center(), radius, radius);
            painter.setBrush(green);
            painter.drawEllipse(box.center(), 5, 5);
            break;
        }
        case LogEmptyChoice::Icon::Failed:
            IconBadge::paint(painter, box, "exclamationmark.triangle.fill", Palette::hot().resolve(this));
            break;
        case LogEmptyChoice::Icon::Filtered:
            IconBadge::paint(painter, box, "line.3.horizontal.decrease", Palette::secondaryText().resolve(this));
            break;
        case LogEmptyChoice::Icon::Empty:
            IconBadge::paint(painter, box, "text.page.slash", Palette::secondaryText().resolve(this));
            break;
        }
    }

private:
    LogEmptyChoice::Icon m_icon = LogEmptyChoice::Icon::Empty;
    QVariantAnimation m_animation;
};

} // namespace

// The session must not be null, as refresh() reads it at the end of construction. Either callback
// may be empty.
LogEmptyState::LogEmptyState(std::shared_ptr<LogSession> session, std::function<void()> clearSearch,
    std::function<void()> openTerminal, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_clearSearch(std::move(clearSearch))
    , m_openTerminal(std::move(openTerminal))
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(10);
    column->addStretch(1);
    m_icon = new EmptyIcon(this);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = plainLabel(QString(), 15, QFont::DemiBold, this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_explanation = plainLabel(QString(), 12, QFont::Normal, this);
    m_explanation->setAlignment(Qt::AlignCenter);
    m_explanation->setWordWrap(true);
    m_explanation->setMaximumWidth(460);
    setLabelColor(m_explanation, Palette::secondaryText());
    // Without an alignment flag the label gets the row's width and its height for that width.
    auto explanationRow = new QHBoxLayout;
    explanationRow->addStretch(1);
    // 100 against 1 gives the label almost the whole row until it reaches its maximum of 460; the
    // two stretches then share the rest and centre it.
    explanationRow->addWidget(m_explanation, 100);
    explanationRow->addStretch(1);
    column->addLayout(explanationRow);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(220);
    m_progress->setFixedHeight(6);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_buttons = new QWidget(this);
    auto row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    column->addWidget(m_buttons, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Comes last because it writes to every widget made above.
    refresh();
}

QString LogEmptyState::titleText() const { return m_title->text(); }
QString LogEmptyState::explanationText() const { return m_explanation->text(); }

void LogEmptyState::refresh()
{
    LogEmptyChoice next = logEmptyChoice(LogViewState::of(*m_session));
    // Compared before m_choice is replaced. m_built forces the first rebuild: a first choice
    // without buttons may equal the default one, and the empty row would then never be hidden.
    const bool buttonsChanged = !m_built || next.buttons != m_choice.buttons;
    m_choice = std::move(next);
    m_built = true;
    static_cast<EmptyIcon*>(m_icon)->setIcon(m_choice.icon);
    m_title->setText(QString::fromStdString(m_choice.title));
    m_explanation->setText(QString::fromStdString(m_choice.explanation));
    m_explanation->setVisible(!m_choice.explanation.empty());
    m_progress->setVisible(m_choice.showsProgress);
    // The bar counts in thousandths: 0.256 becomes 256, and a progress not yet known shows as 0.
    if (m_choice.showsProgress)
        m_progress->setValue(static_cast<int>(std::lround(m_session->progress().value_or(0) * 1000)));
    if (buttonsChanged)
        rebuildButtons();
}

void LogEmptyState::rebuildButtons()
{
    auto row = static_cast<QHBoxLayout*>(m_buttons->layout());
    clearLayout(row);
    for (const auto& spec : m_choice.buttons) {
        auto button = new LogButton(QString::fromStdString(spec.title), spec.symbol, false, m_buttons);
        if (spec.action == LogEmptyChoice::Action::Crashes)
            button->setTint(Palette::hot());
        // Action and file are copied into the handler, since spec refers into m_choice, which a
        // later refresh() replaces.
        connect(button, &QAbstractButton::clicked, this, [this, action = spec.action, file = spec.file] { trigger(action, file); });
        row->addWidget(button);
    }
    m_buttons->setVisible(!m_choice.buttons.empty());
}

// Only Action::File uses the path; for the other actions it may stay empty.
void LogEmptyState::trigger(LogEmptyChoice::Action action, const std::filesystem::path& file)
{
    using Action = LogEmptyChoice::Action;
    switch (action) {
    case Action::TryAgain:
        m_session->readAgain();
        break;
    case Action::OpenTerminal:
        if (m_openTerminal)
            m_openTerminal();
        break;
    case Action::Stop:
        m_session->stop();
        break;
    case Action::ShowAll:
        if (m_clearSearch)
            m_clearSearch();
        // A fresh LogFilter replaces the whole filter, not just the search.
        m_session->setFilter(LogFilter {});
        break;
    case Action::Crashes:
        m_session->selectSource(LogSource::crashes());
        break;
    case Action::File:
        m_session->selectSource(LogSource::fromFile(file));
        break;
    case Action::LastHour:
        m_session->selectRange(LogRange::Hour);
        break;
    case Action::Live:
        m_session->selectRange(LogRange::Live);
        break;
    }
}

} // namespace tarnel
