#include "app/AppIcon.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

// Resources of a static library are registered by hand, outside any namespace.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace tarnel {

namespace {

void registerResources()
{
    static const bool loaded = (initAppResources(), true);
    (void)loaded;
}

std::optional<QImage> renderedSvg(const QString& path, int size)
{
    registerResources();
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return std::nullopt;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

// An icon drawn from its drawing whenever a size is asked for. A window icon is asked
// for each size once, when it is set, to be handed to the window manager: keeping
// every size drawn would hold a third of a megabyte per icon for the whole run.
class DrawnIcon : public QIconEngine {
public:
    explicit DrawnIcon(QString path)
        : m_path(std::move(path))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        auto image = renderedSvg(m_path, side);
        return image ? QPixmap::fromImage(*image) : QPixmap();
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : { 16, 22, 24, 32, 48, 64, 128, 256 })
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new DrawnIcon(m_path); }
    QString key() const override { return QStringLiteral("tarnel-drawn"); }

private:
    QString m_path;
};

// The icon of the drawing at path, or a null icon when it cannot be drawn.
QIcon drawnIcon(const QString& path)
{
    registerResources();
    if (!QSvgRenderer(path).isValid())
        return {};
    return QIcon(new DrawnIcon(path));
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
    return drawnIcon(QStringLiteral(":/app/tarnel.svg"));
}

std::optional<QImage> appIconImage(AppIconChoice choice, int size)
{
    return renderedSvg(QStringLiteral(":/app/TarnelIcon") + choiceName(choice) + QStringLiteral(".svg"), size);
}

QIcon appIcon(AppIconChoice choice)
{
    return drawnIcon(QStringLiteral(":/app/TarnelIcon") + choiceName(choice) + QStringLiteral(".svg"));
}

} // namespace tarnel
