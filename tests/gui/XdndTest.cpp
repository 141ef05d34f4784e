// A file dropped from another program: a synthetic XDND source on its own display connection
// drops a uri-list on the frame's window; the view under the point gets it in its container's
// coordinates. Skips without a display.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/CFrame.h"
#include "tests/gui/XvfbServer.h"

namespace morvo {
namespace {

class DropProbe : public CView {
 public:
  explicit DropProbe(const CRect& r) : CView(r) {}
  std::vector<std::string> got;
  bool onDrop(void** items, long count, long type, CPoint& where) override {
    std::string s = std::to_string(type) + " at " + std::to_string(where.h) + "," + std::to_string(where.v);
    for (long i = 0; i < count; ++i) s += std::string(" ") + static_cast<const char*>(items[i]);
    got.push_back(s);
    return true;
  }
};

TEST(Xdnd, FileDropReachesTheViewUnderThePoint) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  CFrame* frame = new CFrame(CRect(0, 0, 200, 100), kDesktopWindow, nullptr);
  ASSERT_TRUE(frame->hasWindow());
  auto* probe = new DropProbe(CRect(100, 0, 200, 100));
  frame->addView(probe);
  frame->moveWindowTo(0, 0);
  frame->showWindow();
  frame->setDropActive(true);
  const Window target = Window(frame->getSystemWindow());
  const CPoint corner = frame->getScreenOrigin();

  auto atom = [&](const char* n) { return XInternAtom(dpy, n, False); };
  const Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, atom("XdndSelection"), source, CurrentTime);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
  };
  // The source's side: answer the selection request and note the target's replies.
  bool accepted = false, finished = false;
  const std::string uris = "file:///tmp/My%20Bank.fxb\r\nfile:///tmp/a.fxp\r\n";
  auto serveSource = [&] {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus"))
        accepted = (e.xclient.data.l[1] & 1) != 0;
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) finished = true;
      if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
        XEvent n{};
        n.xselection.type = SelectionNotify;
        n.xselection.requestor = r.requestor;
        n.xselection.selection = r.selection;
        n.xselection.target = r.target;
        n.xselection.property = r.property;
        n.xselection.time = r.time;
        XSendEvent(dpy, r.requestor, False, NoEventMask, &n);
        XFlush(dpy);
      }
    }
  };
  auto spin = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      frame->idle();
      serveSource();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };

  send("XdndEnter", 5L << 24, long(atom("text/uri-list")), 0, 0);
  const long rootXY = (long(corner.h + 130) << 16) | long(corner.v + 40);
  send("XdndPosition", 0, rootXY, CurrentTime, long(atom("XdndActionCopy")));
  EXPECT_TRUE(spin([&] { return accepted; }));
  send("XdndDrop", 0, CurrentTime, 0, 0);
  EXPECT_TRUE(spin([&] { return finished && !probe->got.empty(); }));
  EXPECT_EQ((std::vector<std::string>{"0 at 130,40 /tmp/My Bank.fxb /tmp/a.fxp"}), probe->got);

  XDestroyWindow(dpy, source);
  frame->forget();
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace morvo
