#pragma once
// Popup menus of our own: items appended with the flags of the system's menu calls (greyed,
// checked, separator, submenu, a new column), tracked in override-redirect windows with
// cascading submenus. track() blocks until an item is chosen (its id) or the menu is left
// (0). Separators, greyed items and submenu entries cannot be chosen. Menus and submenus are
// laid out to fit the screen (layoutMenu) and placed so that they lie on it (placeMenu,
// placeSubmenu).
//
// The choosing logic (MenuTracker) works on pointer events in screen coordinates, so it is
// the same with or without a display; track() feeds it every button and motion event of the
// display (the owner's window grabs the pointer while the menu is open), so a click shorter
// than any polling interval still counts.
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

// How a menu is drawn: the colours and the kit font (with its pixel size) of the window it
// opens from. The default is a dark look.
struct MenuLook {
  CColor background{32, 35, 39, 0};
  CColor text{226, 229, 232, 0};
  CColor hotBackground{240, 162, 59, 0};
  CColor hotText{13, 14, 16, 0};
  CColor greyText{110, 117, 125, 0};
  CColor rule{70, 76, 84, 0};
  int font = kNormalFont;
  int fontSize = 0;  // 0: the font's own size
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

  // The look of this menu and its submenus.
  void setLook(const MenuLook& look) { look_ = look; }
  const MenuLook& look() const { return look_; }

  // Shows the menu at `where` (frame coordinates of `owner`; its top-left corner there when it
  // fits on the screen) and blocks until it closes: the chosen item's id, or 0 (Escape, a
  // click outside, the owner's window closed or unmapped, the pointer grab lost). Meanwhile
  // the owner keeps redrawing but takes no input. Without a window, 0 at once. Only the mouse
  // buttons in `chooseButtons` act on the menu; a menu opened by the right button passes it,
  // so that its release can choose.
  int track(CFrame* owner, const CPoint& where, int chooseButtons = kLButton | kMButton | kRButton) const;

  // Called on every pass of track()'s loop, on the GUI thread (tests act through it).
  static void setPassHook(std::function<void()> hook);

 private:
  std::vector<Item> items_;
  MenuLook look_;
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

// Measures an item's text.
using MenuTextWidth = std::function<int(const std::string&)>;

// Columns start at items flagged kMenuBarBreak; `textWidth` measures an item's text. A menu
// that would not fit on `screen` (when it has an area) takes more rows per column, up to the
// screen's height, before it takes more columns, and is never wider than the screen: when even
// its longest columns would be too wide, the widest are narrowed alike (their texts cut).
MenuLayout layoutMenu(const CMenu& menu, const MenuTextWidth& textWidth, const CRect& screen = CRect());
// An item's text width in the kit's normal font.
int menuTextWidth(const std::string& text);
// An item's text width in the font of `look`.
int measureMenuText(const MenuLook& look, const std::string& text);

// Where a menu of `size` (width, height) opens for the point `at`, as desktop menus do: right
// of and below the point where it fits, else leftwards or upwards from it, else shifted onto
// `screen`; a menu larger than the screen keeps its top-left corner on it. An empty screen
// places it at `at`.
CPoint placeMenu(const CRect& screen, const CPoint& at, const CPoint& size);
// Where a submenu of `size` opens beside its entry (`entry` in screen coordinates): right of
// the entry where it fits, else left of it, else shifted onto the screen; its top level with
// the entry's, moved up as far as it must to fit.
CPoint placeSubmenu(const CRect& screen, const CRect& entry, const CPoint& size);

class MenuTracker {
 public:
  // The menu opens at `origin` (screen coordinates), placed on `screen` (placeMenu; an empty
  // screen: exactly there); buttons outside `chooseButtons` are ignored. Without `textWidth`
  // texts are measured in the root's look.
  MenuTracker(const CMenu& root, const CPoint& origin, MenuTextWidth textWidth = nullptr,
              int chooseButtons = kLButton | kMButton | kRButton, const CRect& screen = CRect());

  struct Open {
    const CMenu* menu;
    CPoint origin;
    MenuLayout layout;
    int hot = -1;  // the item under the pointer, or -1
  };

  // One pointer event: where the pointer is and the buttons held after it. Returns true while
  // the menu stays open.
  bool feed(const CPoint& screenPoint, int buttons);
  // The chosen id once closed (0 when left without a choice).
  int result() const { return result_; }
  const std::vector<Open>& openMenus() const { return open_; }

 private:
  bool choosable(const CMenu::Item& item) const;
  int itemAt(const Open& o, const CPoint& p) const;

  MenuTextWidth textWidth_;
  int chooseButtons_;
  CRect screen_;
  std::vector<Open> open_;
  CPoint start_;
  int lastButtons_ = -1;
  bool armed_ = false;
  int result_ = 0;
};

}  // namespace morvo
