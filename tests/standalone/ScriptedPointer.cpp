/*
 * Drives the X display through a connection of its own. The constructor keeps that connection only
 * if DISPLAY names a server and the XTest extension answers, and the other methods use display_
 * without checking it, so callers check ok() first. All window lookups go through findTopLevel,
 * which scans the root window's children from the top of the stacking order and returns the first
 * viewable one that a predicate accepts. The wait methods repeat those lookups through waitUntil.
 * Pointer and key methods send XTest events and call XSync after each one, with short pauses
 * between steps. screenshot copies a window's pixels into a cairo image and writes it as a PNG.
 */
#include "tests/standalone/ScriptedPointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/TestSupport.h"

namespace morvo::test {

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ScriptedPointer::ScriptedPointer() {
  const char* name = std::getenv("DISPLAY");
  // With DISPLAY unset or empty, display_ stays null and ok() answers false.
  if (!name || !*name) return;
  display_ = XOpenDisplay(name);
  int event = 0, error = 0, major = 0, minor = 0;
  // A server without XTest cannot take the faked events, so that connection is closed and dropped.
  if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

ScriptedPointer::~ScriptedPointer() {
  if (display_) XCloseDisplay(display_);
}

namespace {

template <class Match>
Window findTopLevel(Display* d, Match match) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  // Returns 0 when the tree cannot be read or when no child matches; XQueryTree lists children
  // bottommost first, which is why the loop counts down.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  // Topmost first: a newer window of the same kind wins.
  for (unsigned int i = n; i-- > 0 && !found;) {
    XWindowAttributes a;
    // A child whose attributes can no longer be read, such as one destroyed in the meantime, is
    // skipped, as is an unmapped one.
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (match(children[i], a)) found = children[i];
  }
  // Xlib allocated the children array, and it is freed here whether or not a match ended the loop
  // early.
  if (children) XFree(children);
  return found;
}

}  // namespace

unsigned long ScriptedPointer::findWindow(const std::string& title) {
  return findTopLevel(display_, [&](Window w, const XWindowAttributes&) {
    char* name = nullptr;
    // Only an exact title matches; a failed fetch or a window without a name counts as no match.
    const bool same = XFetchName(display_, w, &name) && name && title == name;
    if (name) XFree(name);
    return same;
  });
}

unsigned long ScriptedPointer::waitForWindow(const std::string& title) {
  unsigned long found = 0;
  // found is assigned inside the check, so the window returned is the one the last successful
  // lookup saw.
  waitUntil(
      "the window \"" + title + "\"", [&] { return (found = findWindow(title)) != 0; }, 20);
  return found;
}

unsigned long ScriptedPointer::waitForPopup() {
  unsigned long found = 0;
  waitUntil(
      "a menu",
      [&] {
        // override_redirect marks a window that the window manager does not manage, as menus are.
        found =
            findTopLevel(display_, [](Window, const XWindowAttributes& a) { return a.override_redirect; });
        return found != 0;
      },
      20);
  return found;
}

void ScriptedPointer::waitUntilGone(unsigned long window) {
  waitUntil(
      "a window to close", [&] { return !shown(window); }, 20);
}

bool ScriptedPointer::shown(unsigned long window) {
  // Requests already sent on this connection are completed before the tree is read.
  XSync(display_, False);
  return findTopLevel(display_, [&](Window w, const XWindowAttributes&) { return w == window; }) != 0;
}

ScreenRect ScriptedPointer::geometry(unsigned long window) {
  ScreenRect r;
  XWindowAttributes a;
  // A window whose attributes cannot be read gives the all-zero rect.
  if (!XGetWindowAttributes(display_, window, &a)) return r;
  Window child = 0;
  // Translating the window's origin into root coordinates gives its place on screen, including any
  // offset from a parent frame.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &r.x, &r.y, &child);
  r.width = a.width;
  r.height = a.height;
  return r;
}

void ScriptedPointer::move(int x, int y) {
  // Screen -1 means the current screen, and x and y are absolute screen coordinates.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
  pause(40);
}

void ScriptedPointer::press(int x, int y, int button) {
  // Moving first puts the button down at (x, y); it stays down until release, so a caller can drag
  // between the two calls.
  move(x, y);
  XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
  XSync(display_, False);
}

void ScriptedPointer::release(int button) {
  XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
  XSync(display_, False);
}

void ScriptedPointer::click(int x, int y, int button) {
  press(x, y, button);
  pause(60);
  release(button);
}

void ScriptedPointer::key(const char* name) {
  // Each of the press and the release is synced and followed by 20 ms, so the program sees them as
  // two separate events.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XSync(display_, False);
  pause(20);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
  pause(20);
}

void ScriptedPointer::type(const std::string& text) {
  for (char c : text) {
    const std::string one(1, c);
    // Each character is sent as the keysym of the same name; '.' has no one-character keysym name,
    // so it goes as "period".
    key(c == '.' ? "period" : one.c_str());
  }
}

bool ScriptedPointer::screenshot(unsigned long window, const std::filesystem::path& path) {
  XWindowAttributes a;
  // A window that is gone gives false and no file is written.
  if (!XGetWindowAttributes(display_, window, &a)) return false;
  XImage* image =
      XGetImage(display_, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
  unsigned char* pixels = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      reinterpret_cast<uint32_t*>(pixels + y * stride)[x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
  // Tells cairo that its data was changed directly, before the surface is encoded.
  cairo_surface_mark_dirty(s);
  const bool written = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  // The surface and the XImage are both freed, whether or not the PNG was written.
  cairo_surface_destroy(s);
  XDestroyImage(image);
  return written;
}

}  // namespace morvo::test
