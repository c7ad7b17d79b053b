#pragma once

#include "ui/kit/DynamicColor.h"

#include <QPainter>
#include <QWidget>

#include <optional>

namespace tarnel {

// The plain colour a widget sits on, where its parent draws one under all of it. The widget then
// fills its own rectangle with it before it draws, and Qt repaints the widget alone: neither the
// parent's background nor the window's is painted again beneath it.
class Backdrop {
public:
    void set(QWidget& widget, std::optional<DynamicColor> color)
    {
        m_color = color;
        widget.setAttribute(Qt::WA_OpaquePaintEvent, m_color.has_value());
    }
    bool isSet() const { return m_color.has_value(); }
    void fill(QPainter& painter, const QWidget& widget) const
    {
        if (m_color)
            painter.fillRect(widget.rect(), m_color->resolve(&widget));
    }

private:
    std::optional<DynamicColor> m_color;
};

} // namespace tarnel
