/*
 * Checks that createAppWindow opens a window at the asked screen origin and of the asked size, and
 * returns no window for a zero width.
 */
#include <gtest/gtest.h>

#include "editor/AppWindow.h"
#include "tests/gui/XvfbServer.h"

namespace morvo {
namespace {

TEST(AppWindow, InsideStartsWhereAskedNeverTransposed) {
  test::XvfbServer display;
  // The test needs an X display and is skipped where XvfbServer cannot provide one.
  if (!display.available()) GTEST_SKIP() << "no display";
  CFrame* window = createAppWindow("Morvo", 40, 100, 200, 120);
  ASSERT_NE(window, nullptr);
  // idle lets the window settle before its origin and size are read.
  window->idle();
  EXPECT_EQ(CPoint(40, 100), window->getScreenOrigin());
  EXPECT_EQ(CRect(0, 0, 200, 120), window->getViewSize());
  EXPECT_NE(0u, window->getSystemWindow());
  window->forget();
  EXPECT_EQ(nullptr, createAppWindow("Morvo", 0, 0, 0, 10));
}

}  // namespace
}  // namespace morvo
