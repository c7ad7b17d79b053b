#pragma once

namespace tarnel {

// The desktop program: one per session, in the status area, with the main
// window on demand. Returns the process's exit status. Called only after the
// command-line dispatch, so no Qt object exists before this.
int runDesktopApp(int argc, char** argv);

} // namespace tarnel
