/*
 * Hands out the shared colours, each a pair of values for dark and light appearance. Most
 * accessors pick a fixed row of one table through `named`; `memoryWired` and the series keep local
 * statics of their own, and two memory colours return another accessor's object. `paneTint` maps
 * panes onto the same accessors, so changing a table row changes every place that reads it. The
 * accessors return references to statics, which callers can hold without owning them.
 */
#include "ui/kit/Palette.h"

#include <QPalette>
#include <QWidget>

namespace tarnel {

namespace Palette {

// The dark value comes first: `accent` is 0x0A84FF in dark appearance and 0x007AFF in light.
// Swapped arguments would still compile.
DynamicColor dynamicColor(QRgb dark, QRgb light) { return DynamicColor(dark, light); }
DynamicColor dynamicColor(QRgb both) { return DynamicColor(both, both); }

namespace {

// Made once, on first use, under the thread-safe initialisation of a local static.
const DynamicColor& named(std::size_t index)
{
    // Rows are found by position, and the trailing names are only comments. A row inserted in the
    // middle shifts all later ones, so the accessors' numbers must move with it; a row added at
    // the end needs the array size raised too.
    static const std::array<DynamicColor, 25> colors {
        dynamicColor(0x0A84FF, 0x007AFF), // accent
        dynamicColor(0x3987E5, 0x2A78D6), // cpu
        dynamicColor(0x9085E9, 0x4A3AA7), // memory
        dynamicColor(0xC98500, 0xEDA100), // disk
        dynamicColor(0x199E70, 0x1BAF7A), // network
        dynamicColor(0xD55181, 0xE87BA4), // gpu
        dynamicColor(0x2FA83A, 0x008300), // battery
        dynamicColor(0xF07A4F, 0xE8663D), // thermal
        dynamicColor(0xD95926, 0xEB6834), // projects
        dynamicColor(0xFF5A50, 0xE0352B), // hot
        dynamicColor(0x30D158, 0x1E8E3E), // good
        dynamicColor(0xFFC53D, 0xB26B00), // fair
        dynamicColor(0xFF6961, 0xD70015), // poor
        dynamicColor(0xA1A1A6, 0x6E6E73), // secondaryText
        dynamicColor(0x6E6E73, 0xA1A1A6), // tertiaryText
        dynamicColor(0x131315, 0xFFFFFF), // windowBackground
        dynamicColor(0x1F1F22, 0xF5F5F7), // cardBackground
        dynamicColor(0x2A2A2E, 0xFFFFFF), // raisedBackground
        dynamicColor(0x27272B, 0xE8E8ED), // track
        dynamicColor(0x2E2E33, 0xE3E3E8), // hoverBackground
        dynamicColor(0x3A3A3F, 0xE3E3E8), // memoryFree
        dynamicColor(0x3A3325, 0xFFF4D6), // cautionBackground
        dynamicColor(0x213127, 0xE9F6EC), // goodBackground
        dynamicColor(0x3E292B, 0xFFEBEA), // poorBackground
        // memoryCached: a colour of its own with the values of tertiaryText.
        dynamicColor(0x6E6E73, 0xA1A1A6), // memoryCached
    };
    // The index is not checked: it must stay within 0 to 24, which the constants passed below do.
    return colors[index];
}

} // namespace

// The number is the row in the table above, counted from 0: `hot` is the tenth row, so it asks for
// 9.
const DynamicColor& accent() { return named(0); }
const DynamicColor& cpu() { return named(1); }
const DynamicColor& memory() { return named(2); }
const DynamicColor& disk() { return named(3); }
const DynamicColor& network() { return named(4); }
const DynamicColor& gpu() { return named(5); }
const DynamicColor& battery() { return named(6); }
const DynamicColor& thermal() { return named(7); }
const DynamicColor& projects() { return named(8); }
const DynamicColor& hot() { return named(9); }
const DynamicColor& good() { return named(10); }
const DynamicColor& fair() { return named(11); }
const DynamicColor& poor() { return named(12); }
const DynamicColor& secondaryText() { return named(13); }
const DynamicColor& tertiaryText() { return named(14); }
const DynamicColor& windowBackground() { return named(15); }
const DynamicColor& cardBackground() { return named(16); }
const DynamicColor& raisedBackground() { return named(17); }
const DynamicColor& track() { return named(18); }
const DynamicColor& hoverBackground() { return named(19); }
const DynamicColor& memoryFree() { return named(20); }
const DynamicColor& cautionBackground() { return named(21); }
const DynamicColor& goodBackground() { return named(22); }
const DynamicColor& poorBackground() { return named(23); }
const DynamicColor& memoryCached() { return named(24); }

// Kept outside the table, with one value for both appearances, so it does not follow `thermal`,
// whose light value is the same.
const DynamicColor& memoryWired()
{
    static const DynamicColor color = dynamicColor(0xE8663D);
    return color;
}

// Not a copy: a new value for `cpu` or `network` also recolours these parts of the memory
// composition.
const DynamicColor& memoryApp() { return cpu(); }
const DynamicColor& memoryCompressed() { return network(); }

const std::array<DynamicColor, 8>& series()
{
    // The order matters: `seriesColor` picks by position, so reordering gives existing indexes
    // other colours.
    static const std::array<DynamicColor, 8> colors {
        dynamicColor(0xF17FC0, 0xD6409F),
        dynamicColor(0xA595F5, 0x6E56CF),
        dynamicColor(0x6FA9F2, 0x2A78D6),
        dynamicColor(0x3CCFB9, 0x0E9384),
        dynamicColor(0xF59360, 0xC2410C),
        dynamicColor(0x9BD35A, 0x4D7C0F),
        dynamicColor(0xC99BF0, 0x8E4EC6),
        dynamicColor(0x5BC4D6, 0x0B7285),
    };
    return colors;
}

const DynamicColor& seriesColor(int colorIndex)
{
    const auto& colors = series();
    int count = static_cast<int>(colors.size());
    // In C++ the remainder of a negative number is negative or zero, so the count is added and the
    // remainder taken again: -1 gives -1, then 7, then 7, the last colour. An index of 10 gives 2,
    // then 10, then 2.
    return colors[static_cast<std::size_t>(((colorIndex % count) + count) % count)];
}

QColor primaryText(const QWidget* widget)
{
    // Without a widget there is no palette to ask, and the text is black in either appearance.
    return widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
}

} // namespace Palette

const DynamicColor& paneTint(Pane pane)
{
    // There is no default case, so a compiler can warn when a new pane has no colour here.
    switch (pane) {
    case Pane::overview:
    case Pane::sound:
        return Palette::accent();
    case Pane::cpu:
        return Palette::cpu();
    case Pane::memory:
        return Palette::memory();
    case Pane::disk:
        return Palette::disk();
    case Pane::network:
    case Pane::containers:
        return Palette::network();
    case Pane::gpu:
        return Palette::gpu();
    case Pane::thermals:
        return Palette::thermal();
    case Pane::battery:
        return Palette::battery();
    case Pane::projects:
        return Palette::projects();
    }
    // Reached only by a value that matches no case; it gets the same tint as the overview.
    return Palette::accent();
}

} // namespace tarnel
