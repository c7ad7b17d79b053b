/*
 * Draws the menu bar item as a preview, once by itself and once in a mock desktop bar with menus,
 * symbols and a clock. Both widgets are handed a finished image and scale it by its device pixel
 * ratio; the scene is also handed the time to show. The scene measures with menuWidth() and
 * statusWidth() both for its size hints and for choosing how many menu titles to paint, so the
 * measuring functions and paintEvent() have to use the same gaps.
 */
#include "ui/settings/SettingsMenuBarScene.h"

#include "ui/kit/DateTexts.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

namespace {

// The scene's sizes are the top bar's own: they never follow the text scale.
const QStringList MenuTitles { QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
    QStringLiteral("Go") };
constexpr double StripHeight = 30;
constexpr double Spacing = 16;
constexpr double SymbolSize = 14;

QFont sceneFont(bool bold = false)
{
    return kitFont(13, bold ? QFont::Bold : QFont::Normal);
}

// Width of the bold name and the first `titles` menus, each with a gap before it. The count must
// not exceed the length of MenuTitles.
double menuWidth(int titles)
{
    const QFontMetricsF bold(sceneFont(true));
    const QFontMetricsF plain(sceneFont());
    double width = bold.horizontalAdvance(QStringLiteral("Files"));
    for (int i = 0; i < titles; ++i)
        width += Spacing + plain.horizontalAdvance(MenuTitles.at(i));
    return width;
}

} // namespace

SettingsItemPreview::SettingsItemPreview(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Lets clicks and hovering through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsItemPreview::setImage(QImage image)
{
    // Read before the image is replaced, so that the layout is redone just when the size differs
    // and not for each new image.
    const QSize before = sizeHint();
    m_image = std::move(image);
    if (sizeHint() != before)
        updateGeometry();
    update();
}

QSize SettingsItemPreview::sizeHint() const
{
    // Device pixels divided by the ratio: an image of 80 by 44 at ratio 2 measures 40 by 22, and
    // the hint is 40 by 26. The least height keeps the row steady for low or missing images.
    const QSizeF size = m_image.isNull() ? QSizeF(0, 0) : QSizeF(m_image.size()) / m_image.devicePixelRatio();
    return { int(std::ceil(size.width())), std::max(26, int(std::ceil(size.height()))) };
}

void SettingsItemPreview::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    const QSizeF size = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
    painter.drawImage(QRectF(origin, size), m_image);
}

SettingsMenuBarScene::SettingsMenuBarScene(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Preview of Tarnel in the menu bar"));
}

void SettingsMenuBarScene::setItem(QImage item, Date date)
{
    m_item = std::move(item);
    m_date = date;
    update();
}

QString SettingsMenuBarScene::clockText() const
{
    const QLocale locale;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_date.time_since_epoch()).count());
    const QString day = locale.toString(time, QStringLiteral("ddd MMM d"));
    return day + QStringLiteral("  ") + locale.toString(time, shortTimeFormat(locale));
}

// The count drops from four to two to none, so a single title or three never appear. With width
// 600 and a status area of 250, the menus have 600 - 28 - 16 - 250 = 306 to fit in. Zero is also
// the answer when not even the name fits.
int SettingsMenuBarScene::menuTitlesShown(double width, double statusWidth)
{
    const double room = width - 2 * 14 - Spacing - statusWidth;
    for (int titles : { 4, 2, 0 }) {
        if (menuWidth(titles) <= room)
            return titles;
    }
    return 0;
}

double SettingsMenuBarScene::statusWidth() const
{
    const double item = m_item.isNull() ? 0 : m_item.width() / m_item.devicePixelRatio();
    QFont clock = sceneFont();
    // Mirrors the status area in paintEvent(): three symbols with their gaps take 90 and the gap
    // beside the item 16, so the fixed part is 106.
    return item + 3 * (Spacing + SymbolSize) + Spacing + QFontMetricsF(clock).horizontalAdvance(clockText());
}

QSize SettingsMenuBarScene::sizeHint() const
{
    // Asks for three gaps between menus and status area where menuTitlesShown() needs one, so all
    // four titles fit at this width.
    return { int(std::ceil(statusWidth() + menuWidth(4) + 3 * Spacing + 28)), Height };
}

QSize SettingsMenuBarScene::minimumSizeHint() const
{
    // With one gap and no titles, this is the narrowest width at which the name and the status
    // area don't meet.
    return { int(std::ceil(statusWidth() + menuWidth(0) + Spacing + 28)), Height };
}

void SettingsMenuBarScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = appearanceOf(this) == Appearance::dark;
    const QColor ink = dark ? QColor(Qt::white) : QColor::fromRgbF(0, 0, 0, 0.85);
    // Inset by half a unit so that the outline, one unit wide and centred on this path, isn't cut
    // at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 14, 14);
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, dark ? QColor::fromRgbF(0.12, 0.17, 0.38) : QColor::fromRgbF(0.6, 0.78, 0.99));
    gradient.setColorAt(1, dark ? QColor::fromRgbF(0.33, 0.18, 0.45) : QColor::fromRgbF(0.87, 0.76, 0.98));
    painter.fillPath(shape, gradient);
    painter.save();
    // The strip is a plain rectangle; the clip gives it the rounded top corners.
    painter.setClipPath(shape);
    const QRectF strip(0, 0, width(), StripHeight);
    painter.fillRect(strip, dark ? QColor::fromRgbF(0, 0, 0, 0.32) : QColor::fromRgbF(1, 1, 1, 0.55));

    // The menus: the file manager's name, then as many titles as fit.
    double x = 14;
    painter.setPen(ink);
    painter.setFont(sceneFont(true));
    const QString files = QStringLiteral("Files");
    painter.drawText(QRectF(x, 0, 200, StripHeight), Qt::AlignLeft | Qt::AlignVCenter, files);
    x += QFontMetricsF(sceneFont(true)).horizontalAdvance(files);
    painter.setFont(sceneFont());
    const int titles = menuTitlesShown(width(), statusWidth());
    for (int i = 0; i < titles; ++i) {
        x += Spacing;
        painter.drawText(QRectF(x, 0, 200, StripHeight), Qt::AlignLeft | Qt::AlignVCenter, MenuTitles.at(i));
        x += QFontMetricsF(sceneFont()).horizontalAdvance(MenuTitles.at(i));
    }

    // The status area, from the right edge leftwards: clock, symbols, the item.
    QFont clockFont = sceneFont();
    const QString clock = clockText();
    double right = width() - 14;
    const double clockWidth = QFontMetricsF(clockFont).horizontalAdvance(clock);
    painter.setFont(clockFont);
    painter.drawText(QRectF(right - clockWidth, 0, clockWidth + 1, StripHeight), Qt::AlignRight | Qt::AlignVCenter,
        clock);
    right -= clockWidth;
    // Drawn from right to left, so the first symbol listed ends up next to the clock and the last
    // next to the item.
    for (const char* symbol : { "switch.2", "magnifyingglass", "wifi" }) {
        right -= Spacing + SymbolSize;
        Symbols::draw(painter, symbol, QRectF(right, (StripHeight - SymbolSize) / 2, SymbolSize, SymbolSize),
            SymbolSize, ink);
    }
    if (!m_item.isNull()) {
        const QSizeF size = QSizeF(m_item.size()) / m_item.devicePixelRatio();
        right -= Spacing + size.width();
        painter.drawImage(QRectF(QPointF(right, (StripHeight - size.height()) / 2), size), m_item);
    }
    // Lifts the clip before the outline is drawn, which would otherwise lose its outer half.
    painter.restore();
    painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace tarnel
