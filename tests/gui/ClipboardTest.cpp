// The text field and the desktop clipboard (X11 CLIPBOARD) on a display: a field's copy is
// served to another program in the forms it asks for, a paste converts what another program
// offers, two fields of the process copy and paste between them, and a paste from an owner
// that never answers gives up instead of hanging. Skips without a display.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"
#include "tests/gui/XvfbServer.h"
#include "tests/support/TestSupport.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace morvo {
namespace {

VstKeyCode keyOf(int character, uint8_t virt = 0, uint8_t modifier = 0) {
  VstKeyCode k;
  k.character = character;
  k.virt = virt;
  k.modifier = modifier;
  return k;
}

// A frame with one text field, editing.
struct FieldWindow {
  CFrame* frame;
  CTextEdit* field;
  explicit FieldWindow(const char* text) {
    frame = new CFrame(CRect(0, 0, 200, 30), kDesktopWindow, nullptr);
    field = new CTextEdit(CRect(0, 0, 200, 30), nullptr, 1, text);
    frame->addView(field);
    frame->showWindow();
    frame->setFocusView(field);
  }
  ~FieldWindow() { frame->forget(); }
  void key(const VstKeyCode& k) { frame->handleKeyDown(k); }
  void ctrl(char c) { key(keyOf(c, 0, kKeyCommand)); }
};

// Another program that owns the clipboard on a connection and a thread of its own, and answers
// requests for UTF8_STRING with its text, or never answers at all.
class ScriptedOwner {
 public:
  ScriptedOwner(const std::string& display, const std::string& text, bool answers)
      : thread_([this, display, text, answers] { run(display, text, answers); }) {
    test::waitUntil("the owner to take the clipboard", [this] { return owning_.load(); });
  }
  ~ScriptedOwner() {
    stop_ = true;
    thread_.join();
  }
  int requests() const { return requests_; }

 private:
  void run(const std::string& display, const std::string& text, bool answers) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) {
      owning_ = true;
      return;
    }
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XSetSelectionOwner(dpy, clipboard, w, CurrentTime);
    XSync(dpy, False);
    owning_ = true;
    while (!stop_) {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type != SelectionRequest) continue;
        ++requests_;
        if (!answers) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent n{};
        n.type = SelectionNotify;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.time = r.time;
        n.property = None;
        if (r.target == utf8) {
          XChangeProperty(dpy, r.requestor, r.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
          n.property = r.property;
        }
        XSendEvent(dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
        XFlush(dpy);
      }
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 5);
    }
    XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
  }

  std::atomic<bool> owning_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(Clipboard, APasteConvertsWhatAnotherProgramOffers) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  FieldWindow target("Old");
  ASSERT_TRUE(target.frame->hasWindow());
  {
    ScriptedOwner owner(server.display(), "B\xC3\xA4sse \xE2\x82\xAC\xE2\x99\xAA", true);
    target.ctrl('v');  // replaces the selected old text
    EXPECT_EQ("B\xE4sse \x80", target.field->getText());
    EXPECT_GE(owner.requests(), 1);
  }
  // An owner that never answers: the paste gives up and the field goes on editing.
  ScriptedOwner silent(server.display(), "never", false);
  target.key(keyOf(0, kVirtKeyEnd));
  target.ctrl('v');
  EXPECT_EQ("B\xE4sse \x80", target.field->getText());
  EXPECT_TRUE(target.field->isEditing());
  EXPECT_GE(silent.requests(), 1);
  target.key(keyOf('!'));
  EXPECT_EQ("B\xE4sse \x80!", target.field->getText());
}

// What a field copies, another program reads as TARGETS, UTF8_STRING or STRING, answered while
// the editor idles.
TEST(Clipboard, ACopyIsServedInTheFormsAskedFor) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  FieldWindow source("Gr\xFCn Pad");
  source.ctrl('c');
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom prop = XInternAtom(dpy, "TEST_PROP", False);
  EXPECT_EQ(Window(source.frame->getSystemWindow()), XGetSelectionOwner(dpy, clipboard));

  auto ask = [&](const char* targetName, Atom& type) {
    const Atom target = XInternAtom(dpy, targetName, False);
    XConvertSelection(dpy, clipboard, target, prop, w, CurrentTime);
    XFlush(dpy);
    XEvent e{};
    test::waitUntil(std::string("the answer for ") + targetName, [&] {
      source.frame->idle();
      return XCheckTypedWindowEvent(dpy, w, SelectionNotify, &e) == True;
    });
    std::vector<unsigned char> bytes;
    type = None;
    if (e.xselection.property == None) return bytes;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, w, prop, 0, 1024, True, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) {
      bytes.assign(data, data + count * (format == 32 ? sizeof(long) : format / 8));
      XFree(data);
    }
    return bytes;
  };
  Atom type = None;
  const auto targets = ask("TARGETS", type);
  EXPECT_EQ(Atom(XA_ATOM), type);
  std::vector<Atom> offered(targets.size() / sizeof(Atom));
  std::memcpy(offered.data(), targets.data(), offered.size() * sizeof(Atom));
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), utf8));
  EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), Atom(XA_STRING)));

  const auto asUtf8 = ask("UTF8_STRING", type);
  EXPECT_EQ(utf8, type);
  EXPECT_EQ("Gr\xC3\xBCn Pad", std::string(asUtf8.begin(), asUtf8.end()));
  const auto asLatin1 = ask("STRING", type);
  EXPECT_EQ(Atom(XA_STRING), type);
  EXPECT_EQ("Gr\xFCn Pad", std::string(asLatin1.begin(), asLatin1.end()));
  ask("image/png", type);
  EXPECT_EQ(Atom(None), type);  // refused

  XDestroyWindow(dpy, w);
  XCloseDisplay(dpy);
}

// Two fields of the process, each in its own window: cut from one, paste into the other.
TEST(Clipboard, CutInOneFieldPasteInAnother) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  FieldWindow a("Warm Pad");
  FieldWindow b("Strings");
  a.key(keyOf(0, kVirtKeyEnd));
  a.key(keyOf(0, kVirtKeyLeft, kKeyShift));
  a.key(keyOf(0, kVirtKeyLeft, kKeyShift));
  a.key(keyOf(0, kVirtKeyLeft, kKeyShift));
  a.ctrl('x');
  EXPECT_EQ("Warm ", a.field->getText());
  b.key(keyOf(0, kVirtKeyEnd));
  b.key(keyOf(' '));
  b.ctrl('v');
  EXPECT_EQ("Strings Pad", b.field->getText());
  // Back the other way once b has copied.
  b.ctrl('a');
  b.ctrl('c');
  a.ctrl('v');
  EXPECT_EQ("Warm Strings Pad", a.field->getText());
}

}  // namespace
}  // namespace morvo
