#include "ui/kit/PlainText.h"

#include "base/Utf8.h"

#include <QLabel>

namespace tarnel {

QString outsideText(const QString& text)
{
    // The controls are all in U+061C and U+200E to U+2069: most texts pass untouched.
    bool any = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x061C || (u >= 0x200E && u <= 0x2069)) {
            any = true;
            break;
        }
    }
    if (!any)
        return text;
    return QString::fromStdString(withoutBidiControls(text.toStdString()));
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(outsideText(text));
    return label;
}

} // namespace tarnel
