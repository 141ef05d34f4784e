#pragma once
// Every choice list of the editor: a MenuItemList of texts, and the PopupMenu that shows it as
// a popup menu and answers the 1-based number of the chosen item (0 when dismissed). Ids count
// every item, separators included, and an item in a submenu keeps its number, so the result
// always points back into the list.
//
// Item grammar, for texts the program builds itself: "-", or any text beginning with '-' but
// "-D", is a separator line; "-D" shows the text after it, greyed. With the path separator a
// text is a path: every component but the last names a submenu ("Single Cycle\Sine" is "Sine"
// in the submenu "Single Cycle"). Texts that come from the user (program, wave, category and
// bank names) are added as literal items: their paths still make submenus, but no component
// of theirs is ever read as a separator or a greyed item, so a program named "-Lead" stays a
// program.
//
// The menus that act by themselves (ProgramMenu, NoteMenu, BankMenu) do all their work in
// their constructor: make one with the click, then drop it.
//
// Threads: GUI thread only. Locks: none.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/CMenu.h"
#include "platform/gui/CView.h"

namespace morvo {

class CFrame;
class EditableString;
class EditorPrograms;

enum class MenuSeparator : bool {
  kNone,  // plain lists: the program, bank and note menus, the scroll lists
  kPath,  // '\' between submenu path components: the menu buttons
};

class MenuItemList {
 public:
  explicit MenuItemList(MenuSeparator separator = MenuSeparator::kNone);
  // The non-empty texts of a null-terminated array, then one onChanged.
  MenuItemList(const char* const* strings, MenuSeparator separator);
  virtual ~MenuItemList() = default;
  MenuItemList(const MenuItemList&) = delete;
  MenuItemList& operator=(const MenuItemList&) = delete;

  // Appends a text the program built (read with the item grammar); an empty one is not stored.
  // Then onChanged.
  void add(const std::string& text);
  // Appends a user's text, shown literally, even when empty (so that a list of program names
  // keeps one item per program). Then onChanged.
  void addLiteral(const std::string& text);
  // add for every non-empty string of a null-terminated array, then one onChanged.
  void addAll(const char* const* strings);
  void clear();
  // Exchanges two items (nothing when i == j or either is out of range); no onChanged.
  void swapItems(int i, int j);

  int size() const { return int(items_.size()); }
  // The item's whole text; empty for an index out of range.
  const std::string& text(int i) const;
  bool isLiteral(int i) const;
  // The text after the item's last separator; the whole item without a separator.
  std::string getLeaf(int i) const;
  // "\\" or the empty string.
  const std::string& separator() const;

 protected:
  // After every change but swapItems; lists that show their items react here.
  virtual void onChanged() {}

 private:
  struct Item {
    std::string text;
    bool literal;
  };
  std::vector<Item> items_;
  MenuSeparator separator_;
};

// The components of a path in order; the whole text when the separator is empty. A text
// without separators, and the empty text, give one component.
std::vector<std::string> splitPath(const std::string& text, const std::string& separator);

class PopupMenu {
 public:
  PopupMenu() = default;
  virtual ~PopupMenu() = default;
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  // Every item whose own text (its last component; for a "-D" item before the "-D" goes)
  // equals this exactly gets a check mark; submenu entries never do.
  std::string currentItem;

  // A new column starts after this many items of one menu or submenu (at least 1).
  void setItemsPerColumn(int n) { itemsPerColumn_ = n < 1 ? 1 : n; }
  int getItemsPerColumn() const { return itemsPerColumn_; }

  // Shows the menu of `list` at `point` (frame coordinates) and blocks until the user chooses
  // (the 1-based item) or dismisses it (0). With the right button among `buttons` its release
  // may choose too. 0 at once without a frame or a window.
  int track(CFrame* frame, int buttons, const CPoint& point, const MenuItemList& list) const;

  struct ItemLook {
    int flags;  // MenuFlags
    std::string text;
  };
  // How a text appended to `parent` shows: a new column when `parent` already holds a multiple
  // of the column length, the grammar (unless literal), the check mark for items and the
  // submenu flag for submenu entries.
  ItemLook itemFlags(const CMenu& parent, const std::string& text, bool isItem, bool literal = false) const;
  // The kit menu track shows for `list`.
  std::unique_ptr<CMenu> build(const MenuItemList& list) const;

  // Tests: answers in place of showing a menu (null restores the real menus). It receives the
  // built menu, the frame, the point and the buttons, and returns the chosen id.
  using Chooser = std::function<int(const CMenu& menu, CFrame* frame, const CPoint& point, int buttons)>;
  static void setChooser(Chooser chooser);

 private:
  int itemsPerColumn_ = 16;
};

// The 64 programs, one column per 16; choosing one switches to it. `point` is in the
// coordinates of the control's container.
class ProgramMenu : public PopupMenu {
 public:
  ProgramMenu(CControl* control, int buttons, const CPoint& point);
};

// The program and bank commands for program `program` (0..63): Write, Export, Import, Import
// Sysex, Rename, Clear, Copy, Paste (greyed while the clipboard is empty), a separator, Load
// Bank, Save Bank, Load Preset, Save Preset. "Write" stores the edit patch into the current
// program and writes the autosave; every other command acts on `program`. "Clear" asks first;
// "Load Bank" asks first when the bank holds changes not saved to a file. "Rename" opens an
// edit box for `editable` over `rect` (both `point` and `rect` in the coordinates of the
// owner's container). `changed` tells the caller to redraw.
class BankMenu : public PopupMenu {
 public:
  enum Command : int {
    kWrite = 1,
    kExport,
    kImport,
    kImportSysex,
    kRename,
    kClear,
    kCopy,
    kPaste,
    kSeparator,
    kLoadBank,
    kSaveBank,
    kLoadPreset,
    kSavePreset,
  };
  BankMenu(CView* owner, EditableString* editable, int buttons, const CPoint& point, int program,
           const CRect& rect);
  bool changed = false;
};

// Before a bank replaces the working bank: true when the bank holds no changes that are not
// saved to a file, or when the user agrees to lose them (a Yes/No box, default No, naming the
// bank to be loaded; `incoming` may be empty when it is not known yet).
bool mayReplaceBank(EditorPrograms& programs, const std::string& incoming);

// The 97 notes C0..C8, an octave per column, `index` (0..96) checked. A choice becomes the
// control's value, made so that the sequencer's mapping trunc((2v - 1) * 48) + 48 gives the
// chosen note back, and is reported to the control's listener.
class NoteMenu : public PopupMenu {
 public:
  static constexpr int kNotes = 97;
  NoteMenu(CControl* control, int buttons, const CPoint& point, int index, CDrawContext* context);

  // The value item r (1..97) sets; just outside 0..1 at the two ends, as the mapping needs.
  static float valueOfItem(int r);
};

}  // namespace morvo
