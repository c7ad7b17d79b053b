#pragma once

#include "ui/kit/DynamicColor.h"

#include <QString>
#include <QWidget>

#include <string>

namespace tarnel {

// A symbol in a small tinted square tile.
class IconBadge : public QWidget {
    Q_OBJECT

public:
    IconBadge(std::string symbol, DynamicColor color, double size, QWidget* parent = nullptr);

    void setSymbol(std::string symbol, DynamicColor color);

    // Glyph size: the tile keeps its size, the symbol follows the text scale.
    static double glyphSize(double size);
    static double cornerRadius(double size) { return size * 0.27; }
    // Draws a badge into `tile` for a widget's appearance (CardHeader draws its badge this way).
    static void paint(QPainter& painter, const QRectF& tile, const std::string& symbol, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    DynamicColor m_color;
    double m_size;
};

} // namespace tarnel
