/*
 * Draws a one-colour head from hand-placed curves, either with a caller's painter or into a
 * transparent image of its own; image() goes through draw(), so both show the same artwork.
 */
#include "ui/mascot/TarnelStatusGlyph.h"

#include <QPainter>
#include <QPainterPath>

namespace tarnel::TarnelStatusGlyph {

void draw(QPainter& painter, QPointF origin, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    // The curves lie on a 24 by 20 grid, which this scale turns into the 18 by 15 points of Width
    // and Height.
    painter.scale(0.75, 0.75);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);

    QPainterPath head;
    // Eyes and mouth lie inside the outline, so odd-even filling leaves them as holes.
    head.setFillRule(Qt::OddEvenFill);
    head.moveTo(6, 8);
    head.cubicTo(7, 3, 17, 3, 18, 8);
    head.cubicTo(20, 7, 22, 6, 23, 6);
    head.cubicTo(23, 11, 21, 14, 18, 14);
    head.cubicTo(18, 17, 16, 19, 12, 19);
    head.cubicTo(8, 19, 6, 17, 6, 14);
    head.cubicTo(3, 14, 1, 11, 1, 6);
    head.cubicTo(2, 6, 4, 7, 6, 8);
    head.closeSubpath();
    head.addEllipse(QRectF(8, 9, 2.5, 3));
    head.addEllipse(QRectF(13.5, 9, 2.5, 3));
    head.moveTo(8.5, 14);
    head.cubicTo(10, 17, 14, 17, 16, 14);
    head.lineTo(15.4, 13);
    head.cubicTo(13, 15, 11, 15, 9, 13.5);
    head.closeSubpath();
    painter.drawPath(head);

    QPainterPath tooth;
    tooth.moveTo(10, 14);
    tooth.lineTo(10.6, 16);
    tooth.lineTo(11.3, 14.4);
    tooth.closeSubpath();
    painter.drawPath(tooth);

    // The band overlaps the top of the head; in the same path, the odd-even rule would cut the
    // overlap out.
    QPainterPath band;
    band.moveTo(7, 5);
    band.cubicTo(7, 0, 15, 0, 17, 4);
    band.lineTo(20, 4);
    band.cubicTo(19, 6, 11, 6, 7, 5);
    band.closeSubpath();
    painter.drawPath(band);
    painter.restore();
}

QImage image(double devicePixelRatio, const QColor& color)
{
    // A ratio of zero or below counts as 1; a ratio of 2 gives 36 by 30 pixels.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    QImage glyph(qRound(Width * ratio), qRound(Height * ratio), QImage::Format_ARGB32_Premultiplied);
    glyph.setDevicePixelRatio(ratio);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    draw(painter, { 0, 0 }, color);
    painter.end();
    glyph.setText(QStringLiteral("Description"), QStringLiteral("Tarnel"));
    return glyph;
}

} // namespace tarnel::TarnelStatusGlyph
