/*
 * Turns a skinned label into a scrolling list of text rows that is also a MenuItemList, so every
 * change to the rows, outside a beginRows/endRows batch, remeasures the bar and clamps the scroll.
 * The scroll state is one pixel `position` from which settle derives the first visible row, its
 * partial offset and the handle's place. Rows are rebuilt lazily: markStale only flags them, and
 * ensureRows calls rebuildRows before drawing, mouse, wheel and drop handling. Clicks go to the
 * handle, the bar or a row; drags mark their target through dropTargetOf and land through
 * dropFiles or dropRow, which InfoScrollList and BankScrollList fill with an info page and the
 * program bank.
 */
#include "editor/ScrollList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>

#include "editor/BitmapFont.h"
#include "editor/DatabaseBrowser.h"
#include "editor/EditorModel.h"
#include "editor/SkinSettings.h"
#include "patch/Constants.h"
#include "patch/Patch.h"
#include "platform/gui/CControls.h"

namespace morvo {

namespace {

// Saturates rather than wraps, so products of heights, counts and positions computed in 64 bits
// come back as the nearest int.
int clampToInt(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The page's lines are short; a long path or archive name is cut, never overrun.
using Line = char[1200];

}  // namespace

// ---- ScrollList

ScrollList::ScrollList(CControlListener* listener, long tag)
    : SkinLabel(listener, tag), MenuItemList(MenuSeparator::kNone) {}

ScrollList::~ScrollList() = default;

// The base handles the message first, because the layout below starts from the label's own view
// size and textRect.
long ScrollList::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();

  // The label gave one row; the list is nitems of them, each `spacing` pixels apart.
  const CRect view = getViewSize();
  // rowRect is one row's area relative to the list's top, as tall as the label was; rowRectOf and
  // rowTextRect shift these per row.
  rowRect = CRect(0, 0, view.width(), view.height());
  textRect0 = textRect;
  // At least 1, so the divisions in settle and rowAt never divide by zero; a label 14 high with
  // spacing 2 gives rows 16 apart.
  rowHeight = std::clamp(skinCoordinate(*skin, section, "spacing") + view.height(), 1, kMaxSurfaceSide);
  // The upper bound keeps nitems * rowHeight, the list's height, within kMaxSurfaceSide.
  nitems = std::clamp(skin->getInt(section, "nitems"), 1, std::max(1, kMaxSurfaceSide / rowHeight));
  listHeight = nitems * rowHeight;
  resize(CRect(view.left, view.top, view.right, view.top + listHeight));

