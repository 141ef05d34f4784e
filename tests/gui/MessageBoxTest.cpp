// The drawn message box in a real window (skips without a display): keys and clicks answer it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/DrawnMessageBox.h"
#include "platform/os/AudioThread.h"
#include "tests/gui/FakeInput.h"
#include "tests/gui/PopupWindows.h"
#include "tests/gui/XvfbServer.h"

namespace morvo {
namespace {

void sendKey(Display* dpy, Window w, KeySym sym) {
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = dpy;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(dpy);
  e.xkey.keycode = XKeysymToKeycode(dpy, sym);
  e.xkey.same_screen = True;
  XSendEvent(dpy, w, False, KeyPressMask, &e);
  XFlush(dpy);
}

void sendClick(Display* dpy, Window w, int x, int y) {
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.display = dpy;
  e.xbutton.window = w;
  e.xbutton.x = x;
  e.xbutton.y = y;
  e.xbutton.button = Button1;
  e.xbutton.state = 0;
  e.xbutton.same_screen = True;
  XSendEvent(dpy, w, False, ButtonPressMask, &e);
  XFlush(dpy);
}

TEST(DrawnMessageBox, AnswersByKeysAndClicks) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  DrawnMessageBox box;

  // Buttons are 80 pixels wide, 12 apart, centred at the bottom: of two, Yes is centred 46
  // pixels left of the middle and No 46 right; of three, Yes, No and Cancel 92 apart.
  struct Case {
    BoxKind kind;
    KeySym key;   // 0: click instead
    int clickDx;  // the click's distance right of the middle
    BoxAnswer expected;
  } cases[] = {{BoxKind::Warning, XK_Return, 0, BoxAnswer::Ok},
               {BoxKind::Question, XK_Return, 0, BoxAnswer::Yes},
               {BoxKind::Question, XK_Escape, 0, BoxAnswer::No},
               {BoxKind::Question, 0, 46, BoxAnswer::No},
               // Before a command that destroys work, Return keeps it.
               {BoxKind::Confirm, XK_Return, 0, BoxAnswer::No},
               {BoxKind::Confirm, XK_Escape, 0, BoxAnswer::No},
               {BoxKind::Confirm, 0, -46, BoxAnswer::Yes},
               {BoxKind::QuestionCancel, XK_Return, 0, BoxAnswer::Cancel},
               {BoxKind::QuestionCancel, XK_Escape, 0, BoxAnswer::Cancel},
               {BoxKind::QuestionCancel, 0, -92, BoxAnswer::Yes},
               {BoxKind::QuestionCancel, 0, 0, BoxAnswer::No},
               {BoxKind::QuestionCancel, 0, 92, BoxAnswer::Cancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " key " << c.key << " click " << c.clickDx);
    int passes = 0;
    std::string title;
    box.setLoopHook([&](CFrame& frame) {
      if (++passes != 3) return;
      const Window w = Window(frame.getSystemWindow());
      char* name = nullptr;
      if (XFetchName(dpy, w, &name) && name) {
        title = name;
        XFree(name);
      }
      if (c.key) {
        sendKey(dpy, w, c.key);
      } else {
        const CRect r = frame.getViewSize();
        sendClick(dpy, w, r.width() / 2 + c.clickDx, r.height() - 20);
      }
    });
    EXPECT_EQ(box.show("Morvo Error", "Out of memory\nsecond line", c.kind), c.expected);
    EXPECT_EQ(title, "Morvo Error");
  }
  XCloseDisplay(dpy);
}

// With the pointer away from the box and no window manager to give it the focus, Return still
// answers it, and the focus goes back where it was.
TEST(DrawnMessageBox, TakesTheKeyboardWhereverThePointerIs) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  Window before = 0;
  int revert = 0;
  XGetInputFocus(dpy, &before, &revert);
  DrawnMessageBox box;
  int passes = 0;
  box.setLoopHook([&](CFrame& frame) {
    ++passes;
    if (passes == 3) {
      test::fakeMove(dpy, 0, 0);  // over the root window, far from the centred box
      test::fakeKey(dpy, XK_Return);
    } else if (passes == 60) {
      // The key never came: end the box on No, which fails the check below.
      const CRect r = frame.getViewSize();
      sendClick(dpy, Window(frame.getSystemWindow()), r.width() / 2 + 46, r.height() - 20);
    }
  });
  EXPECT_EQ(box.show("Morvo", "Replace the bank?", BoxKind::Question), BoxAnswer::Yes);
  Window after = 0;
  XGetInputFocus(dpy, &after, &revert);
  EXPECT_EQ(after, before);
  XCloseDisplay(dpy);
}

// A window whose click raises a box, after leaving its window black where a menu closed (an
// exposure that only the window's own loop would serve).
class Asker : public CView {
 public:
  Asker(const CRect& r, Display* dpy, DrawnMessageBox& box, BoxKind kind)
      : CView(r), dpy_(dpy), box_(box), kind_(kind) {}
  BoxAnswer answer = BoxAnswer::Ok;
  void draw(CDrawContext* c) override {
    c->setFillColor(CColor{0, 200, 0, 0});
    c->fillRect(size_);
    setDirty(false);
  }
  void mouse(CDrawContext*, CPoint&) override {
    XClearArea(dpy_, Window(getFrame()->getSystemWindow()), 0, 0, 0, 0, True);
    XSync(dpy_, False);
    answer = box_.show("Morvo Error", "This preset is already in the database.", kind_);
  }

