#pragma once

class QWidget;

namespace tarnel {

class AppModel;
class SpaceLensView;

// The space lens as the main window's Disk pane offers it: the disk's activity page
// and the storage explorer side by side behind a switch that follows the storage
// model's section. A later storage explorer frame can host `makeSpaceLensView`
// directly instead.
void registerSpaceLensPane();
SpaceLensView* makeSpaceLensView(AppModel& model, QWidget* parent = nullptr);

} // namespace tarnel