  const int w = std::clamp(skin->getInt(section, "scrollbarWidth"), 0, kMaxSurfaceSide);
  const int s = skinCoordinate(*skin, section, "scrollbarSpacing");
  // Position 0 puts the bar at the left of the text and shifts rows right past it; any other value
  // puts it at the right edge. Either way rows lose w + s of width below.
  if (skin->getInt(section, "scrollbarPosition") == 0) {
    barRect = CRect(textRect.left, 0, textRect.left + w, listHeight - 1);
    rowRect.offset(textRect.left + w + s, 0);
    textRect0.offset(textRect.left + w + s, 0);
  } else {
    barRect = CRect(textRect.right - 1 - w, 0, textRect.right - 1, listHeight - 1);
  }
  rowRect.right -= w + s;
  textRect0.right -= w + s;
  // Half the difference between bar and handle width, e.g. bar 10 and handle 6 give 2; it is
  // negative when the handle is wider than the bar.
  inset = (w - std::clamp(skin->getInt(section, "handleWidth"), -kMaxSurfaceSide, kMaxSurfaceSide)) / 2;
  trackRect = CRect(barRect.left + inset, barRect.top + inset, barRect.right - inset, barRect.bottom - inset);
  skin->getColor(section, "scrollbarColor", scrollbarColor);
  skin->getColor(section, "handleColor", handleColor);
  targetColor = handleColor;
  skin->getColor(section, "targetColor", targetColor);
  evenScroll = skin->getInt(section, "evenScroll") != 0;
  // measure and settle run only now, after barRect, inset and listHeight have their new values,
  // because both read them.
  measure();
  settle();
  setDirty(true);
  return 0;
}

// ---- Rows

void ScrollList::onChanged() {
  // Inside a batch the remeasure waits; endRows runs it once for all the rows added.
  if (batch > 0) return;
  measure();
  settle();
  setDirty(true);
}

void ScrollList::beginRows() { ++batch; }

// The count never drops below zero, so an unmatched endRows still just remeasures.
void ScrollList::endRows() {
  if (batch > 0) --batch;
  onChanged();
}

void ScrollList::markStale() {
  stale = true;
  setDirty(true);
}

// stale is cleared before rebuilding, so a markStale raised during rebuildRows survives for the
// next call; `rebuilding` stops a nested rebuild.
void ScrollList::ensureRows() {
  if (!stale || rebuilding) return;
  stale = false;
  rebuilding = true;
  rebuildRows();
  rebuilding = false;
  setDirty(true);
}

void ScrollList::rebuildNow() {
  stale = true;
  ensureRows();
}

// The handle is the share nitems/rows of the track: 10 visible of 40 rows on a track of 100 gives
// 25.
void ScrollList::measure() {
  const int rows = size();
  barShown = nitems < rows;
  const int64_t track = std::max(0, barRect.height() - 2 * inset);
  handleHeight = barShown ? clampToInt(int64_t(nitems) * track / rows) : 0;
}

// The position limited to the rows there are now, and what follows from it.
void ScrollList::settle() {
  const int rows = size();
  const int maxFirst = std::max(0, rows - nitems);
  const int64_t maxPosition = int64_t(rowHeight) * maxFirst;
  // An empty list or a non-positive position resets everything to the top.
  if (position <= 0 || rows == 0) {
    position = 0;
    firstRow = 0;
    pixelOffset = 0;
  } else if (position >= maxPosition) {
    position = clampToInt(maxPosition);
    firstRow = maxFirst;
    pixelOffset = 0;
  } else {
    // With rowHeight 16 and position 40: firstRow 2, and pixelOffset (32 - 40) % 16 = -8, the part
    // of row 2 scrolled above the top; pixelOffset is never positive.
    firstRow = std::clamp(position / rowHeight, 0, maxFirst);
    pixelOffset = (rowHeight * firstRow - position) % rowHeight;
  }
  // Widened and kept from going negative: a bar too short for its inset has its handle on top.
  const int64_t travel = std::max(0, barRect.height() - inset);
  // The handle moves in proportion to the position over the whole content height; with travel 100,
  // nitems 10, position 40, listHeight 160 and 40 rows it sits 6 pixels down.
  handleOffset = rows == 0 ? 0 : clampToInt(travel * nitems * position / (int64_t(listHeight) * rows));
}

void ScrollList::resetScroll() {
  position = 0;
  settle();
}

// Returns true for any unlocked non-empty list, even when clamping leaves the position unchanged.
bool ScrollList::scrollBy(int pixels) {
  if (scrollLocked || size() == 0) return false;
  int64_t a = pixels;
  // Even steps keep a two-pixel pattern of the row bitmaps in place; away from zero either way.
  if (evenScroll && a != 0) a = a > 0 ? (a + 1) & ~int64_t(1) : (a - 1) & ~int64_t(1);
  const int before = position;
  position = clampToInt(int64_t(position) + a);
  settle();
  setDirty(true);
  // A rename box over a row must not stay where another row now is.
  if (position != before)
    if (EditBox* box = EditBox::openIn(getFrame()); box && box->getOwner() == this) box->finish();
  return true;
}

// While there are at least as many rows as visible ones, moves of more than 4 pixels are
// multiplied by rows/nitems, so dragging the handle moves the content in step: 40 rows, 10
// visible, 8 pixels become 32. Smaller moves pass unscaled.
bool ScrollList::scrollScaled(int pixels) {
  if (scrollLocked) return false;
  const float r = float(size()) / float(nitems);
  if (r >= 1.0f && std::abs(pixels) > 4) pixels = clampToInt(int64_t(std::trunc(float(pixels) * r)));
  return scrollBy(pixels);
}

CRect ScrollList::getHandleRect() const {
  return CRect(trackRect.left, trackRect.top + handleOffset, trackRect.right,
               trackRect.top + handleOffset + handleHeight);
}

// y is measured from the top of firstRow because pixelOffset is zero or negative; a point in the
// spacing below a row's text gives -1, as does one past the last row.
int ScrollList::rowAt(const CPoint& local) const {
  const int y = local.v - pixelOffset;
  if (y < 0) return -1;
  if (y % rowHeight > textRect0.height()) return -1;
  const int64_t row = int64_t(y / rowHeight) + firstRow;
  return row < size() ? int(row) : -1;
}

// Rows above firstRow get a negative offset, which drawContent uses for the partly hidden row.
CRect ScrollList::rowRectOf(int row) const {
  CRect r = rowRect;
  return r.offset(0, clampToInt(int64_t(pixelOffset) + int64_t(row - firstRow) * rowHeight));
}

CRect ScrollList::rowTextRect(int row) const {
  CRect r = textRect0;
  return r.offset(0, clampToInt(int64_t(pixelOffset) + int64_t(row - firstRow) * rowHeight));
}

// ---- Drawing

void ScrollList::drawContent(const CRect& rect) {
  // A stale list is rebuilt here, on the next paint after markStale.
  ensureRows();
  if (!offscreen) return;
  offscreen->setClipRect(rect);
  const int rows = size();
  if (rows > 0) {
    // Up to nitems + 2 rows from firstRow: the visible ones plus those partly scrolled in at the
    // bottom, stopped at the last row.
    const int last = std::min(firstRow + nitems + 1, rows - 1);
    for (int i = firstRow; i <= last; ++i) drawRow(i, rowRectOf(i), rowTextRect(i));
    // The row above shows when the first one is scrolled partly out.
    if (firstRow > 0) drawRow(firstRow - 1, rowRectOf(firstRow - 1), rowTextRect(firstRow - 1));
  }
  if (barShown) {
    offscreen->setFillColor(scrollbarColor);
    offscreen->fillRect(barRect);
    offscreen->setFillColor(handleColor);
    offscreen->fillRect(getHandleRect());
  }
  // A mark past the rows draws nothing; kWholeList outlines the whole row column.
  if (marked == kWholeList || (marked >= 0 && marked < rows)) {
    // drawRect outlines through all four corners: one pixel in from the right and bottom.
    const CRect r =
        marked == kWholeList ? CRect(rowRect.left, 0, rowRect.right, listHeight) : rowRectOf(marked);
    offscreen->setFrameColor(targetColor);
    offscreen->drawRect(CRect(r.left, r.top, r.right - 1, r.bottom - 1));
  }
  offscreen->resetClipRect();
}

void ScrollList::drawRow(int row, const CRect& rowRectNow, const CRect& textRectNow) {
  if (!offscreen) return;
  // Only the selected row uses the normal bitmap and font, every other row the disabled ones; a
  // missing bitmap or font leaves that layer out.
  const bool isSelected = row == selected;
  if (SkinBitmap* b = isSelected ? background : backgroundDisabled)
    b->draw(offscreen.get(), rowRectNow, CPoint(0, 0));
  if (BitmapFont* f = isSelected ? font : fontDisabled) {
    // fitText cuts the text to the row's text width.
    const std::string shown = f->fitText(text(row), textRectNow.right - textRectNow.left);
    CRect drawn;
    f->drawString(offscreen.get(), shown.c_str(), textRectNow, drawn);
  }
}

// ---- Mouse, wheel and drops

void ScrollList::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  // The list takes the keys from now on.
  if (CFrame* frame = getFrame()) frame->setFocusView(this);
  ensureRows();
  const int buttons = context->getMouseButtons();
  // Local coordinates relative to the list's top-left, as rowAt and the bar rectangles expect.
  const CPoint local(where.h - size_.left, where.v - size_.top);
  remember();  // a menu or a drop may close the page that holds the list
  // The handle is tested before the bar that contains it, so a left press on the handle drags
  // while any other press on the bar pages.
  if (barShown && (buttons & kLButton) && getHandleRect().pointInside(local)) {
    dragHandle(context, where);
  } else if (barShown && barRect.pointInside(local)) {
    pageTo(context, local);
  } else if (rowClicked(rowAt(local), buttons, context, where)) {
    setDirty(true);
  }
  forget();
}

