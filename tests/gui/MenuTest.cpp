#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/gui/CFrame.h"
#include "platform/gui/CMenu.h"
#include "tests/gui/FakeInput.h"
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

// A menu too wide or too tall for the screen takes longer columns, up to the screen's height,
// before more of them, and is never wider than the screen; one that fits keeps its breaks. The
// items stay in order down each column, and every one lies inside the menu.
TEST(Menu, LayoutFitsTheScreenWithLongerColumnsFirst) {
  const struct {
    const char* name;
    int items, perColumn, textLength;
    CRect screen;
    int columns, rows, width;
  } cases[] = {
      {"fits: the breaks stay", 40, 16, 4, {0, 0, 1600, 1000}, 3, 16, 3 * 64},
      {"120 waves in columns of 16 on a 1600 px screen", 120, 16, 36, {0, 0, 1600, 1000}, 6, 20, 6 * 256},
      {"too wide even at the screen's height: narrowed", 120, 16, 36, {0, 0, 1600, 300}, 8, 16, 1600},
      {"one column taller than the screen", 100, 0, 4, {0, 0, 640, 480}, 4, 26, 4 * 64},
      {"no screen known: the breaks stay", 120, 16, 36, {}, 8, 16, 8 * 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMenu m;
    for (int i = 0; i < c.items; ++i)
      m.append(c.perColumn && i && i % c.perColumn == 0 ? kMenuBarBreak : 0, i + 1,
               std::string(std::size_t(c.textLength), 'x'));
    const MenuLayout l = layoutMenu(m, sixPerChar, c.screen);
    ASSERT_EQ(l.items.size(), std::size_t(c.items));
    int columns = 1, rows = 0;
    for (std::size_t i = 0; i < l.items.size(); ++i) {
      const CRect& r = l.items[i];
      EXPECT_TRUE(r.left >= 0 && r.right <= l.width && r.top >= 0 && r.bottom <= l.height) << i;
      if (r.left == 0) ++rows;
      if (i == 0) continue;
      const CRect& before = l.items[i - 1];
      const bool below = r.left == before.left && r.top == before.bottom;
      const bool nextColumn = r.left == before.right && r.top == 0;
      EXPECT_TRUE(below || nextColumn) << i;
      if (nextColumn) ++columns;
    }
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(l.width, c.width);
    if (c.screen.height() > 0) {
      EXPECT_LE(l.height, c.screen.height());
    }
    // Opened at the screen's right edge, the whole menu lies on it.
    MenuTracker t(m, CPoint(c.screen.right - 5, 20), sixPerChar, kLButton, c.screen);
    const MenuTracker::Open& o = t.openMenus()[0];
    if (c.screen.width() > 0) {
      EXPECT_GE(o.origin.h, 0);
      EXPECT_LE(o.origin.h + o.layout.width, c.screen.right);
    }
  }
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

TEST(Menu, PlacementKeepsMenusOnTheScreen) {
  const CRect screen(0, 0, 1600, 1000);
  const struct {
    const char* name;
    CPoint at, size, expected;
  } menus[] = {
      {"fits", {100, 100}, {200, 300}, {100, 100}},
      {"right edge: opens leftwards", {1500, 100}, {200, 300}, {1300, 100}},
      {"bottom edge: opens upwards", {100, 900}, {200, 300}, {100, 600}},
      {"bottom-right corner", {1500, 900}, {200, 300}, {1300, 600}},
      {"program menu from the tabs of an editor at (600, 300)", {1160, 340}, {615, 288}, {545, 340}},
      {"room on neither side: shifted", {700, 100}, {1000, 300}, {600, 100}},
      {"point left of the screen", {-50, 100}, {200, 300}, {0, 100}},
      {"point above the screen", {100, -40}, {200, 300}, {100, 0}},
      {"point right of the screen", {1700, 100}, {200, 300}, {1400, 100}},
      {"taller than the screen: its top on it", {100, 500}, {200, 1200}, {100, 0}},
  };
  for (const auto& c : menus) EXPECT_EQ(placeMenu(screen, c.at, c.size), c.expected) << c.name;
  EXPECT_EQ(placeMenu(CRect(), CPoint(1500, 900), CPoint(200, 300)), CPoint(1500, 900)) << "no screen";

  const struct {
    const char* name;
    CRect entry;
    CPoint size, expected;
  } submenus[] = {
      {"beside its entry", {100, 100, 300, 118}, {200, 100}, {300, 100}},
      {"right edge: left of its entry", {1300, 100, 1500, 118}, {200, 100}, {1100, 100}},
      {"bottom edge: moved up", {100, 950, 300, 968}, {200, 100}, {300, 900}},
      {"room on neither side: shifted", {100, 100, 1500, 118}, {300, 100}, {1300, 100}},
      {"taller than the screen: its top on it", {100, 500, 300, 518}, {200, 1200}, {300, 0}},
  };
  for (const auto& c : submenus) EXPECT_EQ(placeSubmenu(screen, c.entry, c.size), c.expected) << c.name;
}

// Opened in the screen's bottom-right corner, the menu and its submenu lie on the screen, and
// the items are chosen where they are shown.
TEST(Menu, TrackerKeepsEveryItemOnTheScreen) {
  const CMenu m = sample();
  const CRect screen(0, 0, 400, 300);
  MenuTracker t(m, CPoint(390, 290), sixPerChar, kLButton, screen);
  auto onScreen = [&](const MenuTracker::Open& o) {
    return o.origin.h >= screen.left && o.origin.v >= screen.top &&
           o.origin.h + o.layout.width <= screen.right && o.origin.v + o.layout.height <= screen.bottom;
  };
  ASSERT_EQ(t.openMenus().size(), 1u);
  const MenuTracker::Open root = t.openMenus()[0];
  EXPECT_TRUE(onScreen(root));
  const CRect& more = root.layout.items[4];
  ASSERT_TRUE(t.feed(CPoint(root.origin.h + more.left + 5, root.origin.v + more.top + 5), 0));
  ASSERT_EQ(t.openMenus().size(), 2u);
  const MenuTracker::Open sub = t.openMenus()[1];
  EXPECT_TRUE(onScreen(sub));
  EXPECT_LE(sub.origin.h + sub.layout.width, root.origin.h + more.left) << "opens left of its entry";
  const CPoint seven(sub.origin.h + 5, sub.origin.v + sub.layout.items[1].top + 5);
  ASSERT_TRUE(t.feed(seven, 0));
  ASSERT_TRUE(t.feed(seven, kLButton));
  EXPECT_FALSE(t.feed(seven, 0));
  EXPECT_EQ(t.result(), 7);
}

TEST(Menu, TrackWithoutAWindowReturnsZero) {
  CFrame* frame = new CFrame(CRect(0, 0, 10, 10), 0, nullptr);
  CMenu m = sample();
  EXPECT_EQ(m.track(frame, CPoint(1, 1)), 0);
  frame->forget();
}

std::vector<Window> popups(Display* dpy) { return test::popupWindows(dpy); }
int viewablePopups(Display* dpy) { return int(popups(dpy).size()); }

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

// A private display, and windows on it for the menu to open over.
class MenuOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.available()) GTEST_SKIP() << "no display and no Xvfb";
    dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
  }
  void TearDown() override {
    if (dpy) XCloseDisplay(dpy);
  }
  // A shown 300x200 window, filled by a Plain when plain is asked for; the test forgets it.
  CFrame* ownerFrame(Plain** plain = nullptr) {
    CFrame* frame = new CFrame(CRect(0, 0, 300, 200), kDesktopWindow, nullptr);
    EXPECT_TRUE(frame->hasWindow());
    if (plain) {
      *plain = new Plain(CRect(0, 0, 300, 200));
      frame->addView(*plain);
    }
    frame->showWindow();
    XSync(dpy, False);
    return frame;
  }

  test::XvfbServer server;
  Display* dpy = nullptr;
};

