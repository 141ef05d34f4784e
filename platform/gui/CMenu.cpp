#include "platform/gui/CMenu.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/vst2/StoredText.h"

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

int measureMenuText(const MenuLook& look, const std::string& text) {
  static std::unique_ptr<COffscreenContext> probe = COffscreenContext::create(nullptr, 1, 1);
  if (!probe) return int(text.size()) * 7;
  probe->setFont(look.font, look.fontSize);
  return probe->getStringWidth(text.c_str());
}

int menuTextWidth(const std::string& text) { return measureMenuText(MenuLook{}, text); }

namespace {

// One axis: forwards from `at` where it fits, else backwards, else shifted onto [lo, hi);
// longer than the screen: from lo.
int placeAlong(int at, int size, int lo, int hi) {
  if (at + size <= hi) return std::max(at, lo);
  if (std::min(at, hi) - size >= lo) return std::min(at, hi) - size;
  return std::max(lo, hi - size);
}

bool hasArea(const CRect& r) { return r.width() > 0 && r.height() > 0; }

}  // namespace

CPoint placeMenu(const CRect& screen, const CPoint& at, const CPoint& size) {
  if (!hasArea(screen)) return at;
  return CPoint(placeAlong(at.h, size.h, screen.left, screen.right),
                placeAlong(at.v, size.v, screen.top, screen.bottom));
}

CPoint placeSubmenu(const CRect& screen, const CRect& entry, const CPoint& size) {
  if (!hasArea(screen)) return CPoint(entry.right, entry.top);
  int x = entry.right;
  if (x + size.h > screen.right)
    x = entry.left - size.h >= screen.left ? entry.left - size.h : screen.right - size.h;
  x = std::max(x, screen.left);
  const int y = std::max(screen.top, std::min(entry.top, screen.bottom - size.v));
  return CPoint(x, y);
}

