// A file dropped from another program: a synthetic XDND source on its own display connection
// drops a uri-list on the frame's window; the view under the point gets it in its container's
// coordinates. Skips without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/CFrame.h"
#include "tests/gui/XvfbServer.h"

// Last: Xlib's macros would rename what the headers above declare.
#include "tests/gui/XdndSource.h"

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
  test::XdndSource source(server.display());
  ASSERT_TRUE(source.ok());
  CFrame* frame = new CFrame(CRect(0, 0, 200, 100), kDesktopWindow, nullptr);
  ASSERT_TRUE(frame->hasWindow());
  auto* probe = new DropProbe(CRect(100, 0, 200, 100));
  frame->addView(probe);
  frame->moveWindowTo(0, 0);
  frame->showWindow();
  frame->setDropActive(true);
  const Window target = Window(frame->getSystemWindow());
  const CPoint corner = frame->getScreenOrigin();

  const std::string uris = "file:///tmp/My%20Bank.fxb\r\nfile:///tmp/a.fxp\r\n";
  EXPECT_TRUE(source.drop(target, corner.h + 130, corner.v + 40, uris, [frame] { frame->idle(); }));
  EXPECT_EQ((std::vector<std::string>{"0 at 130,40 /tmp/My Bank.fxb /tmp/a.fxp"}), probe->got);

  frame->forget();
}

}  // namespace
}  // namespace morvo
