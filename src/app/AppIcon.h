#pragma once

#include <QIcon>
#include <QImage>

namespace tarnel {

// The program's own icon, drawn from resources/tarnel.svg.
QImage appIconImage(int size);
QIcon appIcon();

} // namespace tarnel
