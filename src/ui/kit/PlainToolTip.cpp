/*
 * Replaces bidirectional controls, then escapes the text into wrapping rich text; empty stays
 * empty.
 */
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/PlainText.h"

#include <QTextDocument>

namespace tarnel {

QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(outsideText(text), Qt::WhiteSpaceNormal);
}

} // namespace tarnel
