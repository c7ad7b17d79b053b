/*
 * Shows a port number as a chip and opens its localhost address when a left press is released
 * inside it.
 */
#include "ui/kit/PortChip.h"

#include "app/TerminalOpeners.h"
#include "ui/kit/Palette.h"

#include <QMouseEvent>

namespace tarnel {

PortChip::PortChip(int64_t port, QWidget* parent)
    : Chip(QString::number(port), Palette::projects(), std::nullopt, parent), m_port(port)
{
    setToolTip(QString::fromStdString("Open " + localhostAddress(port)));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::number(port));
}

void PortChip::setPort(int64_t port)
{
    if (port == m_port)
        return;
    m_port = port;
    setText(QString::number(port));
    setToolTip(QString::fromStdString("Open " + localhostAddress(port)));
    setAccessibleName(QString::number(port));
}

void PortChip::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button before the release cancels the click.
    m_pressed = event->button() == Qt::LeftButton;
    // Accepted, so the press does not travel on to the parent widget.
    event->accept();
}

void PortChip::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the chip opens nothing.
    bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        openLocalhost(m_port);
}

} // namespace tarnel
