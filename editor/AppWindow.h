#pragma once
// The standalone program's top-level windows: its main window, which holds the editor, and the
// windows a host request opens.
//
// Threads: GUI thread. Locks: none.
#include "platform/gui/CFrame.h"

namespace morvo {

// A shown top-level window titled `title` whose inside (without the window manager's frame)
// is width by height pixels at (x, y) of the screen, asked for through the position hints (a
// window manager may still place it elsewhere). Its system window is the parent to open the
// editor in; idle() pumps its events; forget() closes it. None without a display or when the
// window cannot be made.
CFrame* createAppWindow(const char* title, int x, int y, int width, int height);

}  // namespace morvo
