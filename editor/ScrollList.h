#pragma once
// The editor's list view: a column of text rows, one row of the label's size each, with a scroll
// bar and handle, the wheel, paging, row selection, row drags onto other views and file drops.
// Its rows are the items of its MenuItemList (row i is item i), always kept literally: a row
// shows its text as it is, and an empty text is an empty row.
//
// The lists the skin names:
// - InfoScrollList: the information page (the version, the wave archives with their waveform
//   counts, the external waves, the presets in the database, the install folder). Rows can be
//   selected, nothing more.
// - BankScrollList: the 64 programs of the bank. A click selects the program, a drag onto
//   another row exchanges two programs (the current program follows its sound), the right button
//   opens the bank menu of the row's program (its "Rename" edits the row in place), the arrow
//   keys step through the programs, ".fxp" files dropped on a row fill the programs from that
//   row on, a single ".fxb" file replaces the bank, and a preset of the database browser
//   dropped on a row loads into that program. Whatever lands in the current program is applied
//   at once.
// - DatabaseBrowser (editor/DatabaseBrowser.h).
//
// Rows are rebuilt on the GUI thread only, when the list is next drawn or used: a refresh (code
// 1), which may come from a notification on any thread through the editor, only marks the rows
// stale. So no notification ever waits on the database or rebuilds a list under a reader.
//
// Skin keys: those of SkinLabel (editor/SkinLabel.h), which give one row ("background" and
// "font" the selected row's look, "backgroundDisabled" and "fontDisabled" every other row's),
// then "nitems" (visible rows, at least 1), "spacing" (pixels added to the label's height per
// row), "scrollbarWidth", "scrollbarPosition" (0: bar on the left, else on the right),
// "scrollbarSpacing" (gap between bar and rows), "scrollbarColor", "handleColor",
// "handleWidth", "evenScroll" (non-zero: scroll steps made even), "targetColor" (the outline of
// the row a dragged row would land on, and of the row whose menu is open; the handle's colour
// when missing).
//
// Threads: GUI thread only. Locks: none of their own; the bank list exchanges two programs
// through the editor model, which takes the engine lock for the copies.
#include <string>

#include "editor/DragSource.h"
#include "editor/EditBox.h"
#include "editor/PopupMenu.h"
#include "editor/SkinLabel.h"
#include "patch/Patch.h"

namespace morvo {

class EditorPrograms;

class ScrollList : public SkinLabel, public MenuItemList, public DragSource, public DropTarget {
 public:
  // What the outline marks: no row, or the whole list (a drop that lands on no row of its own).
  static constexpr int kNoMark = -1;
  static constexpr int kWholeList = -2;

  ScrollList(CControlListener* listener, long tag);

  // ---- Row operations the lists override
  // What a press on a row does: left button a selection or, when the pointer moves first, a
  // drag of the row; right button rowRightClicked. True when the list must be drawn again.
  virtual bool rowClicked(int row, int buttons, CDrawContext* context, const CPoint& point);
  virtual bool canDragRow(int row);
  virtual bool canDropOnRow(int row);
  // The row being dragged now, -1 outside a drag.
  virtual int draggedRow() const { return dragged; }
  // scrollBy, with distances of more than 4 pixels scaled by rows / visible rows (a handle drag
  // or a wheel notch moves the content as far as the handle moved over its track).
  virtual bool scrollScaled(int pixels);
  // Moves the rows by `pixels` (positive: toward the end), limited to the list. Refused (false)
  // while locked or without rows.
  virtual bool scrollBy(int pixels);
  // One row's background and text; rowRect and textRect are where it lies now.
  virtual void drawRow(int row, const CRect& rowRect, const CRect& textRect);
  // Row -1 is no row. True when the selection changed.
  virtual bool selectRow(int row, const CPoint& point);
  virtual bool rowRightClicked(int row, const CPoint& point);
  // File names (type 0 drops) onto a row (-1: between or below the rows).
  virtual void dropFiles(int row, const char* const* names, int count);
  // Kind-1 drag items onto a row; the base exchanges its own dragged row with the row.
  virtual void dropRow(int row, void** items, int count);
  virtual void moveRow(int from, int to);
  // Where a drop of `item` on `row` (-1: no row) would land: the row, kWholeList, or kNoMark
  // when it would change nothing. The base takes its own rows onto other rows.
  virtual int dropTargetOf(DragSource* item, int row);

