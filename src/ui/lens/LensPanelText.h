#pragma once

#include "ui/kit/DynamicColor.h"

#include <QFont>
#include <QString>

#include <optional>
#include <string_view>

class QWidget;

namespace tarnel {

class KitLabel;

// A wrapping line of plain text for the space lens's panels.
KitLabel* lensPanelText(const QString& text, double points, std::optional<DynamicColor> color,
    QFont::Weight weight = QFont::Normal);
// The same, selectable, for paths a user may copy.
KitLabel* lensSelectableText(const QString& text, double points, std::optional<DynamicColor> color);
// A symbol followed by its text, both in the text's colour.
QWidget* lensSymbolText(std::string_view symbol, const QString& text, double points, std::optional<DynamicColor> color,
    QFont::Weight weight = QFont::Normal);
// A symbol and a text on one line that never wraps; with no text, the symbol alone.
QWidget* lensSymbolLabel(std::string_view symbol, const QString& text, double points, std::optional<DynamicColor> color,
    QFont::Weight weight = QFont::Normal);
// The free-capacity teal of the map's outer ring, and the purple of other volumes.
const DynamicColor& lensFreeTeal();
const DynamicColor& lensOtherPurple();
// The decimal byte text the panels write: the number, a blank, the unit.
QString lensBytes(uint64_t bytes);

} // namespace tarnel
