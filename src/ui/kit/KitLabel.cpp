/*
 * Keeps a label's text and colour in step with its width, font and palette without needless
 * layouts. applyText either hands the text to QLabel or, where the size stays the same, keeps it
 * in m_drawn for paintEvent to draw. While m_drawn is set, QLabel::text() is older than what is on
 * screen, and commitDrawn hands the drawn text over before a font or style change is handled.
 */
#include "ui/kit/KitLabel.h"

#include "ui/kit/PlainText.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlainToolTip.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace tarnel {

KitLabel::KitLabel(QString text, double points, QFont::Weight weight, std::optional<DynamicColor> color,
    QWidget* parent)
    : QLabel(parent), m_text(outsideText(text)), m_color(color)
{
    // Left to itself QLabel guesses the format, and a text that looks like markup would be shown
    // as rich text.
    setTextFormat(Qt::PlainText);
    setFont(kitFont(textScaled(points), weight));
    // The colour goes in WindowText: inside a button a label would otherwise draw in the
    // button's text role, as a button's children take its background role.
    setForegroundRole(QPalette::WindowText);
    applyColor();
    applyText();
}

void KitLabel::setColor(std::optional<DynamicColor> color)
{
    m_color = color;
    applyColor();
}

void KitLabel::setElided(bool elided)
{
    m_elided = elided;
    // Ignored keeps the text's length out of the layout: the label takes the width it is given,
    // and applyText cuts the text to it.
    setSizePolicy(elided ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
    applyText();
}

void KitLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    applyText();
}

void KitLabel::setText(const QString& text)
{
    const QString shown = outsideText(text);
    if (shown == m_text)
        return;
    m_text = shown;
    applyText();
}

void KitLabel::setBackdrop(std::optional<DynamicColor> backdrop)
{
    m_backdrop.set(*this, backdrop);
    update();
}

QSize KitLabel::minimumSizeHint() const
{
    if (!m_elided)
        return QLabel::minimumSizeHint();
    return { fontMetrics().horizontalAdvance(QStringLiteral("W\u2026")), fontMetrics().height() };
}

int KitLabel::heightForWidth(int width) const
{
    // text() is the laid-out text, not m_drawn, so a figure drawn in its place leaves the known
    // heights valid.
    HeightsFor key { text(), font(), wordWrap(), contentsMargins(), margin(), indent(), textFormat(),
        pixmap().cacheKey() };
    if (m_heightsFor != key) {
        m_heightsFor = std::move(key);
        m_heights.clear();
    }
    for (const auto& [known, height] : m_heights)
        if (known == width)
            return height;
    const int height = QLabel::heightForWidth(width);
    // A fifth width pushes out the one stored first, not the one used longest ago.
    if (m_heights.size() >= 4)
        m_heights.erase(m_heights.begin());
    m_heights.emplace_back(width, height);
    return height;
}

void KitLabel::changeEvent(QEvent* event)
{
    // m_drawn was accepted because its size matched in the old font, which a new font can undo.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        commitDrawn();
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColor();
}

void KitLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (m_elided)
        applyText();
}

void KitLabel::applyColor()
{
    QPalette palette = this->palette();
    if (!m_color) {
        // The label's own palette holds the colour it had: the text colour is inherited
        // again only once that role is given back.
        if (!m_colorApplied)
            return;
        // Cleared before setPalette, whose palette change event leads back here through
        // changeEvent: the nested call then returns at once.
        m_colorApplied = false;
        QPalette windowText;
        // This palette serves only for its mask: setting the role marks its bits, and clearing
        // those bits leaves the label's other roles as they were.
        windowText.setColor(QPalette::WindowText, QColor());
        palette.setResolveMask(palette.resolveMask() & ~windowText.resolveMask());
        setPalette(palette);
        return;
    }
    m_colorApplied = true;
    const QColor color = m_color->resolve(this);
    // Stopping at an equal colour also ends the round that setPalette starts through changeEvent.
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

void KitLabel::commitDrawn()
{
    if (!m_drawn)
        return;
    const QString drawn = *m_drawn;
    m_drawn.reset();
    setAccessibleName(QString());
    QLabel::setText(drawn);
}

void KitLabel::applyText()
{
    const QString shown = m_elided && width() > 0 ? fontMetrics().elidedText(m_text, m_elideMode, width()) : m_text;
    const QString& laidOut = QLabel::text();
    if (laidOut == shown) {
        // The text is back to the one QLabel holds, as when 41 turns to 42 and back to 41:
        // dropping the override and repainting is enough.
        if (m_drawn) {
            m_drawn.reset();
            setAccessibleName(QString());
            update();
        }
    } else if (!laidOut.isEmpty() && !wordWrap() && margin() == 0 && indent() <= 0 && frameWidth() == 0
        && !laidOut.contains(QLatin1Char('\n')) && !shown.contains(QLatin1Char('\n'))
        && fontMetrics().boundingRect(shown).size() == fontMetrics().boundingRect(laidOut).size()
        && fontMetrics().horizontalAdvance(shown) == fontMetrics().horizontalAdvance(laidOut)) {
        // A new figure of the same size: draw it without asking the whole window to lay itself out again.
        if (m_drawn != shown) {
            m_drawn = shown;
            // QLabel's own text is now out of date, so the accessible name carries the shown one.
            // It is emptied wherever m_drawn is dropped.
            setAccessibleName(shown);
            update();
        }
    } else {
        m_drawn.reset();
        setAccessibleName(QString());
        QLabel::setText(shown);
    }
    if (m_elided)
        setToolTip(shown == m_text ? QString() : plainToolTip(m_text));
}

void KitLabel::paintEvent(QPaintEvent* event)
{
    if (!m_drawn) {
        if (m_backdrop.isSet()) {
            // This painter must end before QLabel::paintEvent opens its own on the same widget,
            // hence the inner block.
            QPainter painter(this);
            m_backdrop.fill(painter, *this);
        }
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    m_backdrop.fill(painter, *this);
    // applyText sets m_drawn only without margin, indent or frame, so the contents rectangle is
    // where QLabel would place the line.
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
        isEnabled(), *m_drawn, foregroundRole());
}

} // namespace tarnel
