/*
 * Builds the small text and symbol widgets that the lens panels are put together from, plus two
 * shared colours and a byte formatter. The text helpers set plain text, so a path or message
 * holding markup characters is shown literally. The symbol helpers pair a painted glyph with a
 * label in a row, handing both the same optional colour. The widgets come back without a parent,
 * so the caller has to place them in a layout or own them.
 */
#include "ui/lens/LensPanelText.h"

#include "model/Format.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QBoxLayout>
#include <QPainter>

namespace tarnel {

KitLabel* lensPanelText(const QString& text, double points, std::optional<DynamicColor> color, QFont::Weight weight)
{
    auto label = new KitLabel(text, points, weight, color);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

KitLabel* lensSelectableText(const QString& text, double points, std::optional<DynamicColor> color)
{
    auto label = lensPanelText(text, points, color);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

namespace {

// Draws its symbol in the colour of the label beside it, whatever the appearance.
class LensSymbolGlyph : public QWidget {
public:
    LensSymbolGlyph(std::string_view symbol, double size, std::optional<DynamicColor> color)
        : m_symbol(symbol)
        , m_size(size)
        , m_color(std::move(color))
    {
        // Two pixels of slack around the symbol; the cast drops fractions, so a size of 11.5 gives
        // a 13 by 13 box.
        setFixedSize(int(size + 2), int(size + 2));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Resolved at each paint, so a change of appearance needs only a repaint.
        const QColor color = m_color ? m_color->resolve(this) : palette().color(QPalette::WindowText);
        Symbols::draw(painter, m_symbol, QRectF(rect()), m_size, color);
    }

private:
    std::string m_symbol;
    double m_size;
    std::optional<DynamicColor> m_color;
};

} // namespace

QWidget* lensSymbolText(std::string_view symbol, const QString& text, double points, std::optional<DynamicColor> color,
    QFont::Weight weight)
{
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // The glyph stays beside the first line when the text wraps; the stretch of 1 gives the label
    // the remaining width.
    layout->addWidget(new LensSymbolGlyph(symbol, textScaled(points), color), 0, Qt::AlignTop);
    layout->addWidget(lensPanelText(text, points, color, weight), 1);
    return row;
}

QWidget* lensSymbolLabel(std::string_view symbol, const QString& text, double points, std::optional<DynamicColor> color,
    QFont::Weight weight)
{
    auto row = new QWidget;
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new LensSymbolGlyph(symbol, textScaled(points), color), 0, Qt::AlignVCenter);
    if (!text.isEmpty()) {
        auto label = new KitLabel(text, points, weight, color);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label, 0, Qt::AlignVCenter);
    }
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return row;
}

const DynamicColor& lensFreeTeal()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const DynamicColor teal = Palette::dynamicColor(0x40C8E0, 0x30B0C7);
    return teal;
}

const DynamicColor& lensOtherPurple()
{
    static const DynamicColor purple = Palette::dynamicColor(0xBF5AF2, 0xAF52DE);
    return purple;
}

QString lensBytes(uint64_t bytes)
{
    return QString::fromStdString(bytesText(double(bytes), true));
}

} // namespace tarnel
