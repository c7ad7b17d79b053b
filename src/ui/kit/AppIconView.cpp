/*
 * Draws one square icon, or a rounded tile with a symbol while the lookup has no icon for the
 * current path and kind. No icon is kept here: each paint asks the lookup again, so a change of
 * app or a finished background read only has to request a repaint. Both pictures are centred on
 * the same frame, whose side is fixed at construction.
 */
#include "ui/kit/AppIconView.h"

#include "ui/kit/AppIconLookup.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QPainter>

#include <cmath>

namespace tarnel {

// The lookup is borrowed, never deleted here, and used at every paint, so one passed in must
// outlive the view.
AppIconView::AppIconView(std::optional<std::string> bundlePath, AppIdentity::Kind kind, double size,
    QWidget* parent, AppIconLookup* lookup)
    : QWidget(parent), m_bundlePath(std::move(bundlePath)), m_kind(kind), m_size(size),
      m_lookup(lookup ? lookup : &AppIconLookup::shared())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
    // Icons are read in the background: paint again when ours comes, not for an app shown before.
    connect(m_lookup, &AppIconLookup::iconReady, this, [this](const QString& path) {
        // A view without a path matches no signal.
        if (m_bundlePath && QString::fromStdString(*m_bundlePath) == path)
            update();
    });
}

void AppIconView::setApp(std::optional<std::string> bundlePath, AppIdentity::Kind kind)
{
    if (bundlePath == m_bundlePath && kind == m_kind)
        return;
    m_bundlePath = std::move(bundlePath);
    m_kind = kind;
    update();
}

std::string AppIconView::placeholderSymbol(const std::optional<std::string>& bundlePath, AppIdentity::Kind kind)
{
    // The path decides even when the kind is not system.
    if (kind == AppIdentity::Kind::system || (bundlePath && bundlePath->starts_with("/System/")))
        return "apple.logo";
    return "app.dashed";
}

double AppIconView::placeholderGlyph(double size)
{
    return textScaled(size * 0.5);
}

bool AppIconView::showsPlaceholder()
{
    return !m_lookup->icon(m_bundlePath, m_kind).has_value();
}

QSize AppIconView::sizeHint() const
{
    // Rounded up so a fractional size is not cut: 22.5 asks for 23, and painting centres the 22.5
    // frame in it.
    int side = static_cast<int>(std::ceil(m_size));
    return { side, side };
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF frame(0, 0, m_size, m_size);
    frame.moveCenter(QRectF(rect()).center());
    if (auto icon = m_lookup->icon(m_bundlePath, m_kind)) {
        icon->paint(&painter, frame.toAlignedRect());
        return;
    }
    // At size 32 the tile is 26.88 across with corners of 7.04; only the glyph, 16, also follows
    // the text scale.
    QRectF tile(0, 0, placeholderTile(m_size), placeholderTile(m_size));
    tile.moveCenter(frame.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::track().resolve(this));
    painter.drawRoundedRect(tile, placeholderRadius(m_size), placeholderRadius(m_size));
    Symbols::draw(painter, placeholderSymbol(m_bundlePath, m_kind), tile, placeholderGlyph(m_size),
        Palette::secondaryText().resolve(this));
}

} // namespace tarnel
