/*
 * Reads the state of a shared LogSession and turns it into one row of text and buttons. The
 * constructor builds each part once and ends with refresh(), which from then on only shows, hides
 * and rewords those parts, so it has to run again when the session's phase, source, progress or
 * problem changes. The two buttons go the other way and call stop() or readAgain() on the session.
 * A stream problem takes the place of both the progress of a read and the button that reads again.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogFooter.h"

#include "ui/logs/LogButton.h"
#include "ui/logs/LogPanel.h"
#include "ui/logs/LogStateRules.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace tarnel {
namespace {

// A small filled circle whose color is set from outside; it is resolved against the widget at each
// paint instead of being kept as a fixed QColor.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(6, 6);
    }
    DynamicColor color = Palette::network();

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color.resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

LogFooter::LogFooter(std::shared_ptr<LogSession> session, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
{
    setFixedHeight(static_cast<int>(std::ceil(textScaled(34))));
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    m_badge = new QWidget(this);
    auto badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(5);
    // The dot must stay the first widget created in the badge: refresh() fetches it with an
    // unnamed findChild and casts the result to Dot.
    badgeRow->addWidget(new Dot(m_badge));
    m_badgeText = plainLabel(QString(), 11, QFont::Medium, m_badge);
    setLabelColor(m_badgeText, Palette::secondaryText());
    badgeRow->addWidget(m_badgeText);
    row->addWidget(m_badge);
    m_status = new LineText({}, 11, QFont::Normal, Palette::secondaryText(), this);
    m_status->setCut(LineText::Cut::middle);
    // Status and problem share the spare width 3 to 1, the problem up to 360 pixels; the other
    // parts have no stretch.
    row->addWidget(m_status, 3);
    auto note = new QWidget(this);
    auto noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(4);
    auto lock = new QLabel(note);
    lock->setPixmap(Symbols::pixmap("lock", Palette::tertiaryText().resolve(this), textScaled(11), devicePixelRatioF()));
    noteRow->addWidget(lock);
    auto noteText = plainLabel(QStringLiteral("Some values show as <private>"), 11, QFont::Normal, note);
    setLabelColor(noteText, Palette::tertiaryText());
    noteRow->addWidget(noteText);
    note->setToolTip(QStringLiteral("Apps can mark parts of a message as private. They are then written as <private> in their place, "
                                     "so personal data never reaches the log. They can't be recovered, by Tarnel or anyone else."));
    m_private = note;
    row->addWidget(note);
    m_problem = new LineText({}, 11, QFont::Normal, Palette::thermal(), this);
    m_problem->setMaximumWidth(360);
    row->addWidget(m_problem, 1);
    m_progress = plainLabel(QString(), 11, QFont::Normal, this);
    setLabelColor(m_progress, Palette::secondaryText());
    row->addWidget(m_progress);
    m_stop = new LogButton(QStringLiteral("Stop"), "stop.fill", true, this);
    m_stop->setToolTip(QStringLiteral("Stop reading and keep what's been read so far"));
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_session->stop(); });
    row->addWidget(m_stop);
    m_readAt = new LogButton(QString(), "arrow.clockwise", true, this);
    m_readAt->setToolTip(QStringLiteral("Read again (Ctrl+R)"));
    connect(m_readAt, &QAbstractButton::clicked, this, [this] { m_session->readAgain(); });
    row->addWidget(m_readAt);
    refresh();
}

QString LogFooter::statusText() const { return m_status->text(); }
// isVisibleTo tells whether the badge would show if the footer did, so the answer is right even
// before the window is on screen. Outside the live phase the text is empty.
QString LogFooter::badgeText() const { return m_badge->isVisibleTo(this) ? m_badgeText->text() : QString(); }

void LogFooter::refresh()
{
    const auto& phase = m_session->phase();
    const bool live = phase.kind == LogPhase::Kind::Live;
    m_badge->setVisible(live);
    if (live) {
        static_cast<Dot*>(m_badge->findChild<QWidget*>())->color = m_session->paused() ? Palette::tertiaryText() : Palette::network();
        // Paused wins over the other two words: a followed file that is paused reads "Paused", not
        // "Following".
        m_badgeText->setText(m_session->paused() ? QStringLiteral("Paused")
                : m_session->source().isFile()   ? QStringLiteral("Following")
                                                 : QStringLiteral("Live"));
    }
    m_status->setText(QString::fromStdString(logFooterStatus(LogViewState::of(*m_session), logNow())));
    m_private->setVisible(m_session->hasPrivate() && m_session->source().kind != LogSource::Kind::Crashes);
    const auto& problem = m_session->streamProblem();
    m_problem->setVisible(problem.has_value());
    if (problem) {
        m_problem->setText(QString::fromStdString(*problem));
        m_problem->setToolTip(plainToolTip(QString::fromStdString(*problem)));
    }
    // Stop follows this flag alone, while the percentage also needs a progress value, so a read
    // that has not reported any yet shows just Stop.
    const bool progress = !problem && phase.kind == LogPhase::Kind::Loading && m_session->showsSystemHistory();
    m_progress->setVisible(progress && m_session->progress().has_value());
    // Cut off, not rounded: 0.456 shows as 45% and 0.999 as 99%, so 100% never appears early.
    if (m_session->progress())
        m_progress->setText(QStringLiteral("Reading\u2026 %1%").arg(static_cast<int>(std::trunc(*m_session->progress() * 100))));
    m_stop->setVisible(progress);
    // loadedAt() has to be part of this test because the button's text below dereferences it.
    const bool readAt = !problem && !progress && m_session->loadedAt() && phase.kind == LogPhase::Kind::Done
        && m_session->source().kind != LogSource::Kind::Crashes;
    m_readAt->setVisible(readAt);
    if (readAt) {
        m_readAt->setText(QString::fromStdString("Read at " + logMinuteText(*m_session->loadedAt())));
        // The new time can change the width the button wants, so the row is told to measure it
        // again.
        m_readAt->updateGeometry();
    }
}

void LogFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 0.5), Palette::hoverBackground().resolve(this));
}

} // namespace tarnel
