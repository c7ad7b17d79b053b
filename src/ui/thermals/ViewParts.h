#pragma once

#include "ui/kit/DynamicColor.h"

#include <QFont>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tarnel {

// Pieces the battery and thermal views share.

// A label in the kit's font at `points` × the text scale, in `color` as it resolves for `owner`.
QLabel* tintedLabel(const QString& text, double points, QFont::Weight weight, const QWidget* owner,
    const DynamicColor* color = nullptr);
// The colour of a charge level: hot at 10 % and below, warm at 20 % and below.
const DynamicColor& chargeLevelColor(double percent);
// Puts `next` in place of `body` in `layout`. The old body may hold the button whose click led
// here, so it is detached now and deleted once the event returns.
void replaceBody(QVBoxLayout* layout, QWidget*& body, QWidget* next);

} // namespace tarnel
