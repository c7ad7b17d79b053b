#include "app/AppIcon.h"

#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library are registered by hand, outside any namespace.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace tarnel {

QImage appIconImage(int size)
{
    static const bool loaded = (initAppResources(), true);
    (void)loaded;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/app/tarnel.svg"));
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
    return icon;
}

} // namespace tarnel