// Real windows and real input: the menu and its submenu open as popups over a window and close
// after the choice.
TEST_F(MenuOnADisplay, TrackOpensAndClosesRealPopups) {
  CFrame* frame = ownerFrame();
  const CMenu m = sample();
  const CPoint corner = frame->getScreenOrigin();
  const CPoint at(corner.h + 20, corner.v + 30);
  const MenuLayout root = layoutMenu(m, menuTextWidth);
  const CPoint more(at.h + root.items[4].left + 5, at.v + root.items[4].top + 5);
  const CPoint six(at.h + root.items[4].right + 5, at.v + root.items[4].top + 5);
  int pass = 0;
  int most = 0;
  CMenu::setPassHook([&] {
    ++pass;
    XSync(dpy, False);
    most = std::max(most, viewablePopups(dpy));
    if (pass == 2) {
      test::fakeMove(dpy, more.h, more.v);  // the submenu opens
    } else if (pass == 20) {
      test::fakeMove(dpy, six.h, six.v);  // into it, and click its first item
      test::fakeClick(dpy, six.h, six.v);
    } else if (pass == 300) {
      test::fakeKey(dpy, XK_Escape);  // a way out, should the choice never land
    }
  });
  const int id = m.track(frame, CPoint(20, 30));
  CMenu::setPassHook(nullptr);
  EXPECT_EQ(id, 6);
  EXPECT_EQ(most, 2);
  XSync(dpy, False);
  EXPECT_EQ(viewablePopups(dpy), 0);
  frame->forget();
}

