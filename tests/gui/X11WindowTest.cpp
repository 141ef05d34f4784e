// A real window: the frame opens as a child of another X11 window, draws, takes a click and
// closes, three times over. Skips when no display can be had.
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"
#include "tests/gui/FakeInput.h"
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

// The frame's window is mapped and shown.
void waitUntilViewable(Display* dpy, Window win, CFrame* frame) {
  waitFor(
      [&] {
        XWindowAttributes wa;
        return XGetWindowAttributes(dpy, win, &wa) && wa.map_state == IsViewable;
      },
      frame);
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
    waitUntilViewable(dpy, win, frame);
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

// A text field that counts the keys it is handed.
class CountingField : public CTextEdit, public CControlListener {
 public:
  explicit CountingField(const CRect& r) : CTextEdit(r, this, 1, "Old") {}
  int keys = 0;
  long onKeyDown(VstKeyCode& key) override {
    ++keys;
    return CTextEdit::onKeyDown(key);
  }
  void valueChanged(CDrawContext*, CControl*) override {}
};

// A field being edited holds the keyboard: typed with the pointer over the host's window, away
// from the editor, the keys reach the field and none reaches the host. However the edit ends,
// the focus goes back to the window that had it, unless another window took it meanwhile, and
// the next key reaches that window.
TEST(X11Window, AFieldBeingEditedHoldsTheKeyboard) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window root = DefaultRootWindow(dpy);
  const Window host = XCreateSimpleWindow(dpy, root, 0, 0, 400, 300, 0, 0, 0);
  const Window other = XCreateSimpleWindow(dpy, root, 450, 0, 100, 100, 0, 0, 0);
  for (const Window w : {host, other}) {
    XSelectInput(dpy, w, KeyPressMask);
    XMapWindow(dpy, w);
  }
  XSync(dpy, False);
  auto keysTo = [&](Window w) {
    int n = 0;
    for (XEvent e; XCheckTypedWindowEvent(dpy, w, KeyPress, &e);) ++n;
    return n;
  };
  const CPoint overTheHost(300, 200);  // in the host's window, outside the editor's

  enum class End { kReturn, kEscape, kClickBeside, kLeavesTheFrame, kOtherWindowTookIt };
  const struct {
    const char* name;
    End end;
    const char* text;  // what the field holds after
  } cases[] = {
      {"Return", End::kReturn, "ab"},
      {"Escape", End::kEscape, "Old"},
      {"a click beside the field", End::kClickBeside, "ab"},
      {"the field leaves the frame", End::kLeavesTheFrame, "ab"},
      {"another window took the focus meanwhile", End::kOtherWindowTookIt, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    CFrame* frame = new CFrame(CRect(0, 0, 200, 60), host, nullptr);
    ASSERT_TRUE(frame->hasWindow());
    const Window win = Window(frame->getSystemWindow());
    frame->showWindow();
    waitUntilViewable(dpy, win, frame);
    auto* field = new CountingField(CRect(10, 10, 190, 30));
    field->remember();
    frame->addView(field);
    frame->setFocusView(field);
    ASSERT_TRUE(field->isEditing());

    test::fakeMove(dpy, overTheHost.h, overTheHost.v);
    test::fakeKey(dpy, XK_a);
    test::fakeKey(dpy, XK_b);
    int hostKeys = 0;
    // Each key lands somewhere: in the field or in the host.
    waitFor([&] { return field->keys + (hostKeys += keysTo(host)) >= 2; }, frame);
    EXPECT_EQ(hostKeys, 0);
    ASSERT_EQ(field->getText(), "ab");
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_EQ(focus, win);

    Window expected = PointerRoot;
    switch (c.end) {
      case End::kReturn:
      case End::kEscape:
        test::fakeKey(dpy, c.end == End::kReturn ? XK_Return : XK_Escape);
        waitFor([&] { return !field->isEditing(); }, frame);
        break;
      case End::kClickBeside:
        test::fakeClick(dpy, 195, 50);
        waitFor([&] { return !field->isEditing(); }, frame);
        break;
      case End::kLeavesTheFrame: frame->removeView(field); break;
      case End::kOtherWindowTookIt:
        XSetInputFocus(dpy, other, RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
        frame->setFocusView(nullptr);
        expected = other;
        break;
    }
    EXPECT_EQ(field->getText(), c.text);
    XSync(dpy, False);
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_EQ(focus, expected);

    // The next key goes where the focus went: the host (under the pointer) or the other window.
    const int fieldKeys = field->keys;
    test::fakeMove(dpy, overTheHost.h, overTheHost.v);
    test::fakeKey(dpy, XK_c);
    const Window receiver = expected == other ? other : host;
    int received = 0;
    waitFor([&] { return field->keys > fieldKeys || (received += keysTo(receiver)) > 0; }, frame);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(field->keys, fieldKeys);
    keysTo(host);
    keysTo(other);
    field->forget();
    frame->forget();
  }
  XDestroyWindow(dpy, other);
  XDestroyWindow(dpy, host);
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace morvo
