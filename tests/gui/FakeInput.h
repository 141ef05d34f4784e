#pragma once
// A person's input through the XTest extension: real events that the server routes as it
// routes a user's (grabs included), sent on the caller's own connection. Each call returns
// once the server has taken it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace morvo::test {

inline void fakeMove(Display* dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XSync(dpy, False);
}

inline void fakeButton(Display* dpy, unsigned button, bool down) {
  XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime);
  XSync(dpy, False);
}

// Move, press and release in one go: no look at the pointer between them can see the button
// down, as with a touchpad's tap.
inline void fakeClick(Display* dpy, int x, int y, unsigned button = 1) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XSync(dpy, False);
}

inline void fakeKey(Display* dpy, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(dpy, sym);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XSync(dpy, False);
}

}  // namespace morvo::test