 private:
  Display* dpy_;
  DrawnMessageBox& box_;
  BoxKind kind_;
};

// The box opens centred over the window that asked, which is drawn before and while the box
// is up; a question shows its question mark, blue, where a warning shows its yellow sign.
TEST(DrawnMessageBox, OpensOverTheWindowThatAskedAndKeepsItDrawn) {
  test::XvfbServer server("1600x1000x24");
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const struct {
    BoxKind kind;
    CColor icon;
  } cases[] = {{BoxKind::Question, CColor{48, 96, 192, 0}}, {BoxKind::Warning, CColor{240, 200, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    DrawnMessageBox box;
    CFrame* owner = new CFrame(CRect(0, 0, 400, 300), kDesktopWindow, nullptr);
    ASSERT_TRUE(owner->hasWindow());
    auto* asker = new Asker(CRect(0, 0, 400, 300), dpy, box, c.kind);
    owner->addView(asker);
    owner->moveWindowTo(1100, 600);
    owner->showWindow();
    XSync(dpy, False);
    int passes = 0;
    CColor under, icon;
    CPoint centre;
    box.setLoopHook([&](CFrame& frame) {
      if (++passes != 3) return;
      XSync(dpy, False);
      under = test::windowPixel(dpy, Window(owner->getSystemWindow()), 10, 10);
      const Window w = Window(frame.getSystemWindow());
      icon = test::windowPixel(dpy, w, 16, 28);
      const CPoint corner = frame.getScreenOrigin();
      centre =
          CPoint(corner.h + frame.getViewSize().width() / 2, corner.v + frame.getViewSize().height() / 2);
      sendKey(dpy, w, XK_Return);
    });
    owner->handleMouseDown(CPoint(50, 50), kLButton);
    EXPECT_EQ(asker->answer, c.kind == BoxKind::Question ? BoxAnswer::Yes : BoxAnswer::Ok);
    EXPECT_EQ(under, (CColor{0, 200, 0, 0})) << "the window that asked stayed black";
    EXPECT_EQ(icon, c.icon);
    EXPECT_NEAR(centre.h, 1300, 1);
    EXPECT_NEAR(centre.v, 750, 1);
    owner->forget();
  }
  XCloseDisplay(dpy);
}

TEST(DrawnMessageBox, PlacementOverItsOwnerAndOnTheScreen) {
  const CPoint screen(1600, 1000);
  const CPoint size(300, 100);
  const CRect editor(600, 300, 1400, 900);
  const CRect atTheEdge(1400, 900, 2000, 1300);
  const struct {
    const char* name;
    const CRect* owner;
    CPoint expected;
  } cases[] = {
      {"over its owner", &editor, {850, 550}},
      {"no owner: the screen's centre, a third down", nullptr, {650, 300}},
      {"an owner partly off the screen: kept on it", &atTheEdge, {1300, 900}},
  };
  for (const auto& c : cases) EXPECT_EQ(placeMessageBox(screen, c.owner, size), c.expected) << c.name;
}

// A long text breaks into lines the box can show whole: at blanks, inside a long path after a
// '/', else between characters (never inside a UTF-8 sequence); line feeds stay.
TEST(DrawnMessageBox, LongLinesBreakToFitTheBox) {
  const auto bytes = [](const std::string& s) { return int(s.size()); };  // a pixel a byte
  const struct {
    const char* text;
    int maxWidth;
    std::vector<std::string> expected;
  } cases[] = {
      {"short\nlines stay", 20, {"short", "lines stay"}},
      {"could not be saved in the file", 12, {"could not be", "saved in the", "file"}},
      {"in /home/user/.config/morvo/Morvo2.conf", 16, {"in", "/home/user/", ".config/morvo/", "Morvo2.conf"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 3, {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"}},  // two bytes each: whole
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = wrapMessageLines(c.text, c.maxWidth, bytes);
    EXPECT_EQ(lines, c.expected) << c.text;
    for (const std::string& l : lines) EXPECT_LE(int(l.size()), c.maxWidth) << l;
  }
}

TEST(DrawnMessageBox, WithoutADisplayAnswersTheDefault) {
  const char* d = std::getenv("DISPLAY");
  const std::string saved = d ? d : "";
  unsetenv("DISPLAY");
  DrawnMessageBox box;
  // The text is not lost: it goes to the console.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(box.show("c", "t", BoxKind::Question), BoxAnswer::No);
  EXPECT_EQ(box.show("c", "t", BoxKind::Confirm), BoxAnswer::No);
  EXPECT_EQ(box.show("c", "t", BoxKind::QuestionCancel), BoxAnswer::Cancel);
  EXPECT_EQ(box.show("Morvo Error", "Out of memory", BoxKind::Warning), BoxAnswer::Ok);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Morvo Error: Out of memory"), std::string::npos);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(DrawnMessageBox, EditorIdleShowsBoxesQueuedOnTheAudioThread) {
  RecordingMessageBox recorder;
  ScopedMessageBoxBackend scope(recorder);
  std::thread audio([] {
    AudioThreadScope mark;
    showMessageBox("Morvo Error", "from the audio thread", BoxKind::Warning);
  });
  audio.join();
  EXPECT_TRUE(recorder.entries().empty());
  AEffGUIEditor editor(nullptr);
  editor.idle();
  const auto shown = recorder.entries();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "from the audio thread");
}

}  // namespace
}  // namespace morvo
