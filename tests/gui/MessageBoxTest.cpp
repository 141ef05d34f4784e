// The drawn message box in a real window (skips without a display): keys and clicks answer it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/DrawnMessageBox.h"
#include "platform/os/AudioThread.h"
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

  struct Case {
    BoxKind kind;
    KeySym key;  // 0: click the last button instead
    BoxAnswer expected;
  } cases[] = {{BoxKind::Warning, XK_Return, BoxAnswer::Ok},
               {BoxKind::Question, XK_Return, BoxAnswer::Yes},
               {BoxKind::Question, XK_Escape, BoxAnswer::No},
               {BoxKind::Question, 0, BoxAnswer::No}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.key));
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
        // The buttons sit at the bottom, the last one right of the middle.
        const CRect r = frame.getViewSize();
        sendClick(dpy, w, r.width() / 2 + 50, r.height() - 20);
      }
    });
    EXPECT_EQ(box.show("Morvo Error", "Out of memory\nsecond line", c.kind), c.expected);
    EXPECT_EQ(title, "Morvo Error");
  }
  XCloseDisplay(dpy);
}

TEST(DrawnMessageBox, WithoutADisplayAnswersTheDefault) {
  const char* d = std::getenv("DISPLAY");
  const std::string saved = d ? d : "";
  unsetenv("DISPLAY");
  DrawnMessageBox box;
  // The text is not lost: it goes to the console.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(box.show("c", "t", BoxKind::Question), BoxAnswer::No);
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
