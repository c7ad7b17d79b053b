/*
 * Builds a statistic card once and then feeds it new content in place, and paints the entries of a
 * chart legend. The card's constructor makes the badge, title, figure and note, then hands its
 * content to setContent, the path later updates take too. setContent compares before it acts: an
 * unchanged figure starts no fade, and the info button is replaced just when its term changes. The
 * footer comes last: adoptFooter tries to carry the fresh footer's values into the one on screen,
 * and the widget is swapped where it refuses.
 */
#include "ui/metrics/StatCard.h"

#include "ui/kit/FadeFrames.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/TemperatureGauge.h"
#include "ui/metrics/ConnectionGlyphs.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/metrics/ToneLabel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace tarnel {

namespace {

// A string_view need not end in a null byte, so its length is passed along.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

StatCard::StatCard(StatCardContent content, QWidget* parent)
    : Card(14, std::nullopt, new QWidget, parent)
{
    // The parameter `content` hides the base class's function of that name, so the call has to
    // name Card.
    m_layout = new QVBoxLayout(Card::content());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_header = new QWidget;
    auto header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(7);
    m_badge = new IconBadge(content.symbol, content.color, 20);
    m_titleLabel = new ToneLabel(content.title, 12, QFont::Normal, Palette::secondaryText());
    header->addWidget(m_badge);
    header->addWidget(m_titleLabel, 1);
    m_layout->addWidget(m_header);
    m_figure = new ToneLabel(content.value, 20, QFont::DemiBold);
    m_figure->setShrink(0.6);
    m_figure->setMonospacedDigits(true);
    m_layout->addWidget(m_figure);
    m_noteLabel = new ToneLabel({}, 11, QFont::Normal, Palette::secondaryText());
    m_layout->addWidget(m_noteLabel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Set before setContent, which then finds the value unchanged: the first figure appears
    // without a fade.
    m_value = content.value;
    setContent(std::move(content));
}

void StatCard::setContent(StatCardContent content)
{
    m_badge->setSymbol(content.symbol, content.color);
    m_title = content.title;
    m_titleLabel->setShownText(content.title);
    // Optionals also differ when just one holds a term, so gaining, losing and changing the term
    // all come through here.
    if (content.info != m_info) {
        delete m_infoButton;
        m_infoButton = nullptr;
        if (content.info) {
            m_infoButton = new InfoButton(qs(Glossary::title(*content.info)), qs(Glossary::text(*content.info)));
            // The button follows the title; no space pushes it away.
            auto header = static_cast<QHBoxLayout*>(m_header->layout());
            header->setStretchFactor(m_titleLabel, 0);
            // Index 2 is the place right behind the badge (0) and the title (1).
            header->insertWidget(2, m_infoButton);
            header->addStretch(1);
        }
        m_info = content.info;
    }
    if (content.value != m_value) {
        // The old text is copied before m_value is overwritten, because the fade still has to draw
        // it.
        const QString previous = m_value;
        m_value = content.value;
        m_figure->setShownText(content.value);
        fadeIn(previous);
    }
    m_note = content.note;
    m_noteLabel->setShownText(content.note.value_or(QString()));
    m_noteLabel->setVisible(content.note.has_value());
    // A footer shown anew each sample costs a layout pass and, with it, a round trip to the
    // display server for where the pointer is: the one shown takes the new figures instead.
    std::unique_ptr<QWidget> fresh(content.footer ? content.footer() : nullptr);
    if (m_footer && fresh && adoptFooter(m_footer, fresh.get()))
        return;
    // Also reached when the new content has no footer. The old one is hidden at once, as
    // deleteLater leaves it alive until a later turn of the event loop.
    if (m_footer) {
        m_layout->removeWidget(m_footer);
        m_footer->hide();
        m_footer->deleteLater();
        m_footer = nullptr;
    }
    if (fresh) {
        // addWidget gives the footer a parent, which owns it from here on; until then the
        // unique_ptr deletes a fresh footer that was merely read.
        m_footer = fresh.release();
        m_layout->addWidget(m_footer);
    }
}

// False can come after some strips of a keyed footer have taken their new loads; setContent then
// throws the shown footer away as a whole.
bool StatCard::adoptFooter(QWidget* shown, const QWidget* fresh)
{
    // Equal meta objects mean one class, which the static_casts of `fresh` below rely on. Two
    // plain QWidget footers pass as well and are told apart by their key.
    if (shown->metaObject() != fresh->metaObject())
        return false;
    if (auto* gauge = qobject_cast<TemperatureGauge*>(shown)) {
        gauge->setCelsius(static_cast<const TemperatureGauge*>(fresh)->celsius());
        return true;
    }
    if (auto* gauge = qobject_cast<FillGauge*>(shown)) {
        const auto* other = static_cast<const FillGauge*>(fresh);
        // Just the parts are carried over, so a gauge with another track or height has to be
        // replaced.
        if (gauge->track() != other->track() || gauge->gaugeHeight() != other->gaugeHeight())
            return false;
        if (gauge->parts() != other->parts())
            gauge->setParts(other->parts());
        return true;
    }
    if (auto* meter = qobject_cast<MeterBar*>(shown)) {
        const auto* other = static_cast<const MeterBar*>(fresh);
        if (meter->color() != other->color() || meter->barHeight() != other->barHeight())
            return false;
        if (meter->fraction() != other->fraction())
            meter->setFraction(other->fraction());
        return true;
    }
    if (auto* strip = qobject_cast<CoreStrip*>(shown)) {
        const auto* other = static_cast<const CoreStrip*>(fresh);
        if (strip->color() != other->color())
            return false;
        if (strip->loads() != other->loads())
            strip->setLoads(other->loads());
        return true;
    }
    // Two footers without a key would compare equal as invalid variants, hence the validity test
    // first.
    const QVariant key = shown->property(FooterKey);
    if (!key.isValid() || key != fresh->property(FooterKey))
        return false;
    // Strips are paired by their position among the children, so both footers have to create them
    // in the same order.
    const auto strips = shown->findChildren<CoreStrip*>();
    const auto freshStrips = fresh->findChildren<CoreStrip*>();
    if (strips.size() != freshStrips.size())
        return false;
    for (qsizetype i = 0; i < strips.size(); ++i)
        if (!adoptFooter(strips[i], freshStrips[i]))
            return false;
    return true;
}

void StatCard::fadeIn(const QString& previous)
{
    // The figure already holds the new text, so a hidden card has nothing left to do.
    if (!isVisible())
        return;
    // Every card of a page fades on the shared clock's frames, together with the page's other figures.
    m_figure->setCrossFade(previous, 0.0);
    // The clock may call back after the label is gone, which the QPointer catches. At the end
    // exactly 1.0 is passed instead of the eased value, since 1 is what ends the label's
    // cross-fade.
    FadeFrames::shared().start(m_figure, [figure = QPointer<ToneLabel>(m_figure), previous](double progress) {
        const QEasingCurve easing(QEasingCurve::InOutQuad);
        if (figure)
            figure->setCrossFade(previous, progress >= 1.0 ? 1.0 : easing.valueForProgress(progress));
    });
}

LegendSwatch::LegendSwatch(DynamicColor color, QString label, bool dashed, QWidget* parent)
    : QWidget(parent), m_color(color), m_label(std::move(label)), m_dashed(dashed)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_label);
    followTextScale(this);
}

