/*
 * Turns symbol names into one-colour pixmaps and paints them. draw asks pixmap for a glyph at the
 * painter's device ratio; pixmap answers from QPixmapCache or renders the glyph, from a path built
 * in code when drawnPath has one and otherwise from what icon finds. A path built in code wins
 * over the theme, so info.circle keeps one shape under every theme although the table maps it too.
 * QPixmap and its cache belong to the GUI thread, and so do these calls.
 */
#include "ui/kit/Symbols.h"

#include <QFile>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmapCache>

#include <array>
#include <cmath>
#include <utility>

// Resources of a static library need an explicit registration before first use.
static void registerKitResources()
{
    // Q_INIT_RESOURCE declares the resource's init function where it is used, so it has to stand
    // outside any namespace; that is why this helper sits above tarnel::Symbols.
    Q_INIT_RESOURCE(kit);
}

namespace tarnel::Symbols {

namespace {

// The size is part of the type, so a new row needs the count raised too. Symbols may share an
// icon, as internaldrive and internaldrive.fill do.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> Table { {
    { "chevron.right", "go-next-symbolic" },
    { "info.circle", "dialog-information-symbolic" },
    { "checkmark.circle.fill", "emblem-ok-symbolic" },
    { "exclamationmark.circle.fill", "emblem-important-symbolic" },
    { "exclamationmark.triangle.fill", "dialog-warning-symbolic" },
    // The system's own processes: a computer stands in for the maker's logo.
    { "apple.logo", "computer-symbolic" },
    { "app.dashed", "application-x-executable-symbolic" },
    { "square.grid.2x2", "view-grid-symbolic" },
    { "cpu", "cpu-symbolic" },
    { "memorychip", "memory-symbolic" },
    { "internaldrive", "drive-harddisk-symbolic" },
    { "internaldrive.fill", "drive-harddisk-symbolic" },
    { "externaldrive.fill", "drive-removable-media-symbolic" },
    { "house.fill", "user-home-symbolic" },
    { "network", "network-workgroup-symbolic" },
    { "cube", "video-display-symbolic" },
    { "thermometer.medium", "temperature-symbolic" },
    { "battery.75percent", "battery-good-symbolic" },
    { "folder", "folder-symbolic" },
    { "shippingbox", "package-x-generic-symbolic" },
    { "speaker.wave.2", "audio-volume-medium-symbolic" },
    { "gearshape", "emblem-system-symbolic" },
    { "macwindow", "window-new-symbolic" },
    { "power", "system-shutdown-symbolic" },
    { "clock", "appointment-soon-symbolic" },
    { "checkmark", "object-select-symbolic" },
    { "wifi", "network-wireless-symbolic" },
    { "powerplug", "ac-adapter-symbolic" },
    { "trash", "user-trash-symbolic" },
    { "lock.fill", "changes-prevent-symbolic" },
    { "chevron.left", "go-previous-symbolic" },
    { "chevron.down", "go-down-symbolic" },
    { "exclamationmark.triangle", "dialog-warning-symbolic" },
    { "paintbrush", "edit-clear-all-symbolic" },
} };

// Stroke widths and dots are heavy for their box so that a 10-point glyph keeps them a pixel
// or more wide at 1×.
QPainterPath ring()
{
    // Under QPainterPath's default odd-even fill the inner circle stays empty, which leaves a band
    // 2.2 units wide (11 − 8.8).
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 11, 11);
    path.addEllipse(QPointF(12, 12), 8.8, 8.8);
    return path;
}

QPainterPath disc()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 11, 11);
    return path;
}

QPainterPath letterI()
{
    // The dot ends at y 9.2 and the stem starts at 10.2; that gap of one unit keeps them apart,
    // and both stay inside ring's inner circle.
    QPainterPath path;
    path.addEllipse(QPointF(12, 7.2), 2, 2);
    path.addRoundedRect(QRectF(10.3, 10.2, 3.4, 8.6), 1.2, 1.2);
    return path;
}

