#pragma once

class QWidget;

namespace tarnel {

// With TARNEL_LAUNCH_TIMING set, the moments on the way from the program's start to the
// main window's first frame go to standard error as "launch <moment>: <seconds>", the
// seconds counted from the process's start (to the kernel's tick). Nothing otherwise.
bool timesLaunch();
void markLaunch(const char* moment);
// Marks the window's first expose and the end of its first paint.
void markFirstFrame(QWidget& window);

} // namespace tarnel
