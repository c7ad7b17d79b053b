#pragma once

#include <QEvent>

class QWidget;

namespace tarnel {

// Marks a widget tree as being rendered into an image (the share image, the dashboard export)
// rather than shown on screen; views that must look different in an image ask for it.
bool snapshotRendering(const QWidget* widget);
// Sets the flag on `root` for it and everything below, and tells every descendant.
void setSnapshotRendering(QWidget* root, bool rendering);
// The event a descendant receives when the flag of its tree changes.
QEvent::Type snapshotRenderingChangeEvent();

} // namespace tarnel
