#include "ui/kit/Divider.h"

#include <QFrame>

namespace tarnel {

QFrame* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // Half-grey at a quarter strength reads the same on either appearance.
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    return line;
}

} // namespace tarnel
