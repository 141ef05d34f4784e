// The scripted user asks about windows that belong to someone else and may close at any
// moment: a window that is gone answers "not shown", no geometry and no picture, and the test
// process goes on.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>

#include "tests/gui/XvfbServer.h"
#include "tests/standalone/ScriptedPointer.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

TEST(ScriptedPointer, AWindowThatClosedAnswersNothingAndEndsNothing) {
  test::XvfbServer xvfb;
  if (!xvfb.available()) GTEST_SKIP() << "no X server";
  test::ScriptedPointer user;
  ASSERT_TRUE(user.ok());

  // Another client's window, shown and then destroyed.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(nullptr, other);
  const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 10, 50, 40, 0, 0, 0);
  XStoreName(other, window, "Going");
  XMapWindow(other, window);
  XSync(other, False);
  ASSERT_EQ(window, user.waitForWindow("Going"));
  EXPECT_EQ(50, user.geometry(window).width);
  XDestroyWindow(other, window);
  XSync(other, False);

  EXPECT_FALSE(user.shown(window));
  EXPECT_EQ(0, user.geometry(window).width);
  EXPECT_FALSE(user.screenshot(window, test::makeTempDir("pointer") / "gone.png"));
  EXPECT_EQ(0ul, user.findWindow("Going"));
  XCloseDisplay(other);
}

}  // namespace
}  // namespace morvo