// A press and its release that reach the display together (a touchpad's tap) choose: no look at
// the pointer in between could have seen the button down.
TEST_F(MenuOnADisplay, ATapChooses) {
  CFrame* frame = ownerFrame();
  const CMenu m = sample();
  const CPoint corner = frame->getScreenOrigin();
  const CPoint one(corner.h + 20 + 5, corner.v + 30 + 5);
  std::atomic<int> passes{0};
  CMenu::setPassHook([&] { ++passes; });
  // The user: a connection and a thread of its own, as a person beside the program.
  std::thread user([&] {
    Display* d = XOpenDisplay(server.display().c_str());
    if (!d) return;
    while (test::popupWindows(d).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    test::fakeClick(d, one.h, one.v);
    // The tap is on the server: the menu's next passes read it (the first may have looked just
    // before). A menu still open after them lost the tap; Escape ends it so the test can fail.
    const int clicked = passes.load();
    while (!test::popupWindows(d).empty() && passes.load() < clicked + 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!test::popupWindows(d).empty()) test::fakeKey(d, XK_Escape);
    XCloseDisplay(d);
  });
  const int id = m.track(frame, CPoint(20, 30));
  CMenu::setPassHook(nullptr);
  user.join();
  EXPECT_EQ(id, 1);
  frame->forget();
}

// While the menu is open its owner still draws views marked dirty and repaints what an
// exposure wiped; Escape then closes the menu with 0.
TEST_F(MenuOnADisplay, EscapeClosesWhileTheOwnerKeepsDrawing) {
  Plain* plain = nullptr;
  CFrame* frame = ownerFrame(&plain);
  const Window owner = Window(frame->getSystemWindow());
  const CMenu m = sample();
  const CColor green{0, 200, 0, 0};
  int pass = 0;
  int escapedAt = 0;
  CColor afterDirty, afterExpose;
  CMenu::setPassHook([&] {
    ++pass;
    XSync(dpy, False);
    if (pass == 3) {
      plain->colour = green;
      plain->setDirty(true);
    } else if (pass == 20) {
      afterDirty = test::windowPixel(dpy, owner, 250, 150);
      XClearArea(dpy, owner, 0, 0, 0, 0, True);  // wipes to black and sends an exposure
      XSync(dpy, False);
    } else if (pass == 40) {
      afterExpose = test::windowPixel(dpy, owner, 250, 150);
      test::fakeKey(dpy, XK_Escape);
      escapedAt = pass;
    }
  });
  const int id = m.track(frame, CPoint(20, 30));
  CMenu::setPassHook(nullptr);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(escapedAt, 40);
  EXPECT_EQ(afterDirty, green);
  EXPECT_EQ(afterExpose, green);
  XSync(dpy, False);
  EXPECT_EQ(viewablePopups(dpy), 0);
  frame->forget();
}

// Each way of leaving without a choice ends the menu at once, closes its windows, and gives the
// owner no click; a menu whose owner can no longer be seen does not wait for a pointer it
// cannot have.
TEST_F(MenuOnADisplay, LeavesWithoutAChoice) {
  const struct {
    const char* name;
    void (*act)(Display* dpy, Window owner, const CPoint& corner);
  } cases[] = {
      {"a click on the owner",
       [](Display* d, Window, const CPoint& c) { test::fakeClick(d, c.h + 250, c.v + 150); }},
      {"a click on no window of ours",
       [](Display* d, Window, const CPoint&) { test::fakeClick(d, 630, 470); }},
      {"Escape", [](Display* d, Window, const CPoint&) { test::fakeKey(d, XK_Escape); }},
      {"the owner unmapped", [](Display* d, Window w, const CPoint&) { XUnmapWindow(d, w); }},
      {"the owner destroyed", [](Display* d, Window w, const CPoint&) { XDestroyWindow(d, w); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plain* plain = nullptr;
    CFrame* frame = ownerFrame(&plain);
    const Window owner = Window(frame->getSystemWindow());
    const CPoint corner = frame->getScreenOrigin();
    const CMenu m = sample();
    int pass = 0;
    bool wayOut = false;
    CMenu::setPassHook([&] {
      ++pass;
      if (pass == 5) {
        c.act(dpy, owner, corner);
        XSync(dpy, False);
      } else if (pass == 500) {  // a way out, should the menu miss its end
        wayOut = true;
        test::fakeKey(dpy, XK_Escape);
      }
    });
    EXPECT_EQ(m.track(frame, CPoint(20, 30)), 0);
    CMenu::setPassHook(nullptr);
    EXPECT_FALSE(wayOut) << "the menu did not end";
    frame->idle();
    EXPECT_EQ(plain->clicks, 0);
    XSync(dpy, False);
    EXPECT_EQ(viewablePopups(dpy), 0);
    frame->forget();
  }
}

}  // namespace
}  // namespace morvo