// Scrolls by every vertical movement of the mouse through scrollScaled; it runs at least once and
// ends when the left button is up or the list has left its frame.
void ScrollList::dragHandle(CDrawContext* context, const CPoint& press) {
  int previous = press.v;
  for (;;) {
    const int held = context->getMouseButtons();
    CPoint p;
    context->getMouseLocation(p);
    const int dy = p.v - previous;
    previous = p.v;
    if (dy != 0 && scrollScaled(dy)) setDirty(true);
    idleInMouseLoop(getFrame());
    if (!(held & kLButton) || !getFrame()) break;
  }
}

void ScrollList::pageTo(CDrawContext* context, const CPoint& press) {
  // Pages 25 pixels at a time toward the pressed point until the handle, grown by inset on each
  // side, covers it, or the button is released.
  while (getFrame() && (context->getMouseButtons() & kLButton)) {
    const CRect handle = getHandleRect();
    const CRect reach(handle.left - inset, handle.top - inset, handle.right + inset, handle.bottom + inset);
    if (reach.pointInside(press)) break;
    if (scrollBy(press.v < handle.top ? -25 : 25)) setDirty(true);
    idleInMouseLoop(getFrame());
  }
}

// Answers whether the list needs a redraw.
bool ScrollList::rowClicked(int row, int buttons, CDrawContext* context, const CPoint& point) {
  if (buttons & kLButton) {
    // A left press that does not become a drag selects the row, even -1 between rows for the base
    // selectRow.
    if (!context->waitDrag()) return selectRow(row, point);
    // Between the rows there is nothing to carry.
    if (row < 0 || !canDragRow(row)) return false;
    // dragged tells dropTargetOf and dropRow which row is carried; it goes back to -1 after the
    // drag.
    dragged = row;
    dragRow(getFrame(), this, context, kLButton);
    dragged = -1;
    return true;
  }
  if (buttons & kRButton) {
    // The row stays marked while its menu is open.
    if (row >= 0) {
      marked = row;
      setDirty(true);
    }
    const bool changed = rowRightClicked(row, point);
    // The mark is cleared after the menu in every case, including a right click that marked
    // nothing.
    if (marked != kNoMark) {
      marked = kNoMark;
      setDirty(true);
    }
    return changed;
  }
  return false;
}

