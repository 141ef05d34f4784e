#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

#include "platform/gui/CFrame.h"
#include "platform/gui/CMenu.h"
#include "tests/gui/PopupWindows.h"
#include "tests/gui/XvfbServer.h"

namespace morvo {
namespace {

int sixPerChar(const std::string& s) { return int(s.size()) * 6; }

// 1 "One", 2 "Two" (greyed), separator, then a new column: 4 "Four" (checked), a submenu
// "More" with 6 "Six" and 7 "Seven".
CMenu sample() {
  CMenu m;
  m.append(0, 1, "One");
  m.append(kMenuGrayed, 2, "Two");
  m.append(kMenuSeparator, 3, "-");
  m.append(kMenuBarBreak | kMenuChecked, 4, "Four");
  CMenu* more = m.appendSubmenu(0, "More");
  more->append(0, 6, "Six");
  more->append(0, 7, "Seven");
  return m;
}

TEST(Menu, LayoutBreaksColumnsAndStacksItems) {
  const CMenu m = sample();
  const MenuLayout l = layoutMenu(m, sixPerChar);
  const int w1 = kMenuCheckWidth + 18 + kMenuArrowWidth + 8;  // "One"/"Two"
  const int w2 = kMenuCheckWidth + 24 + kMenuArrowWidth + 8;  // "Four"/"More"
  ASSERT_EQ(l.items.size(), 5u);
  EXPECT_EQ(l.items[0], CRect(0, 0, w1, kMenuItemHeight));
  EXPECT_EQ(l.items[2], CRect(0, 2 * kMenuItemHeight, w1, 2 * kMenuItemHeight + kMenuSeparatorHeight));
  EXPECT_EQ(l.items[3], CRect(w1, 0, w1 + w2, kMenuItemHeight));
  EXPECT_EQ(l.items[4], CRect(w1, kMenuItemHeight, w1 + w2, 2 * kMenuItemHeight));
  EXPECT_EQ(l.width, w1 + w2);
  EXPECT_EQ(l.height, 2 * kMenuItemHeight + kMenuSeparatorHeight);
  EXPECT_EQ(m.item(4).flags, kMenuPopup);
  EXPECT_EQ(m.item(2).text, "");
}

struct Step {
  int x, y, buttons;
};

// Feeds the steps (relative to the menu's corner at (100, 50)); the result, or -1 while open.
int run(const CMenu& m, std::initializer_list<Step> steps, MenuTracker** keep = nullptr,
        int chooseButtons = kLButton | kMButton | kRButton) {
  static std::unique_ptr<MenuTracker> t;
  t = std::make_unique<MenuTracker>(m, CPoint(100, 50), sixPerChar, chooseButtons);
  if (keep) *keep = t.get();
  for (const Step& s : steps)
    if (!t->feed(CPoint(100 + s.x, 50 + s.y), s.buttons)) return t->result();
  return -1;
}

TEST(Menu, TrackerChoosesOnlyWhatCanBeChosen) {
  const CMenu m = sample();
  const int col2 = kMenuCheckWidth + 18 + kMenuArrowWidth + 8 + 5;
  const struct {
    const char* name;
    std::initializer_list<Step> steps;
    int result;
  } cases[] = {
      {"click an item", {{0, 0, 0}, {5, 5, 0}, {5, 5, kLButton}, {5, 5, 0}}, 1},
      {"the opening release does not choose", {{0, 0, kLButton}, {0, 0, 0}}, -1},
      {"drag and release", {{0, 0, kRButton}, {col2, 5, kRButton}, {col2, 5, 0}}, 4},
      {"greyed stays open", {{0, 0, 0}, {5, 25, kLButton}, {5, 25, 0}}, -1},
      {"separator stays open", {{0, 0, 0}, {5, 39, kLButton}, {5, 39, 0}}, -1},
      {"submenu entry stays open", {{0, 0, 0}, {col2, 25, kLButton}, {col2, 25, 0}}, -1},
      {"press outside leaves", {{0, 0, 0}, {-20, 5, kLButton}}, 0},
      {"drag out and release leaves", {{0, 0, kLButton}, {300, 300, kLButton}, {300, 300, 0}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(run(m, c.steps), c.result) << c.name;
  // A menu the left button opened takes no right clicks; one the right button opened does.
  EXPECT_EQ(run(m, {{0, 0, 0}, {5, 5, kRButton}, {5, 5, 0}, {-20, 5, kRButton}}, nullptr, kLButton), -1);
  EXPECT_EQ(run(m, {{0, 0, 0}, {5, 5, kRButton}, {5, 5, 0}}, nullptr, kLButton | kRButton), 1);
}

TEST(Menu, SubmenusCascadeAndCloseWhenLeft) {
  const CMenu m = sample();
  MenuTracker* t = nullptr;
  const int col2 = kMenuCheckWidth + 18 + kMenuArrowWidth + 8 + 5;
  EXPECT_EQ(run(m, {{0, 0, 0}, {col2, 25, 0}}, &t), -1);
  ASSERT_EQ(t->openMenus().size(), 2u);
  const auto& sub = t->openMenus()[1];
  const MenuLayout root = layoutMenu(m, sixPerChar);
  EXPECT_EQ(sub.origin, CPoint(100 + root.items[4].right, 50 + root.items[4].top));
  // Into the submenu, click "Seven"; ids are the submenu items' own.
  const int sx = sub.origin.h - 100 + 5;
  const int sy = sub.origin.v - 50 + kMenuItemHeight + 5;
  EXPECT_EQ(run(m, {{0, 0, 0}, {col2, 25, 0}, {sx, sy, 0}, {sx, sy, kLButton}, {sx, sy, 0}}), 7);
  // Back over "One": the submenu closes.
  EXPECT_EQ(run(m, {{0, 0, 0}, {col2, 25, 0}, {5, 5, 0}}, &t), -1);
  EXPECT_EQ(t->openMenus().size(), 1u);
}

TEST(Menu, TrackWithoutAWindowReturnsZero) {
  CFrame* frame = new CFrame(CRect(0, 0, 10, 10), 0, nullptr);
  CMenu m = sample();
  EXPECT_EQ(m.track(frame, CPoint(1, 1)), 0);
  frame->forget();
}

std::vector<Window> popups(Display* dpy) { return test::popupWindows(dpy); }
int viewablePopups(Display* dpy) { return int(popups(dpy).size()); }

// Real windows: the menu and its submenu open as popups over a window and close after the
// choice. The pointer is scripted (no input extension here); the windows are real.
TEST(Menu, TrackOpensAndClosesRealPopups) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  CFrame* frame = new CFrame(CRect(0, 0, 300, 200), kDesktopWindow, nullptr);
  ASSERT_TRUE(frame->hasWindow());
  frame->showWindow();
  XSync(dpy, False);
  const CMenu m = sample();
  const CPoint corner = frame->getScreenOrigin();
  const CPoint at(corner.h + 20, corner.v + 30);
  const MenuLayout root = layoutMenu(m, menuTextWidth);
  const CPoint more(at.h + root.items[4].left + 5, at.v + root.items[4].top + 5);
  int pass = 0;
  int most = 0;
  CMenu::setPointerSource([&](CPoint& p, int& buttons) {
    ++pass;
    XSync(dpy, False);
    most = std::max(most, viewablePopups(dpy));
    buttons = 0;
    p = pass < 3 ? at : more;
    if (pass > 200) {  // a way out, should the choice never land
      p = CPoint(0, 0);
      buttons = kLButton;
    } else if (pass > 40) {  // the submenu has had time to show: into it, and click its first item
      const CPoint six(at.h + root.items[4].right + 5, at.v + root.items[4].top + 5);
      p = six;
      buttons = pass == 42 ? kLButton : 0;
    }
  });
  const int id = m.track(frame, CPoint(20, 30));
  CMenu::setPointerSource(nullptr);
  EXPECT_EQ(id, 6);
  EXPECT_EQ(most, 2);
  XSync(dpy, False);
  EXPECT_EQ(viewablePopups(dpy), 0);
  frame->forget();
  XCloseDisplay(dpy);
}

// Paints its rectangle in one colour.
class Plain : public CView {
 public:
  explicit Plain(const CRect& r) : CView(r) {}
  CColor colour = kBlackCColor;
  int clicks = 0;
  void mouse(CDrawContext*, CPoint&) override { ++clicks; }
  void draw(CDrawContext* c) override {
    c->setFillColor(colour);
    c->fillRect(size_);
    setDirty(false);
  }
};

CColor windowPixel(Display* dpy, Window w, int x, int y) {
  XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return CColor{1, 2, 3, 0};
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0};
}

// While the menu is open its owner still draws views marked dirty and repaints what an
// exposure wiped; Escape then closes the menu with 0, and the owner took no click meanwhile.
TEST(Menu, EscapeClosesWhileTheOwnerKeepsDrawing) {
  test::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  CFrame* frame = new CFrame(CRect(0, 0, 300, 200), kDesktopWindow, nullptr);
  ASSERT_TRUE(frame->hasWindow());
  auto* plain = new Plain(CRect(0, 0, 300, 200));
  frame->addView(plain);
  frame->showWindow();
  XSync(dpy, False);
  const Window owner = Window(frame->getSystemWindow());
  const CMenu m = sample();
  const CPoint corner = frame->getScreenOrigin();
  const CPoint at(corner.h + 20, corner.v + 30);
  const CColor green{0, 200, 0, 0};
  int pass = 0;
  int escapedAt = 0;
  CColor afterDirty, afterExpose;
  CMenu::setPointerSource([&](CPoint& p, int& buttons) {
    ++pass;
    p = at;  // resting on the menu, no button: it stays open
    buttons = 0;
    XSync(dpy, False);
    if (pass == 3) {
      plain->colour = green;
      plain->setDirty(true);
    } else if (pass == 10) {
      XEvent e{};
      e.xbutton.type = ButtonPress;
      e.xbutton.display = dpy;
      e.xbutton.window = owner;
      e.xbutton.x = 250;
      e.xbutton.y = 150;
      e.xbutton.button = Button1;
      e.xbutton.same_screen = True;
      XSendEvent(dpy, owner, False, ButtonPressMask, &e);
      XFlush(dpy);
    } else if (pass == 20) {
      afterDirty = windowPixel(dpy, owner, 250, 150);
      XClearArea(dpy, owner, 0, 0, 0, 0, True);  // wipes to black and sends an exposure
      XSync(dpy, False);
    } else if (pass == 40) {
      afterExpose = windowPixel(dpy, owner, 250, 150);
      const std::vector<Window> open = popups(dpy);
      if (!open.empty()) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = dpy;
        e.xkey.window = open.front();
        e.xkey.root = DefaultRootWindow(dpy);
        e.xkey.keycode = XKeysymToKeycode(dpy, XK_Escape);
        e.xkey.same_screen = True;
        XSendEvent(dpy, open.front(), False, KeyPressMask, &e);
        XFlush(dpy);
        escapedAt = pass;
      }
    } else if (pass > 300) {  // a way out, should Escape never land
      p = CPoint(0, 0);
      buttons = kLButton;
    }
  });
  const int id = m.track(frame, CPoint(20, 30));
  CMenu::setPointerSource(nullptr);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(escapedAt, 40);
  EXPECT_LT(pass, 100) << "Escape did not close the menu";
  EXPECT_EQ(afterDirty, green);
  EXPECT_EQ(afterExpose, green);
  frame->idle();
  EXPECT_EQ(plain->clicks, 0);
  XSync(dpy, False);
  EXPECT_EQ(viewablePopups(dpy), 0);
  frame->forget();
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace morvo
