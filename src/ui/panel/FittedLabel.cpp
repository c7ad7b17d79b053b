/*
 * Paints one line of text in whatever width a layout leaves it, working out the shrunk font and
 * the cut text anew at each paint instead of storing them.
 */
#include "ui/panel/FittedLabel.h"

#include "ui/kit/KitFont.h"

#include <QPainter>

namespace tarnel {

FittedLabel::FittedLabel(const QString& text, double minimumScale, QWidget* parent)
    : QLabel(text, parent)
    , m_minimumScale(minimumScale)
{
    // paintEvent draws the characters as they are, so the size hints must not read them as markup.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize FittedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

std::pair<QFont, QString> FittedLabel::fitted(int width) const
{
    QFont font = this->font();
    font.setPointSizeF(fittedPointSize(font, text(), width, m_minimumScale));
    // The cut is measured with the shrunk font, so the ellipsis appears just where shrinking was
    // not enough.
    return { font, QFontMetrics(font).elidedText(text(), Qt::ElideRight, width) };
}

void FittedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect box = contentsRect();
    const auto [font, shown] = fitted(box.width());
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box, int(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace tarnel