namespace {

struct Column {
  int start = 0;  // the first item
  int end = 0;    // past the last
  int width = 0;
  int height = 0;
};

int itemHeight(const CMenu::Item& item) {
  return (item.flags & kMenuSeparator) ? kMenuSeparatorHeight : kMenuItemHeight;
}

int totalWidth(const std::vector<Column>& columns) {
  int w = 0;
  for (const Column& c : columns) w += c.width;
  return w;
}

int tallest(const std::vector<Column>& columns) {
  int h = 0;
  for (const Column& c : columns) h = std::max(h, c.height);
  return h;
}

// Columns that break where `startsColumn` says, each as wide as its widest item.
template <class StartsColumn>
std::vector<Column> flow(const CMenu& menu, const std::vector<int>& widths, StartsColumn startsColumn) {
  std::vector<Column> columns;
  for (int i = 0; i < menu.count(); ++i) {
    const int h = itemHeight(menu.item(i));
    if (columns.empty() || (i > columns.back().start && startsColumn(i, columns.back(), h)))
      columns.push_back(Column{i, i, 0, 0});
    Column& c = columns.back();
    c.end = i + 1;
    c.height += h;
    c.width = std::max(c.width, widths[std::size_t(i)]);
  }
  return columns;
}

// The widest columns narrowed to one width, as wide as lets all of them fit in `room`.
void narrowTo(std::vector<Column>& columns, int room) {
  int lo = 1, hi = 1;
  for (const Column& c : columns) hi = std::max(hi, c.width);
  auto widthAt = [&](int cap) {
    int w = 0;
    for (const Column& c : columns) w += std::min(c.width, cap);
    return w;
  };
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (widthAt(mid) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  for (Column& c : columns) c.width = std::min(c.width, lo);
}

}  // namespace

MenuLayout layoutMenu(const CMenu& menu, const MenuTextWidth& textWidth, const CRect& screen) {
  std::vector<int> widths;
  for (int i = 0; i < menu.count(); ++i) {
    const CMenu::Item& item = menu.item(i);
    const int w = (item.flags & kMenuSeparator) ? 0 : textWidth(item.text);
    widths.push_back(kMenuCheckWidth + w + kMenuArrowWidth + 8);
  }
  std::vector<Column> columns = flow(
      menu, widths, [&](int i, const Column&, int) { return (menu.item(i).flags & kMenuBarBreak) != 0; });
  const int screenWidth = screen.width(), screenHeight = screen.height();
  if (screenWidth > 0 && screenHeight > 0 &&
      (totalWidth(columns) > screenWidth || tallest(columns) > screenHeight)) {
    // Too wide or too tall for the screen: longer columns, up to the screen's height, before
    // more of them; each pass lets the column that breaks soonest take one more item.
    int limit = std::min(tallest(columns), screenHeight);
    for (;;) {
      int next = screenHeight + 1;
      columns = flow(menu, widths, [&](int, const Column& c, int h) {
        if (c.height + h <= limit) return false;
        next = std::min(next, c.height + h);
        return true;
      });
      if (totalWidth(columns) <= screenWidth || next > screenHeight) break;
      limit = next;
    }
    if (totalWidth(columns) > screenWidth) narrowTo(columns, screenWidth);
  }

  MenuLayout l;
  for (const Column& c : columns) {
    int y = 0;
    for (int i = c.start; i < c.end; ++i) {
      const int h = itemHeight(menu.item(i));
      l.items.push_back(CRect(l.width, y, l.width + c.width, y + h));
      y += h;
    }
    l.width += c.width;
    l.height = std::max(l.height, c.height);
  }
  return l;
}

MenuTracker::MenuTracker(const CMenu& root, const CPoint& origin, MenuTextWidth textWidth, int chooseButtons,
                         const CRect& screen)
    : textWidth_(std::move(textWidth)),
      chooseButtons_(chooseButtons & (kLButton | kMButton | kRButton)),
      screen_(screen) {
  if (!textWidth_) {
    const MenuLook look = root.look();
    textWidth_ = [look](const std::string& text) { return measureMenuText(look, text); };
  }
  MenuLayout layout = layoutMenu(root, textWidth_, screen_);
  const CPoint at = placeMenu(screen_, origin, CPoint(layout.width, layout.height));
  open_.push_back(Open{&root, at, std::move(layout), -1});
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
        CRect entry = parent.layout.items[std::size_t(i)];
        entry.offset(parent.origin.h, parent.origin.v);
        MenuLayout layout = layoutMenu(*item->submenu, textWidth_, screen_);
        const CPoint at = placeSubmenu(screen_, entry, CPoint(layout.width, layout.height));
        open_.push_back(Open{item->submenu.get(), at, std::move(layout), -1});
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

// The text as it fits in `room` pixels: whole, or with its middle cut out for an ellipsis, so
// that both ends show (names that differ only at their end stay apart).
std::string fitMenuText(const MenuLook& look, const std::string& raw, int room) {
  if (measureMenuText(look, raw) <= room) return raw;
  const std::string text = isValidUtf8(raw) ? raw : storedTextToUtf8(raw);
  std::vector<std::size_t> starts;  // where each character begins
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  const std::size_t n = starts.size();
  auto keeping = [&](std::size_t k) {
    const std::size_t head = (k + 1) / 2, tail = k / 2;
    return text.substr(0, head < n ? starts[head] : text.size()) + "\xE2\x80\xA6" +
           text.substr(tail > 0 ? starts[n - tail] : text.size());
  };
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (measureMenuText(look, keeping(mid)) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  return keeping(lo);
}

class MenuView : public CView {
 public:
  MenuView(const CMenu& menu, const MenuLayout& layout, const MenuLook& look)
      : CView(CRect(0, 0, layout.width, layout.height)), menu_(menu), layout_(layout), look_(look) {
    for (int i = 0; i < menu.count(); ++i) {
      const CRect& r = layout.items[std::size_t(i)];
      shown_.push_back(fitMenuText(look, menu.item(i).text, r.width() - kMenuCheckWidth - kMenuArrowWidth));
    }
  }
  int hot = -1;

  void draw(CDrawContext* c) override {
    c->setFillColor(look_.background);
    c->fillRect(size_);
    c->setFont(look_.font, look_.fontSize);
    for (int i = 0; i < menu_.count(); ++i) {
      const CMenu::Item& item = menu_.item(i);
      const CRect& r = layout_.items[std::size_t(i)];
      if (item.flags & kMenuSeparator) {
        c->setFrameColor(look_.rule);
        c->moveTo(CPoint(r.left + 4, r.top + r.height() / 2));
        c->lineTo(CPoint(r.right - 4, r.top + r.height() / 2));
        continue;
      }
      const bool grey = item.flags & kMenuGrayed;
      const bool lit = i == hot && !grey;
      if (lit) {
        c->setFillColor(look_.hotBackground);
        c->fillRect(r);
      }
      const CColor ink = grey ? look_.greyText : lit ? look_.hotText : look_.text;
      c->setFontColor(ink);
      const CRect text(r.left + kMenuCheckWidth, r.top, r.right - kMenuArrowWidth, r.bottom);
      if (text.width() > 0) c->drawString(shown_[std::size_t(i)].c_str(), text, false, kLeftText);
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
    // Column rules and the border.
    c->setFrameColor(look_.rule);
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
  MenuLook look_;
  std::vector<std::string> shown_;
};

struct MenuWindow {
  const CMenu* menu = nullptr;
  CFrame* frame = nullptr;
  MenuView* view = nullptr;
};

std::function<void()>& passHook() {
  static std::function<void()> hook;
  return hook;
}

// The longest the loop sleeps without an event: the host idles with us meanwhile.
constexpr int kIdleWaitMs = 20;

}  // namespace

void CMenu::setPassHook(std::function<void()> hook) { passHook() = std::move(hook); }

int CMenu::track(CFrame* owner, const CPoint& where, int chooseButtons) const {
  if (!owner || !owner->hasWindow() || items_.empty()) return 0;
  const CPoint corner = owner->getScreenOrigin();
  const CPoint screen = owner->getScreenSize();
  MenuTracker tracker(*this, CPoint(corner.h + where.h, corner.v + where.v), nullptr, chooseButtons,
                      CRect(0, 0, screen.h, screen.v));
  // The pointer as the menu opens: the press that opened it may still be held, and its
  // release must not choose.
  {
    const CPoint local = owner->pollMouseLocation();
    tracker.feed(CPoint(corner.h + local.h, corner.v + local.v), owner->pollMouseButtons());
  }
  std::vector<MenuWindow> windows;
  bool open = true;
  bool cancelled = false;
  bool changed = false;
  // Every button, motion and key event of the owner's window (which grabs the pointer) and of
  // the menus' windows comes here, in the order the display sent them.
  const CFrame::InputSink sink = [&](const CFrame::InputEvent& e) {
    if (!open) return;
    if (e.kind == CFrame::InputEvent::kPointer) {
      open = tracker.feed(e.screen, e.buttons);
      changed = true;
    } else if (e.kind == CFrame::InputEvent::kLost || e.key.virt == kVirtKeyEscape) {
      open = false;
      cancelled = true;
    }
  };
  owner->remember();  // the owner's window may be closed while we wait
  owner->setInputSink(sink);
  auto closeFrom = [&](std::size_t n) {
    while (windows.size() > n) {
      windows.back().frame->setInputSink(nullptr);
      windows.back().frame->forget();
      windows.pop_back();
    }
  };
  bool grabbed = false;
  for (;;) {
    const auto& menus = tracker.openMenus();
    // Windows follow the tracker's open menus: close what changed, open what is new.
    std::size_t same = 0;
    while (same < windows.size() && same < menus.size() && windows[same].menu == menus[same].menu &&
           (same == 0 || windows[same].frame->hasWindow()))
      ++same;
    closeFrom(same);
    for (std::size_t i = windows.size(); i < menus.size(); ++i) {
      const auto& o = menus[i];
      MenuWindow w;
      w.menu = o.menu;
      w.frame = new CFrame(CRect(0, 0, std::max(1, o.layout.width), std::max(1, o.layout.height)),
                           kPopupWindow, nullptr);
      w.view = new MenuView(*o.menu, o.layout, look_);
      w.frame->addView(w.view);
      w.frame->setInputSink(sink);
      w.frame->moveWindowTo(o.origin.h, o.origin.v);
      w.frame->showWindow();
      windows.push_back(w);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].view->hot != menus[i].hot) {
        windows[i].view->hot = menus[i].hot;
        windows[i].view->setDirty(true);
      }
    }
    changed = false;
    for (MenuWindow& w : windows) w.frame->idle();
    // The owner keeps drawing (exposures, views marked dirty meanwhile); its input is ours.
    owner->idle(false);
    if (!open) break;
    if (!owner->hasWindow() || windows.empty() || !windows[0].frame->hasWindow()) {
      cancelled = true;
      break;
    }
    // Once held, the grab only goes when the owner's window can no longer be seen.
    const bool held = owner->grabInput(true);
    if (grabbed && !held) {
      cancelled = true;
      break;
    }
    grabbed = held;
    if (passHook()) passHook()();
    // The host idles with us, as in a mouse loop: it may wait for the menu to have drawn.
    if (AEffGUIEditor* editor = owner->getEditor()) editor->hostIdle();
    if (changed) continue;  // draw what the events changed before waiting for more
    std::vector<CFrame*> frames{owner};
    for (const MenuWindow& w : windows) frames.push_back(w.frame);
    CFrame::waitForEvents(frames, kIdleWaitMs);
  }
  owner->setInputSink(nullptr);
  owner->grabInput(false);
  closeFrom(0);
  owner->forget();
  return cancelled ? 0 : tracker.result();
}

}  // namespace morvo
