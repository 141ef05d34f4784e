#pragma once
// The dragging program's side of an XDND drop, on a display connection of its own: offers a
// uri-list, answers the target's request for it and notes the target's replies.
// Includes Xlib, whose macros rename common words: include it after every other header.
#include <X11/Xlib.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace morvo::test {

class XdndSource {
 public:
  explicit XdndSource(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_) source_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XdndSource() {
    if (!dpy_) return;
    XDestroyWindow(dpy_, source_);
    XCloseDisplay(dpy_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  bool ok() const { return dpy_ != nullptr; }

  // The uri-list naming `paths`, with what a file URI may not hold percent-encoded.
  static std::string uriList(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) {
      out += "file://";
      for (unsigned char c : p) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_') {
          out += char(c);
        } else {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%%%02X", c);
          out += hex;
        }
      }
      out += "\r\n";
    }
    return out;
  }

  // Drags `uris` over `target` to the screen point (rootX, rootY) and drops them there,
  // calling `idle` (the target side's idle) while it waits for the target's answers, however
  // long they take; true once the target has accepted and then finished the drop, false when
  // it refused it.
  bool drop(Window target, long rootX, long rootY, const std::string& uris,
            const std::function<void()>& idle) {
    uris_ = uris;
    XSetSelectionOwner(dpy_, atom("XdndSelection"), source_, CurrentTime);
    answered_ = accepted_ = finished_ = false;
    send(target, "XdndEnter", 5L << 24, long(atom("text/uri-list")), 0, 0);
    send(target, "XdndPosition", 0, (rootX << 16) | rootY, CurrentTime, long(atom("XdndActionCopy")));
    spin("the target's status", idle, [this] { return answered_; });
    if (!accepted_) return false;
    send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    spin("the target to finish the drop", idle, [this] { return finished_; });
    return true;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

  void send(Window target, const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(source_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy_, target, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  void serve() {
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
        answered_ = true;
        accepted_ = (e.xclient.data.l[1] & 1) != 0;
      }
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) finished_ = true;
      if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XChangeProperty(dpy_, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris_.data()), int(uris_.size()));
        XEvent n{};
        n.xselection.type = SelectionNotify;
        n.xselection.requestor = r.requestor;
        n.xselection.selection = r.selection;
        n.xselection.target = r.target;
        n.xselection.property = r.property;
        n.xselection.time = r.time;
        XSendEvent(dpy_, r.requestor, False, NoEventMask, &n);
        XFlush(dpy_);
      }
    }
  }

  void spin(const char* what, const std::function<void()>& idle, const std::function<bool()>& done) {
    waitUntil(
        what,
        [&] {
          idle();
          serve();
          return done();
        },
        5);
  }

  Display* dpy_;
  Window source_ = 0;
  std::string uris_;
  bool answered_ = false;
  bool accepted_ = false;
  bool finished_ = false;
};

}  // namespace morvo::test
