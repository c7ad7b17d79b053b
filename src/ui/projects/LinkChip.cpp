/*
 * Turns a full left click on a chip into a call of the browser hook with the chip's address, and
 * builds plain chips from the same kind of spec.
 */
#include "app/AppModel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/projects/LinkChip.h"

#include "app/TerminalOpeners.h"

#include <QMouseEvent>

namespace tarnel {

LinkChip::LinkChip(const projectTexts::ChipSpec& chip, QWidget* parent)
    : Chip(QString::fromStdString(chip.text), chip.color, chip.symbol, parent)
    , m_url(chip.url)
{
    setToolTip(plainToolTip(QString::fromStdString(m_url)));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString(chip.text));
    setAccessibleDescription(QStringLiteral("Opens in your browser"));
}

// Accepting the press keeps it from also reaching the widget the chip sits on.
void LinkChip::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A click needs the left button pressed and released on the chip, so dragging off before letting
// go cancels it. With no browser hook set, a click does nothing.
void LinkChip::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click && openerHooks().browser)
        openerHooks().browser(m_url);
}

// Ignores the spec's url: the chip shows the text but opens nothing.
Chip* makeChip(const projectTexts::ChipSpec& chip, QWidget* parent)
{
    return new Chip(QString::fromStdString(chip.text), chip.color, chip.symbol, parent);
}

} // namespace tarnel
