#pragma once

namespace tarnel {

// Whether the screen has a compositing manager, so that a window's transparent parts show what
// lies under it. On X11 that is an owner of the _NET_WM_CM_Sn selection; without one, transparent
// corners and margins show black, and a window should be drawn opaque and square. Wayland always
// composites; offscreen rendering needs none.
bool screenComposites();

} // namespace tarnel
