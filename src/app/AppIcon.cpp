#include "app/AppIcon.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library are registered by hand, outside any namespace.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace tarnel {

namespace {

std::optional<QImage> renderedSvg(const QString& path, int size)
{
    static const bool loaded = (initAppResources(), true);
    (void)loaded;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return std::nullopt;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QString choiceName(AppIconChoice choice)
{
    switch (choice) {
    case AppIconChoice::mechanic: return QStringLiteral("Mechanic");
    case AppIconChoice::mint: return QStringLiteral("Mint");
    case AppIconChoice::night: return QStringLiteral("Night");
    case AppIconChoice::classic: return QStringLiteral("Classic");
    }
    return {};
}

} // namespace

QImage appIconImage(int size)
{
    return renderedSvg(QStringLiteral(":/app/tarnel.svg"), size).value_or(QImage());
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
    return icon;
}

std::optional<QImage> appIconImage(AppIconChoice choice, int size)
{
    return renderedSvg(QStringLiteral(":/app/TarnelIcon") + choiceName(choice) + QStringLiteral(".svg"), size);
}

QIcon appIcon(AppIconChoice choice)
{
    QIcon icon;
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        if (auto image = appIconImage(choice, size))
            icon.addPixmap(QPixmap::fromImage(*image));
    }
    return icon;
}

} // namespace tarnel
