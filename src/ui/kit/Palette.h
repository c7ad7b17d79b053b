#pragma once

#include "model/Pane.h"
#include "ui/kit/DynamicColor.h"

#include <array>

namespace tarnel {

// The named colours every screen draws with. Each is one shared object, made on first use;
// the aliases of the memory composition return the very object they stand for.
namespace Palette {

const DynamicColor& accent();
const DynamicColor& cpu();
const DynamicColor& memory();
const DynamicColor& disk();
const DynamicColor& network();
const DynamicColor& gpu();
const DynamicColor& battery();
const DynamicColor& thermal();
const DynamicColor& projects();
const DynamicColor& hot();
const DynamicColor& good();
const DynamicColor& fair();
const DynamicColor& poor();
const DynamicColor& secondaryText();
const DynamicColor& tertiaryText();
const DynamicColor& windowBackground();
const DynamicColor& cardBackground();
const DynamicColor& raisedBackground();
const DynamicColor& track();
const DynamicColor& hoverBackground();
const DynamicColor& memoryFree();
const DynamicColor& memoryWired();
const DynamicColor& cautionBackground();
const DynamicColor& goodBackground();
const DynamicColor& poorBackground();
const DynamicColor& memoryApp();
const DynamicColor& memoryCompressed();
const DynamicColor& memoryCached();
// The eight colours of development-server ports and projects; callers index modulo 8.
const std::array<DynamicColor, 8>& series();
const DynamicColor& seriesColor(int colorIndex);

// The one constructor behind every entry; a single value serves both appearances.
DynamicColor dynamicColor(QRgb dark, QRgb light);
DynamicColor dynamicColor(QRgb both);

// The primary text colour is not a named colour: it is the widget palette's text role.
QColor primaryText(const QWidget* widget);

} // namespace Palette

// The colour of each pane.
const DynamicColor& paneTint(Pane pane);

} // namespace tarnel
