/*
 * Keeps the one shared scale; setValue stores the new factor before it emits, so slots already
 * read it.
 */
#include "ui/kit/TextScale.h"

#include <cmath>

namespace tarnel {

TextScale& TextScale::shared()
{
    static TextScale scale;
    return scale;
}

void TextScale::setValue(double value)
{
    double next = std::isfinite(value) && value > 0 ? value : 1.0;
    if (next == m_value)
        return;
    m_value = next;
    emit changed(m_value);
}

} // namespace tarnel