  // ---- Kit
  void mouse(CDrawContext* context, CPoint& where) override;
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
  bool onDrop(void** items, long count, long type, CPoint& where) override;
  void drawContent(const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // ---- DropTarget: the row (or the list) a drag would land on is outlined.
  void dragOver(DragSource* item, const CPoint* where) override;
  // The outlined row, kWholeList or kNoMark.
  int getMarkedRow() const { return marked; }

  // ---- DragSource: a row of the information list (kind 0), the dragged row.
  int getKind() const override { return kDragInfoRow; }
  int getIndex() const override { return dragged; }

  // Rebuilds stale rows now (drawing and every input do it first).
  void ensureRows();
  bool isStale() const { return stale; }

  // Where things are, in the list's own coordinates (for the lists and their tests).
  int getSelectedRow() const { return selected; }
  int getFirstRow() const { return firstRow; }
  int getScrollPosition() const { return position; }
  int getPixelOffset() const { return pixelOffset; }
  int getRowHeight() const { return rowHeight; }
  int getVisibleRows() const { return nitems; }
  bool isBarShown() const { return barShown; }
  const CRect& getBarRect() const { return barRect; }
  // The handle as drawn: the track's width, from its top + offset for the handle's height.
  CRect getHandleRect() const;
  // The row under a point of the list (-1 when none): the rows' spacing lies between them.
  int rowAt(const CPoint& local) const;
  // The text rectangle of a row where it is shown now (it may lie outside the list).
  CRect rowTextRect(int row) const;
  CRect rowRectOf(int row) const;
  void setScrollLocked(bool locked) { scrollLocked = locked; }

 protected:
  ~ScrollList() override;
  // After every add or clear: the bar and the handle are measured again.
  void onChanged() override;
  // The lists that show data fill their rows here; called on the GUI thread while stale.
  virtual void rebuildRows() {}
  // Marks the rows stale and the list dirty: the next draw or input rebuilds them.
  void markStale();
  // Rebuilds the rows at once (after the user's own action).
  void rebuildNow();
  // Row texts replaced as one change (one measure, the scroll position kept where it can be).
  void beginRows();
  void endRows();
  void resetScroll();

  int selected = -1;
  int dragged = -1;

 private:
  void measure();
  void settle();
  void dragHandle(CDrawContext* context, const CPoint& press);
  void pageTo(CDrawContext* context, const CPoint& press);

  bool stale = false;
  bool rebuilding = false;
  int batch = 0;
  // One row, as the label gives it, adjusted for the scroll bar.
  CRect rowRect;
  CRect textRect0;
  int nitems = 1;
  int rowHeight = 1;
  int listHeight = 1;
  // Scrolling.
  int position = 0;
  int firstRow = 0;
  int pixelOffset = 0;
  bool scrollLocked = false;
  // The bar.
  bool barShown = false;
  CRect barRect;
  CRect trackRect;
  int inset = 0;
  int handleHeight = 0;
  int handleOffset = 0;
  CColor scrollbarColor{0, 0, 0, 0};
  CColor handleColor{255, 255, 255, 0};
  CColor targetColor{255, 255, 255, 0};
  bool evenScroll = false;
  int marked = kNoMark;
};

// The information page.
class InfoScrollList : public ScrollList {
 public:
  InfoScrollList(CControlListener* listener, long tag);
  // A refresh marks the lines stale.
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~InfoScrollList() override;
  void rebuildRows() override;
};

// The 64 programs of the bank; kTagBankList, which the editor refreshes when names or the bank
// change.
class BankScrollList : public ScrollList, public EditableString {
 public:
  BankScrollList(CControlListener* listener, long tag);

  bool selectRow(int row, const CPoint& point) override;
  bool rowRightClicked(int row, const CPoint& point) override;
  void dropFiles(int row, const char* const* names, int count) override;
  void dropRow(int row, void** items, int count) override;
  void moveRow(int from, int to) override;
  int dropTargetOf(DragSource* item, int row) override;
  long onKeyDown(VstKeyCode& key) override;
  // A refresh marks the names stale.
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // DragSource: a row of the bank list (kind 1); the index is the dragged program.
  int getKind() const override { return kDragBankRow; }

  // Renaming in place: the row's text, and the program's new name.
  std::string getEditorSection() const override { return "PresetNameEditor"; }
  std::string getText(int index) override;
  void setText(const char* text, int index) override;
  std::size_t getMaxLength(int) override { return Patch::kMaxNameLength; }

 protected:
  ~BankScrollList() override;
  void rebuildRows() override;

 private:
  // Program i took what was loaded into it: the current program is applied at once, so the next
  // chunk or autosave cannot put the old edit patch over it.
  void loaded(EditorPrograms& programs, int program);
};

}  // namespace morvo
