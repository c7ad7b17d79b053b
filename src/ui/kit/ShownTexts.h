#pragma once

#include <QStringList>

class QWidget;

namespace tarnel {

// Every text a view shows under `root`: its labels, chips and accessible names, in widget order.
// What tests read a built view by.
QStringList shownTexts(const QWidget& root);

} // namespace tarnel
