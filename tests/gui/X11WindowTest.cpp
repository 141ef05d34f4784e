// A real window: the frame opens as a child of another X11 window, draws, takes a click and
// closes, three times over. Skips when no display can be had.
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/gui/CFrame.h"
#include "tests/gui/XvfbServer.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

class RedProbe : public CView {
 public:
  explicit RedProbe(const CRect& r) : CView(r) {}
  std::vector<CPoint> clicks;
  int buttons = -1;
  void draw(CDrawContext* c) override {
    c->setFillColor(CColor{255, 0, 0, 0});
    c->fillRect(size_);
    setDirty(false);
  }
  void mouse(CDrawContext* c, CPoint& where) override {
    clicks.push_back(where);
    buttons = c->getMouseButtons();
  }
};

// Idles the frame until done() holds, however long that takes.
bool waitFor(const std::function<bool()>& done, CFrame* frame) {
  test::waitUntil(
      "the window",
      [&] {
        if (frame) frame->idle();
        return done();
      },
      5);
  return true;
}

unsigned childCount(Display* dpy, Window w) {
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  XQueryTree(dpy, w, &root, &parent, &kids, &n);
  if (kids) XFree(kids);
  return n;
}

TEST(X11Window, OpensDrawsTakesAClickAndClosesRepeatedly) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 150, 0, 0, 0);
  XMapWindow(dpy, host);
  XSync(dpy, False);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    CFrame* frame = new CFrame(CRect(0, 0, 120, 80), host, nullptr);
    ASSERT_TRUE(frame->hasWindow());
    const Window win = Window(frame->getSystemWindow());
    EXPECT_EQ(childCount(dpy, host), 1u);
    auto* probe = new RedProbe(CRect(10, 10, 60, 40));
    frame->addView(probe);
    frame->showWindow();
    ASSERT_TRUE(waitFor(
        [&] {
          XWindowAttributes wa;
          return XGetWindowAttributes(dpy, win, &wa) && wa.map_state == IsViewable;
        },
        frame));
    EXPECT_EQ(frame->getOuterWindow(), uintptr_t(host));

    // What the window shows is what the frame drew.
    frame->redraw();
    XSync(dpy, False);
    XImage* img = XGetImage(dpy, win, 20, 20, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(XGetPixel(img, 0, 0) & 0xFFFFFF, 0xFF0000u);
    XDestroyImage(img);

    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = dpy;
    e.xbutton.window = win;
    e.xbutton.x = 25;
    e.xbutton.y = 30;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    XSendEvent(dpy, win, False, ButtonPressMask, &e);
    XSync(dpy, False);
    ASSERT_TRUE(waitFor([&] { return !probe->clicks.empty(); }, frame));
    EXPECT_EQ(probe->clicks.front(), CPoint(25, 30));
    // The click's own button state, though no real button was ever held.
    EXPECT_EQ(probe->buttons & kLButton, kLButton);

    frame->forget();
    XSync(dpy, False);
    EXPECT_EQ(childCount(dpy, host), 0u);
  }

  // A parent that names no window gives a frame without a window, not an X error exit.
  CFrame* orphan = new CFrame(CRect(0, 0, 10, 10), 0x3FFFFFF, nullptr);
  EXPECT_FALSE(orphan->hasWindow());
  orphan->forget();

  XDestroyWindow(dpy, host);
  XCloseDisplay(dpy);
}

// A mouse loop that waits for the release must end when the window goes away under it.
TEST(X11Window, ALostWindowReleasesTheButtons) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 150, 0, 0, 0);
  XMapWindow(dpy, host);
  XSync(dpy, False);
  CFrame* frame = new CFrame(CRect(0, 0, 120, 80), host, nullptr);
  ASSERT_TRUE(frame->hasWindow());
  frame->showWindow();
  frame->setPointerState(CPoint(5, 5), kLButton | kShift);
  XDestroyWindow(dpy, host);
  XSync(dpy, False);
  EXPECT_TRUE(waitFor([&] { return !frame->pumpEvents(); }, nullptr));
  EXPECT_FALSE(frame->hasWindow());
  EXPECT_EQ(frame->pollMouseButtons(), kShift);
  frame->forget();
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace morvo