void ScrollList::dragOver(DragSource* item, const CPoint* where) {
  int target = kNoMark;
  // Without a point or an item the mark is cleared; repainting happens only when the mark changes.
  if (where && item) {
    ensureRows();
    target = dropTargetOf(item, rowAt(CPoint(where->h - size_.left, where->v - size_.top)));
  }
  if (target == marked) return;
  marked = target;
  setDirty(true);
}

int ScrollList::dropTargetOf(DragSource* item, int row) {
  // By default only a row of this same list is a target, and only a different row.
  if (item != static_cast<DragSource*>(this) || !canDropOnRow(row)) return kNoMark;
  return dragged >= 0 && row >= 0 && row < size() && row != dragged ? row : kNoMark;
}

bool ScrollList::onWheel(CDrawContext*, const CPoint&, float distance) {
  if (!getMouseEnabled()) return false;
  ensureRows();
  // Wheel up (positive distance) scrolls up, 10 pixels per unit; clamping and the finite check
  // keep the int conversion defined.
  const float d = std::clamp(-10.0f * distance, -1.0e9f, 1.0e9f);
  if (scrollScaled(std::isfinite(d) ? int(std::trunc(d)) : 0)) setDirty(true);
  return true;
}

bool ScrollList::onDrop(void** items, long count, long type, CPoint& where) {
  ensureRows();
  const int row = rowAt(CPoint(where.h - size_.left, where.v - size_.top));
  // Returns true in every case, also when the drop is refused.
  if (!canDropOnRow(row) || !items || count < 1) return true;
  remember();
  // Counts above 1 << 20 are cut so they fit an int; internal drops are taken only when the first
  // item is a bank row.
  if (type == kFileDropType) {
    dropFiles(row, reinterpret_cast<const char* const*>(items), int(std::min<long>(count, 1 << 20)));
  } else if (type == kInternalDragType && items[0] &&
             static_cast<DragSource*>(items[0])->getKind() == kDragBankRow) {
    dropRow(row, items, int(std::min<long>(count, 1 << 20)));
  }
  forget();
  setDirty(true);
  return true;
}

bool ScrollList::canDragRow(int) { return true; }

bool ScrollList::canDropOnRow(int) { return true; }

bool ScrollList::selectRow(int row, const CPoint&) {
  // Reselecting the selected row changes nothing and asks for no redraw.
  if (row == selected) return false;
  selected = row;
  setDirty(true);
  return true;
}

bool ScrollList::rowRightClicked(int, const CPoint&) { return false; }

void ScrollList::dropFiles(int, const char* const*, int) {}

