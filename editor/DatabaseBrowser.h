#pragma once
// The preset database as a list. In folder mode it shows one category: a row to go up (not at
// the root), its subcategories with their preset counts, then its presets; in keyword mode the
// presets whose name or keywords hold a search text, under a row that says so: the search text
// and how many presets it found. Clicking a preset loads it into the edit
// patch (the arrow keys step through the presets), clicking a category opens it. The right
// button's menu switches the mode (keyword mode asks for the text), creates, renames and
// deletes categories and deletes presets (a preset after a question, default No; a category
// with contents after the library's question, which can cancel). ".fxp" and ".fxb" files dropped on it,
// programs dragged from the bank list and presets dragged inside it are stored into, or moved to, the
// category under the drop: the current one, the one of a category row, or the current one's
// parent on the up row. In keyword mode a preset dragged inside the list stays in its category.
//
// Rows: the up row is the character 0x81 and the category's name in parentheses (the glyph, the
// skin font's menu arrow, is drawn turned upside down, so it points up); the search row of
// keyword mode is 'Search "text": ' and the count; a category row is the character 0x01, its preset count as
// three digits (999 at most, so a larger count never moves the name), the folder glyph 0x82 and its name; a
// preset row is its name. Every name is shown as it is, also an empty one.
//
// The database is only read on the GUI thread: a refresh (code 1) marks the rows stale and the
// next draw or input lists the category (or searches) again. Such a list only glances at the
// library: when another program holds it, a row says so instead of a wait and a message, and a
// click on that row asks again as the user's own request.
//
// Skin keys: those of ScrollList (editor/ScrollList.h), and "fontEmptyCategory", the font of a
// category without presets (the row's own font when the skin names none).
//
// Threads: GUI thread only. Locks: none of its own; the editor model takes the engine lock,
// briefly, while a program is copied for storing.
#include <string>
#include <vector>

#include "editor/EditorModel.h"
#include "editor/ScrollList.h"

namespace morvo {

class DatabaseBrowser : public ScrollList, public EditableString {
 public:
  enum Mode : int { kFolderMode = 0, kKeywordMode = 1 };

  DatabaseBrowser(CControlListener* listener, long tag);

  bool canDragRow(int row) override;
  bool canDropOnRow(int row) override;
  void drawRow(int row, const CRect& rowRect, const CRect& textRect) override;
  bool selectRow(int row, const CPoint& point) override;
  bool rowRightClicked(int row, const CPoint& point) override;
  void dropFiles(int row, const char* const* names, int count) override;
  void dropRow(int row, void** items, int count) override;
  // Own presets onto a category or the up row; programs of the bank list into the category a
  // row stands for (the shown one: the whole list).
  int dropTargetOf(DragSource* item, int row) override;
  long onKeyDown(VstKeyCode& key) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // DragSource: kind 1, the dragged preset's id (-1 when the dragged row is no preset).
  int getKind() const override { return kDragBankRow; }
  int getIndex() const override;

  // The keyword in keyword mode; a category's name in folder mode (index: its place among the
  // categories shown).
  std::string getEditorSection() const override { return "PresetNameEditor"; }
  std::string getText(int index) override;
  void setText(const char* text, int index) override;
  // Escape on the keyword leaves keyword mode as if it was never entered.
  void cancelText(int index) override;

  // The commands of the right button's menu, by item number.
  enum Command : int { kSwitchMode = 1, kNewCategory, kRename, kDelete };

  int getMode() const { return mode; }
  // The category shown: id -1 is the root (empty name, parent -1).
  const LibraryItem& getCurrentCategory() const { return current; }
  bool hasUpRow() const { return mode == kFolderMode && current.id != -1; }
  bool hasSearchRow() const { return mode == kKeywordMode; }
  // Shown when a look at the library found it held by another program; a click on it asks again.
  bool hasBusyRow() const { return busy; }
  int busyRow() const { return hasUpRow() || hasSearchRow() ? 1 : 0; }
  // The rows above the categories and presets: the up row or the search row, then the busy row.
  int headRows() const { return busyRow() + (busy ? 1 : 0); }
  // The category or preset (index into the lists above) a row shows; -1 for other rows.
  int categoryOfRow(int row) const;
  int presetOfRow(int row) const;

  // The row text of a category (the count limited to three digits).
  static std::string categoryRow(const LibraryItem& category);
  // The search row: the keyword and how many presets it found.
  static std::string searchRow(const std::string& keyword, std::size_t found);
  static constexpr const char* kBusyRowText = "Library in use by another program: click to retry";

 protected:
  ~DatabaseBrowser() override;
  void rebuildRows() override;

 private:
  // Lists the current category (folder mode) or searches (keyword mode) and makes the rows.
  void list();
  // The rows again at once, for the user's own action: the library is asked, not glanced at.
  void relist();
  void showFolder();
  void search();
  void setRows();
  // Shows another category, from its top, with nothing selected.
  void enter(const LibraryItem& category);
  // Where a drop on the row files what it carries.
  int targetCategory(int row) const;
  void openKeywordBox(const CPoint& point);
  // Asks message 15 once for the presets of a drop whose names the library holds already;
  // `forAll` says that the answer stands for more than one preset. Add or Skip.
  static DuplicatePresets askAboutDuplicates(const std::vector<std::string>& names, bool forAll);
  void openRenameBox(int row, int category);

  int mode = kFolderMode;
  std::string keyword;
  LibraryItem current{-1, std::string(), -1, 0};
  std::vector<LibraryItem> categories;
  std::vector<LibraryItem> presets;
  BitmapFont* fontEmptyCategory = nullptr;
  // The category an open rename box renames.
  int renaming = -1;
  bool asked = false;  // the rows are made for the user's own action
  bool busy = false;   // the last look found the library held by another program
};

}  // namespace morvo
