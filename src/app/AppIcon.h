#pragma once

#include "model/SettingChoices.h"

#include <QIcon>
#include <QImage>

#include <optional>

namespace tarnel {

// The program's own icon, drawn from resources/tarnel.svg.
QImage appIconImage(int size);
QIcon appIcon();

// The icon of an app icon choice, from resources/TarnelIcon<Choice>.svg; none when the
// drawing is missing.
std::optional<QImage> appIconImage(AppIconChoice choice, int size);
QIcon appIcon(AppIconChoice choice);

} // namespace tarnel
