#pragma once
// What a test sees on the display: the viewable override-redirect windows, bottom first (the
// open popup menus), and a window's pixel.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <mutex>
#include <vector>

#include "platform/gui/GuiTypes.h"

namespace morvo::test {

namespace detail {
inline XErrorHandler gPreviousPopupLookHandler = nullptr;
inline std::mutex gLookingDisplaysMutex;
inline std::vector<Display*> gLookingDisplays;  // the tests' connections, never the kit's

// A menu may close between the tree query and the look at one of its windows; Xlib's own
// handler would end the test on that BadWindow. Every other error, and every error on the GUI
// kit's own connections, goes on as before.
inline int ignoreVanishedWindow(Display* dpy, XErrorEvent* e) {
  if (e->error_code == BadWindow && e->request_code == X_GetWindowAttributes) {
    std::lock_guard<std::mutex> lock(gLookingDisplaysMutex);
    for (Display* d : gLookingDisplays)
      if (d == dpy) return 0;
  }
  return gPreviousPopupLookHandler ? gPreviousPopupLookHandler(dpy, e) : 0;
}
}  // namespace detail

inline std::vector<Window> popupWindows(Display* dpy) {
  static std::once_flag installed;
  std::call_once(installed,
                 [] { detail::gPreviousPopupLookHandler = XSetErrorHandler(detail::ignoreVanishedWindow); });
  {
    std::lock_guard<std::mutex> lock(detail::gLookingDisplaysMutex);
    bool known = false;
    for (Display* d : detail::gLookingDisplays) known = known || d == dpy;
    if (!known) detail::gLookingDisplays.push_back(dpy);
  }
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n);
  std::vector<Window> found;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(dpy, kids[i], &wa) && wa.override_redirect && wa.map_state == IsViewable)
      found.push_back(kids[i]);
  }
  if (kids) XFree(kids);
  return found;
}

// The pixel at (x, y) of window w; {1, 2, 3} when it cannot be read.
inline CColor windowPixel(Display* dpy, Window w, int x, int y) {
  XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return CColor{1, 2, 3, 0};
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0};
}

}  // namespace morvo::test