QPainterPath cross(double half, double width)
{
    // half is the reach from the centre along each axis: cross(7.5, 3) runs from 4.5 to 19.5
    // before its round caps. The lines are stroked into an outline so that the result can be
    // filled and combined with ring or disc; simplified merges the two crossing strokes.
    QPainterPath lines;
    lines.moveTo(12 - half, 12 - half);
    lines.lineTo(12 + half, 12 + half);
    lines.moveTo(12 + half, 12 - half);
    lines.lineTo(12 - half, 12 + half);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(lines).simplified();
}

QString bundledPath(std::string_view symbol)
{
    // Uses the symbol's own name, not the freedesktop one: cpu gives :/kit/symbols/cpu.svg. The
    // length is passed because a string_view need not end in a null.
    return QStringLiteral(":/kit/symbols/") + QString::fromUtf8(symbol.data(), static_cast<int>(symbol.size()))
        + QStringLiteral(".svg");
}

} // namespace

std::string_view freedesktopName(std::string_view symbol)
{
    for (const auto& [name, iconName] : Table) {
        if (name == symbol)
            return iconName;
    }
    return {};
}

QPainterPath drawnPath(std::string_view symbol)
{
    if (symbol == "info.circle")
        return ring().united(letterI());
    if (symbol == "xmark")
        return cross(7.5, 3);
    if (symbol == "xmark.circle")
        return ring().united(cross(4.2, 2.6));
    // The cross is cut out of the disc, so the background shows through it and one colour is
    // enough.
    if (symbol == "xmark.circle.fill")
        return disc().subtracted(cross(4.6, 3));
    return {};
}

QIcon icon(std::string_view symbol)
{
    // The static runs the registration once, on the first call, before QFile::exists looks for a
    // bundled drawing. The comma expression only gives the variable a value.
    static const bool registered = (registerKitResources(), true);
    (void)registered;
    std::string_view themeName = freedesktopName(symbol);
    if (!themeName.empty()) {
        QString name = QString::fromUtf8(themeName.data(), static_cast<int>(themeName.size()));
        // Asked first, because fromTheme gives a null icon for a missing name and returning that
        // would skip the bundled drawing.
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    QString path = bundledPath(symbol);
    if (QFile::exists(path))
        return QIcon(path);
    return {};
}

QPixmap pixmap(std::string_view symbol, const QColor& color, double size, qreal devicePixelRatio)
{
    // Device pixels: 10 points at a ratio of 1.5 make 15. At least 1, since an image of size 0 is
    // null and cannot be painted on.
    int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QString key = QStringLiteral("tarnel-symbol:%1:%2:%3")
                      .arg(QString::fromUtf8(symbol.data(), static_cast<int>(symbol.size())))
                      .arg(color.rgba(), 0, 16)
                      .arg(pixels);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage glyph(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. A symbol with neither path nor icon leaves it fully
    // transparent, and that blank is cached like any other glyph.
    glyph.fill(Qt::transparent);
    const QPainterPath drawn = drawnPath(symbol);
    QIcon source = drawn.isEmpty() ? icon(symbol) : QIcon();
    if (!drawn.isEmpty()) {
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 24-unit box of the paths to the image: at 48 pixels the factor is 2.
        painter.scale(pixels / 24.0, pixels / 24.0);
        painter.fillPath(drawn, color);
    } else if (!source.isNull()) {
        QPainter painter(&glyph);
        source.paint(&painter, QRect(0, 0, pixels, pixels));
        // Keep the glyph's shape, paint it in one colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn weighs the fill by the alpha already there, so soft edges stay soft.
        painter.fillRect(glyph.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(std::move(glyph));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void draw(QPainter& painter, std::string_view symbol, const QRectF& box, double size, const QColor& color)
{
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPixmap glyph = pixmap(symbol, color, size, ratio);
    // The target is in logical units and the source rectangle in device pixels. Only the centre of
    // box counts, so a larger glyph spills over it evenly.
    QRectF target(0, 0, size, size);
    target.moveCenter(box.center());
    painter.drawPixmap(target, glyph, QRectF(glyph.rect()));
}

} // namespace tarnel::Symbols
