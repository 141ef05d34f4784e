#include "platform/gui/CMenu.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"

namespace morvo {

void CMenu::append(int flags, int id, const std::string& text) {
  Item item;
  item.flags = flags & ~kMenuPopup;
  item.id = (flags & kMenuSeparator) ? 0 : id;
  if (!(flags & kMenuSeparator)) item.text = text;
  items_.push_back(std::move(item));
}

CMenu* CMenu::appendSubmenu(int flags, const std::string& text) {
  Item item;
  item.flags = (flags | kMenuPopup) & ~kMenuSeparator;
  item.text = text;
  item.submenu = std::make_unique<CMenu>();
  CMenu* sub = item.submenu.get();
  items_.push_back(std::move(item));
  return sub;
}

int menuTextWidth(const std::string& text) {
  static std::unique_ptr<COffscreenContext> probe = COffscreenContext::create(nullptr, 1, 1);
  if (!probe) return int(text.size()) * 7;
  probe->setFont(kNormalFont);
  return probe->getStringWidth(text.c_str());
}

MenuLayout layoutMenu(const CMenu& menu, int (*textWidth)(const std::string&)) {
  MenuLayout l;
  int x = 0;
  int y = 0;
  int columnStart = 0;
  int columnWidth = 0;
  auto closeColumn = [&](int end) {
    for (int i = columnStart; i < end; ++i) {
      l.items[std::size_t(i)].left = x;
      l.items[std::size_t(i)].right = x + columnWidth;
    }
    x += columnWidth;
  };
  for (int i = 0; i < menu.count(); ++i) {
    const CMenu::Item& item = menu.item(i);
    if ((item.flags & kMenuBarBreak) && i > columnStart) {
      closeColumn(i);
      columnStart = i;
      columnWidth = 0;
      y = 0;
    }
    const int h = (item.flags & kMenuSeparator) ? kMenuSeparatorHeight : kMenuItemHeight;
    l.items.push_back(CRect(0, y, 0, y + h));
    y += h;
    l.height = std::max(l.height, y);
    const int w = (item.flags & kMenuSeparator) ? 0 : textWidth(item.text);
    columnWidth = std::max(columnWidth, kMenuCheckWidth + w + kMenuArrowWidth + 8);
  }
  if (menu.count() > 0) closeColumn(menu.count());
  l.width = x;
  return l;
}

MenuTracker::MenuTracker(const CMenu& root, const CPoint& origin, int (*textWidth)(const std::string&),
                         int chooseButtons)
    : textWidth_(textWidth), chooseButtons_(chooseButtons & (kLButton | kMButton | kRButton)) {
  open_.push_back(Open{&root, origin, layoutMenu(root, textWidth_), -1});
}

bool MenuTracker::choosable(const CMenu::Item& item) const {
  return !(item.flags & (kMenuGrayed | kMenuSeparator | kMenuPopup));
}

int MenuTracker::itemAt(const Open& o, const CPoint& p) const {
  const CPoint local(p.h - o.origin.h, p.v - o.origin.v);
  for (std::size_t i = 0; i < o.layout.items.size(); ++i)
    if (o.layout.items[i].pointInside(local)) return int(i);
  return -1;
}

bool MenuTracker::feed(const CPoint& p, int allButtons) {
  const int buttons = allButtons & chooseButtons_;
  if (lastButtons_ < 0) {
    lastButtons_ = buttons;
    start_ = p;
  }
  const bool pressed = buttons != 0;
  const bool wasPressed = lastButtons_ != 0;
  lastButtons_ = buttons;

  int level = -1;
  for (int i = int(open_.size()) - 1; i >= 0 && level < 0; --i) {
    const Open& o = open_[std::size_t(i)];
    if (CRect(o.origin.h, o.origin.v, o.origin.h + o.layout.width, o.origin.v + o.layout.height)
            .pointInside(p))
      level = i;
  }
  if (pressed && !wasPressed) {
    if (level < 0) {  // a press outside every menu leaves it
      result_ = 0;
      return false;
    }
    armed_ = true;
  }
  // The release of the press that opened the menu chooses only after the pointer moved.
  if (pressed && (std::abs(p.h - start_.h) > 2 || std::abs(p.v - start_.v) > 2)) armed_ = true;

  if (level >= 0) {
    Open& o = open_[std::size_t(level)];
    const int i = itemAt(o, p);
    if (i != o.hot) {
      o.hot = i;
      open_.resize(std::size_t(level) + 1);
      const CMenu::Item* item = i >= 0 ? &open_.back().menu->item(i) : nullptr;
      if (item && item->submenu && !(item->flags & kMenuGrayed)) {
        const Open& parent = open_.back();
        const CRect& r = parent.layout.items[std::size_t(i)];
        open_.push_back(Open{item->submenu.get(), CPoint(parent.origin.h + r.right, parent.origin.v + r.top),
                             layoutMenu(*item->submenu, textWidth_), -1});
      }
    }
  }
  if (!pressed && wasPressed && armed_) {
    if (level < 0) {
      result_ = 0;
      return false;
    }
    const Open& o = open_[std::size_t(level)];
    const int i = itemAt(o, p);
    if (i >= 0 && choosable(o.menu->item(i))) {
      result_ = o.menu->item(i).id;
      return false;
    }
  }
  return true;
}

namespace {

class MenuView : public CView {
 public:
  MenuView(const CMenu& menu, const MenuLayout& layout, bool& escaped)
      : CView(CRect(0, 0, layout.width, layout.height)), menu_(menu), layout_(layout), escaped_(escaped) {}
  int hot = -1;

