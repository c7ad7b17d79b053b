#pragma once

class QApplication;

namespace tarnel {

// Qt tells a widget that the pointer entered or left it only when the pointer moves, so a
// wheel that scrolls a list under a resting pointer would leave the highlight (and a row's
// hover buttons) on the row that was under it before. Installed once on the application,
// this repeats the pointer's position after each wheel event, so the rows under it learn
// where it is now.
void followHoverAfterScroll(QApplication& app);

// True while that repeated position is delivered: it is not a movement of the user's.
bool isRepeatedPointerMove();

} // namespace tarnel
