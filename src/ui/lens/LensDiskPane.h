#pragma once

class QWidget;

namespace tarnel {

class AppModel;
class SpaceLensView;

// The space lens screen over the app's storage model, as the storage explorer's
// section hosts it.
SpaceLensView* makeSpaceLensView(AppModel& model, QWidget* parent = nullptr);

} // namespace tarnel
