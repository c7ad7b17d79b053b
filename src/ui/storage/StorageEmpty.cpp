/*
 * Stacks a symbol, a title and a wrapped explanation in a centred column, built once in the
 * constructor.
 */
#include "ui/storage/StorageEmpty.h"

#include "ui/kit/IconBadge.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QBoxLayout>
#include <QLabel>

namespace tarnel {

StorageEmpty::StorageEmpty(const std::string& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent)
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(10);
    auto glyph = new QLabel;
    // Rendered here once, with the colour and pixel ratio the widget has at construction.
    glyph->setPixmap(Symbols::pixmap(symbol, Palette::disk().resolve(this), 30, devicePixelRatioF()));
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    column->addWidget(new KitLabel(title, 16, QFont::DemiBold), 0, Qt::AlignHCenter);
    auto text = new KitLabel(detail, 12, QFont::Normal, Palette::secondaryText());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    // Limits the line length, so a long explanation wraps instead of stretching across a wide
    // window.
    text->setMaximumWidth(460);
    column->addWidget(text, 0, Qt::AlignHCenter);
}

} // namespace tarnel
