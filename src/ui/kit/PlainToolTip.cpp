#include "ui/kit/PlainToolTip.h"

#include <QTextDocument>

namespace tarnel {

QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace tarnel
