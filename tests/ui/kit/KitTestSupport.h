#pragma once

#include "ui/kit/DynamicColor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <utility>

namespace tarnel::test {

// A palette whose window colour puts a widget in the given appearance.
inline QPalette appearancePalette(Appearance appearance)
{
    QPalette palette;
    QColor window = appearance == Appearance::dark ? QColor(0x13, 0x13, 0x15) : QColor(Qt::white);
    QColor text = appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Renders a widget at a size in one appearance, at a device pixel ratio of 1.
inline QImage render(QWidget& widget, QSize size, Appearance appearance = Appearance::light)
{
    widget.setPalette(appearancePalette(appearance));
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(appearancePalette(appearance).color(QPalette::Window));
    widget.render(&image);
    return image;
}

inline bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The columns of row `y` whose colour is near `color`.
inline int columnsOf(const QImage& image, int y, QRgb color)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (near(image.pixel(x, y), color))
            ++count;
    }
    return count;
}

// The first and last column of row `y` near `color`, or (-1, -1).
inline std::pair<int, int> spanOf(const QImage& image, int y, QRgb color)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (near(image.pixel(x, y), color)) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return { first, last };
}

// Counts the paint events a widget gets. repaints() delivers the updates asked for so far, at
// once, and says how many paints they brought since the last call.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
    int repaints()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        return std::exchange(m_count, 0);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace tarnel::test
