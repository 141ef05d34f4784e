#pragma once
// Popup menus of our own: items appended with the flags of the system's menu calls (greyed,
// checked, separator, submenu, a new column), tracked in override-redirect windows with
// cascading submenus. track() blocks until an item is chosen (its id) or the menu is left
// (0). Separators, greyed items and submenu entries cannot be chosen.
//
// The choosing logic (MenuTracker) works on pointer samples in screen coordinates, so it is
// the same with or without a display; track() feeds it from the real pointer.
//
// Threads: GUI thread only. Locks: none.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/GuiTypes.h"

namespace morvo {

class CFrame;

enum MenuFlags : int {
  kMenuGrayed = 0x01,
  kMenuChecked = 0x08,
  kMenuPopup = 0x10,
  kMenuBarBreak = 0x20,
  kMenuSeparator = 0x800,
};

class CMenu {
 public:
  struct Item {
    int flags = 0;
    int id = 0;
    std::string text;
    std::unique_ptr<CMenu> submenu;
  };

  // Appends an item; with kMenuSeparator the id and text are not used.
  void append(int flags, int id, const std::string& text);
  // Appends a submenu entry (kMenuPopup is added to the flags) and returns the submenu.
  CMenu* appendSubmenu(int flags, const std::string& text);
  int count() const { return int(items_.size()); }
  const Item& item(int i) const { return items_[std::size_t(i)]; }

  // Shows the menu with its top-left corner at `where` (frame coordinates of `owner`) and
  // blocks until it closes: the chosen item's id, or 0 (Escape, a click outside, the owner's
  // window gone). Meanwhile the owner keeps redrawing but takes no input. Without a window,
  // 0 at once. Only the mouse buttons in `chooseButtons` act on the menu; a menu opened by
  // the right button passes it, so that its release can choose.
  int track(CFrame* owner, const CPoint& where, int chooseButtons = kLButton | kMButton | kRButton) const;

  // Replaces the real pointer while tracking (tests script it): called on every pass, it
  // gives the pointer in screen coordinates and the buttons. Empty: the real pointer.
  using PointerSource = std::function<void(CPoint& screenPoint, int& buttons)>;
  static void setPointerSource(PointerSource source);

 private:
  std::vector<Item> items_;
};

// Where a menu's items lie, relative to its top-left corner.
struct MenuLayout {
  std::vector<CRect> items;
  int width = 0;
  int height = 0;
};

inline constexpr int kMenuItemHeight = 18;
inline constexpr int kMenuSeparatorHeight = 7;
inline constexpr int kMenuCheckWidth = 16;
inline constexpr int kMenuArrowWidth = 16;

// Columns start at items flagged kMenuBarBreak; `textWidth` measures an item's text.
MenuLayout layoutMenu(const CMenu& menu, int (*textWidth)(const std::string&));
int menuTextWidth(const std::string& text);

class MenuTracker {
 public:
  // The menu opens at `origin` (screen coordinates); buttons outside `chooseButtons` are
  // ignored.
  MenuTracker(const CMenu& root, const CPoint& origin, int (*textWidth)(const std::string&) = menuTextWidth,
              int chooseButtons = kLButton | kMButton | kRButton);

  struct Open {
    const CMenu* menu;
    CPoint origin;
    MenuLayout layout;
    int hot = -1;  // the item under the pointer, or -1
  };

  // One pointer sample. Returns true while the menu stays open.
  bool feed(const CPoint& screenPoint, int buttons);
  // The chosen id once closed (0 when left without a choice).
  int result() const { return result_; }
  const std::vector<Open>& openMenus() const { return open_; }

 private:
  bool choosable(const CMenu::Item& item) const;
  int itemAt(const Open& o, const CPoint& p) const;

  int (*textWidth_)(const std::string&);
  int chooseButtons_;
  std::vector<Open> open_;
  CPoint start_;
  int lastButtons_ = -1;
  bool armed_ = false;
  int result_ = 0;
};

}  // namespace morvo
