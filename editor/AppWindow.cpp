/*
 * Creates and shows the standalone program's top-level frame, returning null when the size is
 * refused, memory runs out or no system window is made.
 */
#include "editor/AppWindow.h"

#include <new>

namespace morvo {

CFrame* createAppWindow(const char* title, int x, int y, int width, int height) {
  if (!surfaceSizeFits(width, height)) return nullptr;
  auto* frame = new (std::nothrow) CFrame(CRect(0, 0, width, height), kDesktopWindow, nullptr);
  if (!frame) return nullptr;
  if (!frame->hasWindow()) {
    frame->forget();
    return nullptr;
  }
  frame->setTitle(title ? title : "");
  frame->moveWindowTo(x, y);
  frame->showWindow();
  return frame;
}

}  // namespace morvo
