#pragma once

#include <QString>

namespace tarnel {

// A hover text that shows outside text as it stands: Qt reads tooltips that look like markup
// as rich text, so the text is escaped.
QString plainToolTip(const QString& text);

} // namespace tarnel