std::vector<QRectF> LegendSwatch::dashRects() const
{
    // The line is 2 px thick and centred: in a height of 14 it starts at 6 and its middle lies at
    // 7.
    const double y = height() / 2.0 - 1;
    if (m_dashed)
        return { QRectF(0, y, 6, 2), QRectF(11, y, 6, 2) };
    return { QRectF(0, y, 12, 2) };
}

double LegendSwatch::labelStart() const
{
    // The label starts 5 px behind the line: at 12 + 5 = 17 for a solid one, at 17 + 5 = 22 for a
    // dashed one.
    return dashRects().back().right() + 5;
}

QSize LegendSwatch::sizeHint() const
{
    const QFontMetricsF metrics(kitFont(textScaled(10.5)));
    // These widths have to match the right edge in dashRects, and the font the one in paintEvent,
    // or the label is cut. A solid entry whose label is 40.2 wide asks for ceil(57.2) + 1 = 59.
    const double lineWidth = m_dashed ? 17 : 12;
    return QSize(int(std::ceil(lineWidth + 5 + metrics.horizontalAdvance(m_label))) + 1, int(std::ceil(metrics.height())));
}

void LegendSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.resolve(this));
    for (const QRectF& dash : dashRects())
        painter.drawRoundedRect(dash, 1, 1);
    painter.setFont(kitFont(textScaled(10.5)));
    painter.setPen(Palette::secondaryText().resolve(this));
    painter.drawText(QRectF(labelStart(), 0, width() - labelStart(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

} // namespace tarnel
