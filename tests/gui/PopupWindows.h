#pragma once
// The viewable override-redirect windows on a display, bottom first: the open popup menus.
#include <X11/Xlib.h>

#include <vector>

namespace morvo::test {

inline std::vector<Window> popupWindows(Display* dpy) {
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

}  // namespace morvo::test