void ScrollList::dropRow(int row, void** items, int) {
  // The default only reorders rows dragged within this list.
  if (static_cast<DragSource*>(items[0]) != static_cast<DragSource*>(this)) return;
  if (dragged < 0 || dragged >= size() || row < 0 || row >= size() || dragged == row) return;
  moveRow(dragged, row);
}

void ScrollList::moveRow(int from, int to) {
  // swapItems calls no onChanged, so the repaint is asked for here.
  swapItems(from, to);
  setDirty(true);
}

// ---- InfoScrollList

InfoScrollList::InfoScrollList(CControlListener* listener, long tag) : ScrollList(listener, tag) {}

InfoScrollList::~InfoScrollList() = default;

long InfoScrollList::onControlMessage(CView* sender, const ControlMessage& message) {
  ScrollList::onControlMessage(sender, message);
  // The rows are only flagged; the rebuild waits for the next draw or mouse event.
  if (message.code == kMsgRefresh) markStale();
  return 0;
}

// The batch turns all the adds into one onChanged; without waves, library or host the list stays
// empty.
void InfoScrollList::rebuildRows() {
  beginRows();
  clear();
  EditorWaves* waves = getWaves(this);
  EditorLibrary* library = getLibrary(this);
  EditorHost* host = getHost(this);
  if (waves && library && host) {
    addLiteral("Morvo 2.03");
    addLiteral(std::string(77, '-'));
    addLiteral("VST plugin technology by Steinberg Media Technologies ag.");
    addLiteral("Included waveforms");
    for (const WaveArchiveInfo& archive : waves->waveArchives()) {
      Line line;
      std::snprintf(line, sizeof line, "   %s: %lld waveforms", archive.name.c_str(), archive.waves);
      addLiteral(line);
    }
    Line line;
    std::snprintf(line, sizeof line, "   External waves: %d waveforms", waves->externalWaveCount());
    addLiteral(line);
    // A library that cannot be read counts no presets.
    std::snprintf(line, sizeof line, "Number of presets in database: %d",
                  std::max(0, library->countPresets()));
    addLiteral(line);
    std::snprintf(line, sizeof line, "Setup path: %s", host->setting("path").value_or("").c_str());
    addLiteral(line);
    addLiteral("for more presets, waveforms, skins and tutorials");
  }
  endRows();
}

// ---- BankScrollList

BankScrollList::BankScrollList(CControlListener* listener, long tag) : ScrollList(listener, tag) {}

BankScrollList::~BankScrollList() = default;

long BankScrollList::onControlMessage(CView* sender, const ControlMessage& message) {
  ScrollList::onControlMessage(sender, message);
  if (message.code == kMsgRefresh) markStale();
  return 0;
}

// One literal row per program, even for an empty name, so row index and program number stay equal.
void BankScrollList::rebuildRows() {
  EditorPrograms* programs = getPrograms(this);
  beginRows();
  clear();
  if (programs)
    for (int p = 0; p < kNumPrograms; ++p) addLiteral(programs->programNameAt(p));
  endRows();
  if (!programs) {
    selected = -1;
    return;
  }
  // The selection keeps its place on screen when the program changed elsewhere.
  const int now = programs->program();
  // The list scrolls by the move of the program: from 3 to 5 with rows 16 high it scrolls 32
  // pixels, keeping the highlight on the same screen line. The first rebuild, with selected -1,
  // does not scroll.
  if (selected != -1 && now != selected) scrollBy(clampToInt(int64_t(now - selected) * getRowHeight()));
  selected = now;
}

bool BankScrollList::selectRow(int row, const CPoint&) {
  if (row < 0 || row >= kNumPrograms || row == selected) return false;
  EditorPrograms* programs = getPrograms(this);
  if (!programs) return false;
  // scrollBy does nothing while locked, so any scrolling reached during setProgram leaves the
  // clicked row where it is.
  setScrollLocked(true);
  programs->setProgram(row);
  setScrollLocked(false);
  selected = row;
  setDirty(true);
  return true;
}

bool BankScrollList::rowRightClicked(int row, const CPoint& point) {
  // Any right click on a valid row counts as handled; the refresh is sent only when the menu
  // reports a change.
  if (row < 0 || row >= kNumPrograms || !getPrograms(this)) return false;
  // The menu's rename box covers the row's text, given in the list's container like the point.
  CRect at = rowTextRect(row);
  at.offset(size_.left, size_.top);
  BankMenu menu(this, this, kRButton, point, row, at);
  if (menu.changed) sendRefresh(this);
  return true;
}