  long onKeyDown(VstKeyCode& key) override {
    if (key.virt != kVirtKeyEscape) return -1;
    escaped_ = true;
    return 1;
  }

  void draw(CDrawContext* c) override {
    c->setFillColor(CColor{236, 236, 236, 0});
    c->fillRect(size_);
    c->setFont(kNormalFont);
    for (int i = 0; i < menu_.count(); ++i) {
      const CMenu::Item& item = menu_.item(i);
      const CRect& r = layout_.items[std::size_t(i)];
      if (item.flags & kMenuSeparator) {
        c->setFrameColor(CColor{160, 160, 160, 0});
        c->moveTo(CPoint(r.left + 4, r.top + r.height() / 2));
        c->lineTo(CPoint(r.right - 4, r.top + r.height() / 2));
        continue;
      }
      const bool grey = item.flags & kMenuGrayed;
      const bool lit = i == hot && !grey;
      if (lit) {
        c->setFillColor(CColor{48, 96, 192, 0});
        c->fillRect(r);
      }
      const CColor ink = grey ? CColor{150, 150, 150, 0} : lit ? kWhiteCColor : kBlackCColor;
      c->setFontColor(ink);
      c->drawString(item.text.c_str(),
                    CRect(r.left + kMenuCheckWidth, r.top, r.right - kMenuArrowWidth, r.bottom), false,
                    kLeftText);
      c->setFrameColor(ink);
      if (item.flags & kMenuChecked) {
        const int y = r.top + r.height() / 2;
        const CPoint mark[3] = {{r.left + 4, y}, {r.left + 7, y + 3}, {r.left + 12, y - 3}};
        c->polyLine(mark, 3);
      }
      if (item.submenu) {
        c->setFillColor(ink);
        const int y = r.top + r.height() / 2;
        const CPoint arrow[3] = {{r.right - 10, y - 4}, {r.right - 10, y + 4}, {r.right - 6, y}};
        c->fillPolygon(arrow, 3);
      }
    }
    // Column rules.
    c->setFrameColor(CColor{160, 160, 160, 0});
    for (std::size_t i = 1; i < layout_.items.size(); ++i)
      if (layout_.items[i].left != layout_.items[i - 1].left) {
        c->moveTo(CPoint(layout_.items[i].left, 0));
        c->lineTo(CPoint(layout_.items[i].left, size_.bottom));
      }
    c->drawRect(CRect(0, 0, size_.right - 1, size_.bottom - 1));
    setDirty(false);
  }

 private:
  const CMenu& menu_;
  MenuLayout layout_;
  bool& escaped_;
};

struct MenuWindow {
  const CMenu* menu = nullptr;
  CFrame* frame = nullptr;
  MenuView* view = nullptr;
};

}  // namespace

namespace {
CMenu::PointerSource& pointerSource() {
  static CMenu::PointerSource source;
  return source;
}
}  // namespace

void CMenu::setPointerSource(PointerSource source) { pointerSource() = std::move(source); }

int CMenu::track(CFrame* owner, const CPoint& where, int chooseButtons) const {
  if (!owner || !owner->hasWindow() || items_.empty()) return 0;
  const CPoint corner = owner->getScreenOrigin();
  MenuTracker tracker(*this, CPoint(corner.h + where.h, corner.v + where.v), menuTextWidth, chooseButtons);
  std::vector<MenuWindow> windows;
  bool escaped = false;
  owner->remember();  // the owner's window may be closed while we wait
  auto closeFrom = [&](std::size_t n) {
    while (windows.size() > n) {
      windows.back().frame->forget();
      windows.pop_back();
    }
  };
  for (;;) {
    const auto& open = tracker.openMenus();
    // Windows follow the tracker's open menus: close what changed, open what is new.
    std::size_t same = 0;
    while (same < windows.size() && same < open.size() && windows[same].menu == open[same].menu &&
           (same == 0 || windows[same].frame->hasWindow()))
      ++same;
    closeFrom(same);
    for (std::size_t i = windows.size(); i < open.size(); ++i) {
      const auto& o = open[i];
      MenuWindow w;
      w.menu = o.menu;
      w.frame = new CFrame(CRect(0, 0, std::max(1, o.layout.width), std::max(1, o.layout.height)),
                           kPopupWindow, nullptr);
      w.view = new MenuView(*o.menu, o.layout, escaped);
      w.frame->addView(w.view);
      w.frame->setFocusView(w.view);
      w.frame->moveWindowTo(o.origin.h, o.origin.v);
      w.frame->showWindow();
      windows.push_back(w);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].view->hot != open[i].hot) {
        windows[i].view->hot = open[i].hot;
        windows[i].view->setDirty(true);
      }
      windows[i].frame->idle();
    }
    // The owner keeps drawing (exposures, views marked dirty meanwhile); its input waits.
    owner->idle(false);
    if (escaped || !owner->hasWindow()) break;
    if (windows.empty() || !windows[0].frame->hasWindow()) break;
    CPoint pointer;
    int buttons = 0;
    if (pointerSource()) {
      pointerSource()(pointer, buttons);
    } else {
      CFrame* root = windows[0].frame;
      buttons = root->pollMouseButtons();
      const CPoint local = root->pollMouseLocation();
      const CPoint origin = root->getScreenOrigin();
      pointer = CPoint(origin.h + local.h, origin.v + local.v);
    }
    if (!tracker.feed(pointer, buttons)) break;
    // The host idles with us, as in a mouse loop: it may wait for the menu to have drawn.
    if (AEffGUIEditor* editor = owner->getEditor()) editor->hostIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  closeFrom(0);
  owner->forget();
  return escaped ? 0 : tracker.result();
}

}  // namespace morvo
