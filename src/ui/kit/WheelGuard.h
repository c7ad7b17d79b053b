#pragma once

class QWidget;

namespace tarnel {

// Keeps a wheel turned over a scrolling column from changing a control it passes: the control
// (a slider, a picker) takes a wheel event only when it has the keyboard focus, or when the
// pointer was moved onto it and it shows where the pointer is. Any other wheel event goes on to
// the control's parent, which scrolls. A control moved under a resting pointer by a scroll is not
// "pointed at" until the pointer moves.
void guardWheel(QWidget* control);

} // namespace tarnel