void BankScrollList::loaded(EditorPrograms& programs, int program) {
  // setProgram is called again only when the loaded slot is the current program.
  if (program == programs.program()) programs.setProgram(program);
}

void BankScrollList::dropFiles(int row, const char* const* names, int count) {
  EditorPrograms* programs = getPrograms(this);
  EditorFiles* files = getFiles(this);
  if (row < 0 || row >= kNumPrograms || !programs || !files || !names) return;
  // Patch files (ending in p) fill consecutive programs from the drop row, wrapping: three dropped
  // on row 62 go to 62, 63 and 0. A bank file (ending in b) loads only when dropped alone; other
  // names are skipped.
  int program = row;
  for (int k = 0; k < count; ++k) {
    const char* name = names[k];
    const std::size_t n = name ? std::strlen(name) : 0;
    if (n == 0) continue;
    const char last = name[n - 1];
    if (last == 'p' || last == 'P') {
      if (files->loadPatchIntoProgram(name, program)) loaded(*programs, program);
      // A file that did not load still takes its program's place.
      program = (program + 1) % kNumPrograms;
    } else if ((last == 'b' || last == 'B') && count == 1) {
      const std::string file = std::filesystem::path(name).stem().string();
      if (mayReplaceBank(*programs, file)) files->loadBank(name);
    }
  }
  markStale();
}

void BankScrollList::dropRow(int row, void** items, int) {
  auto* item = static_cast<DragSource*>(items[0]);
  // A row of this list reorders; otherwise only a browser preset with a non-negative index loads
  // into the row's program.
  if (item == static_cast<DragSource*>(this)) {
    if (dragged >= 0 && dragged < kNumPrograms && row >= 0 && row < kNumPrograms && dragged != row)
      moveRow(dragged, row);
    return;
  }
  // Another list's row carries its own meaning: only the browser's presets load here.
  if (row < 0 || row >= kNumPrograms || !dynamic_cast<DatabaseBrowser*>(item)) return;
  const int preset = item->getIndex();
  EditorPrograms* programs = getPrograms(this);
  EditorLibrary* library = getLibrary(this);
  if (preset < 0 || !programs || !library) return;
  if (library->loadPresetIntoProgram(preset, row)) loaded(*programs, row);
  markStale();
}

// Unlike the base, canDropOnRow is not consulted: own rows and browser presets are the targets.
int BankScrollList::dropTargetOf(DragSource* item, int row) {
  if (row < 0 || row >= kNumPrograms || !item) return kNoMark;
  if (item == static_cast<DragSource*>(this)) return dragged >= 0 && dragged != row ? row : kNoMark;
  // A preset of the browser loads into the row's program.
  return dynamic_cast<DatabaseBrowser*>(item) && item->getIndex() >= 0 ? row : kNoMark;
}

void BankScrollList::moveRow(int from, int to) {
  EditorPrograms* programs = getPrograms(this);
  if (!programs || from == to || from < 0 || to < 0 || from >= kNumPrograms || to >= kNumPrograms) return;
  swapItems(from, to);
  setDirty(true);
  const int current = programs->program();
  // When the programs cannot be swapped the method returns before its markStale.
  if (!programs->swapPrograms(from, to)) return;
  // The current program follows its content to the slot it was moved to.
  if (current == from)
    programs->setProgram(to);
  else if (current == to)
    programs->setProgram(from);
  // The selection follows the program without scrolling the list away from the drop.
  selected = programs->program();
  markStale();
}

long BankScrollList::onKeyDown(VstKeyCode& key) {
  EditorPrograms* programs = getPrograms(this);
  if (!programs) return -1;
  int program = programs->program();
  // The step stays within 0..kNumPrograms-1; -1 means the key was not used, 1 that it was.
  if (!stepWithArrows(program, key, 0, kNumPrograms - 1)) return -1;
  programs->setProgram(program);
  return 1;
}

std::string BankScrollList::getText(int index) {
  // Rebuilt first, so the text edited is the program's current name.
  ensureRows();
  return text(index);
}

void BankScrollList::setText(const char* newText, int index) {
  // A null text becomes an empty name.
  if (EditorPrograms* programs = getPrograms(this)) programs->setProgramNameAt(index, newText ? newText : "");
  setDirty(true);
}

}  // namespace morvo
