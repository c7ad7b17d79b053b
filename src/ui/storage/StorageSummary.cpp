/*
 * Builds a card with a badge and caption above one large figure and a note. The figure's widget
 * picks its font size each time it paints, from the width it was given, so the layout can narrow
 * the tile without knowing the text. Its class is local to this source, so the tile holds it as a
 * plain QWidget and casts it back to set or read the text.
 */
#include "ui/storage/StorageSummary.h"

#include "ui/kit/Card.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"

#include <QBoxLayout>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

// The figure shrinks to 60 % of its size before it is cut, so a long "≥ 1,234.56 GB" still
// reads in a narrow tile.
class ShrinkingFigure : public QWidget {
public:
    ShrinkingFigure() { followTextScale(this); }

    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        // The size hint depends on the text, so the layout has to hear of the change too; a
        // repaint alone would keep the old width.
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }

    QSize sizeHint() const override
    {
        // Measured at the full 23 points, so the preferred width is the one that needs no
        // shrinking. Rounding up keeps a fraction of a pixel from making the text too wide.
        const QFontMetricsF metrics(figureFont(23));
        return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
    }
    // The small minimum width lets the layout squeeze the figure below its text, which is when
    // shrinking begins. The height stays that of the full size, so the tile does not get lower as
    // the font shrinks.
    QSize minimumSizeHint() const override { return QSize(10, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        double points = 23;
        // The limit is 13.8 points, but the test comes before the step: 14 still passes and
        // becomes 13.5, the smallest size used. Text that is too wide even then is cut by the
        // elision below.
        while (points > 23 * 0.6 && QFontMetricsF(figureFont(points)).horizontalAdvance(m_text) > width())
            points -= 0.5;
        QPainter painter(this);
        const QFont font = figureFont(points);
        painter.setFont(font);
        painter.setPen(Palette::primaryText(this));
        const QString shown = QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    static QFont figureFont(double points)
    {
        QFont font = kitFont(textScaled(points), QFont::DemiBold);
        return font;
    }

    QString m_text;
};

} // namespace

StorageSummary::StorageSummary(const QString& title, const std::string& symbol, QWidget* parent)
    : QWidget(parent)
{
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto top = new QHBoxLayout;
    top->setSpacing(7);
    top->addWidget(new IconBadge(symbol, Palette::disk(), 20));
    top->addWidget(new KitLabel(title, 12, QFont::Normal, Palette::secondaryText()), 1);
    column->addLayout(top);
    m_value = new ShrinkingFigure;
    column->addWidget(m_value);
    m_note = new KitLabel({}, 10.5, QFont::Normal, Palette::secondaryText());
    m_note->setElided(true);
    column->addWidget(m_note);
    auto card = new Card(14, std::nullopt, content);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StorageSummary::setValue(const QString& value, const QString& note)
{
    // The cast holds because the constructor is the one place that sets m_value, and it stores a
    // ShrinkingFigure.
    static_cast<ShrinkingFigure*>(m_value)->setText(value);
    m_note->setText(note);
}

QString StorageSummary::value() const
{
    return static_cast<ShrinkingFigure*>(m_value)->text();
}

QString StorageSummary::note() const
{
    return m_note->fullText();
}

} // namespace tarnel
