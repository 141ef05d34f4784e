/*
 * Shows the preset library as a scrolling list of rows and turns clicks, keys, menu choices,
 * edit-box text and drops into library calls. Every path that changes what is shown ends in
 * list(), either through rebuildRows when the rows are stale or through relist for the user's own
 * actions. list() first remembers the selected preset's id and empties both vectors. It then fills
 * them from the library, with showFolder or search, and makes the row texts in setRows. Finally it
 * selects the preset with the remembered id again. Row numbers depend on head rows, categories and
 * presets in that order, so categoryOfRow and presetOfRow are the only mapping the other methods
 * use.
 */
#include "editor/DatabaseBrowser.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "editor/BitmapFont.h"
#include "editor/SkinSettings.h"
#include "patch/Constants.h"
#include "patch/Patch.h"
#include "patch/ProgramBank.h"
#include "platform/os/ErrorMessages.h"

namespace morvo {

namespace {

// The root category, which enter() goes to and search() resets `current` to: id -1, empty name,
// parent -1, count 0, the same value `current` starts with.
const LibraryItem kRoot{-1, std::string(), -1, 0};

// Turns the drawing inside `r` (context coordinates) upside down in place: the rows from the
// first to the last that differ from the rectangle's top-left pixel, so the shape keeps its
// height. Only rows whose mirror lies inside the clip are exchanged.
void flipVertically(CDrawContext& context, CRect r) {
  // Adds the context's offset so that `r` and the surface clip are in the same pixel-buffer
  // coordinates.
  r.offset(context.getOffset().h, context.getOffset().v);
  const CRect clip = context.surfaceClip();
  const int left = std::max(r.left, clip.left), right = std::min(r.right, clip.right);
  const int top = std::max(r.top, clip.top), bottom = std::min(r.bottom, clip.bottom);
  // An empty intersection with the clip leaves the pixels untouched.
  if (left >= right || top >= bottom) return;
  uint32_t* pixels = context.pixels();
  if (!pixels) return;
  const int stride = context.stridePixels();
  const uint32_t paper = pixels[std::ptrdiff_t(top) * stride + left];
  // These start values make an all-paper area give r.top = bottom and r.bottom = top. For example,
  // top 10 and bottom 20 give r.top 20 and r.bottom 10, so the swap loop below never runs.
  int first = bottom, last = top - 1;
  for (int y = top; y < bottom; ++y) {
    const uint32_t* row = pixels + std::ptrdiff_t(y) * stride;
    for (int x = left; x < right; ++x) {
      if (row[x] == paper) continue;
      first = std::min(first, y);
      last = y;
      break;
    }
  }
  // Narrowed to the inked rows. With ink on rows 12 to 15, rows 12 and 15 are swapped, then 13 and
  // 14, and no other row moves.
  r.top = first;
  r.bottom = last + 1;
  for (int y = r.top, mirror = r.bottom - 1; y < mirror; ++y, --mirror) {
    if (y < clip.top || mirror >= clip.bottom) continue;
    uint32_t* a = pixels + std::ptrdiff_t(y) * stride;
    uint32_t* b = pixels + std::ptrdiff_t(mirror) * stride;
    for (int x = left; x < right; ++x) std::swap(a[x], b[x]);
  }
  context.markDirty();
}

}  // namespace

DatabaseBrowser::DatabaseBrowser(CControlListener* listener, long tag) : ScrollList(listener, tag) {}

DatabaseBrowser::~DatabaseBrowser() = default;

long DatabaseBrowser::onControlMessage(CView* sender, const ControlMessage& message) {
  // The base class handles every message first; this only adds the skin font and the stale mark.
  // The result is 0 for every message.
  ScrollList::onControlMessage(sender, message);
  if (message.code == kMsgApplySkin) {
    if (SkinLookup* skin = skinLookupOf(message))
      fontEmptyCategory = skin->getFont(message.instanceName(), "fontEmptyCategory");
  } else if (message.code == kMsgRefresh) {
    // Only marks the rows; the library is read later, when rebuildRows runs.
    markStale();
  }
  return 0;
}

std::string DatabaseBrowser::categoryRow(const LibraryItem& category) {
  char count[8];
  // The count is clamped to 0..999 and printed as three digits: 7 gives "007", 1234 gives "999"
  // and -5 gives "000". The eight-byte buffer holds the digits and the terminator.
  std::snprintf(count, sizeof count, "%03d", std::clamp(category.count, 0, 999));
  std::string row(1, '\x01');
  // The row is 0x01, three digits, 0x82 and the name, so the name starts at index 5; drawRow
  // depends on this layout.
  row.append(count).append(1, '\x82').append(category.text);
  return row;
}

// ---- Rows

std::string DatabaseBrowser::searchRow(const std::string& keyword, std::size_t found) {
  std::string row = "Search \"" + keyword + "\": ";
  // An empty result gives 'Search "x": nothing found'. Otherwise the count is followed by "preset"
  // or "presets": 1 gives "1 preset" and 12 gives "12 presets".
  if (found == 0) return row + "nothing found";
  return row + std::to_string(found) + (found == 1 ? " preset" : " presets");
}

int DatabaseBrowser::categoryOfRow(int row) const {
  const int c = row - headRows();
  // Categories come right after the head rows. With the up row and no busy row, headRows is 1, so
  // row 3 is category 2.
  return c >= 0 && c < int(categories.size()) ? c : -1;
}

int DatabaseBrowser::presetOfRow(int row) const {
  // Presets follow the categories. With two head rows and three categories, row 5 is preset 0 and
  // row 4 is category 2.
  const int p = row - headRows() - int(categories.size());
  return row >= 0 && p >= 0 && p < int(presets.size()) ? p : -1;
}

// Runs with `asked` false, so a rebuild triggered by a stale mark only glances at the library.
void DatabaseBrowser::rebuildRows() { list(); }

void DatabaseBrowser::relist() {
  // `asked` is true only during this rebuild, so that this one listing asks the library; later
  // stale rebuilds glance again.
  asked = true;
  rebuildNow();
  asked = false;
}

void DatabaseBrowser::list() {
  if (mode == kKeywordMode)
    search();
  else
    showFolder();
}

void DatabaseBrowser::showFolder() {
  // Row numbers shift when the lists change, so the selection is kept by preset id. INT_MIN stands
  // for no selected preset.
  const int kept = presetOfRow(selected) >= 0 ? presets[std::size_t(presetOfRow(selected))].id : INT_MIN;
  categories.clear();
  presets.clear();
  EditorLibrary* library = getLibrary(this);
  const auto look = asked ? EditorLibrary::LibraryLook::Asked : EditorLibrary::LibraryLook::Glance;
  busy = false;
  // On failure both lists are emptied again, because the library call may have filled them partly.
  // `busy` is set only when a library exists and reports that it was busy.
  if (!library || !library->listCategory(current.id, categories, presets, look)) {
    categories.clear();
    presets.clear();
    busy = library && library->libraryWasBusy();
  }
  setRows();
  selected = -1;
  for (std::size_t p = 0; p < presets.size(); ++p)
    if (presets[p].id == kept) selected = int(p) + headRows() + int(categories.size());
}

void DatabaseBrowser::search() {
  const int kept = presetOfRow(selected) >= 0 ? presets[std::size_t(presetOfRow(selected))].id : INT_MIN;
  categories.clear();
  presets.clear();
  // A search always leaves the root as the current category, so going back to folder mode through
  // the menu opens the root.
  current = kRoot;
  EditorLibrary* library = getLibrary(this);
  const auto look = asked ? EditorLibrary::LibraryLook::Asked : EditorLibrary::LibraryLook::Glance;
  busy = false;
  if (!library || !library->searchPresets(keyword.c_str(), presets, look)) {
    presets.clear();
    busy = library && library->libraryWasBusy();
  }
  setRows();
  selected = -1;
  for (std::size_t p = 0; p < presets.size(); ++p)
    if (presets[p].id == kept) selected = int(p) + headRows();
}

void DatabaseBrowser::setRows() {
  // beginRows and endRows bracket the rebuild; every row text is added between them in the order
  // headRows, categoryOfRow and presetOfRow expect.
  beginRows();
  clear();
  if (hasUpRow()) {
    std::string up("\x81(");
    up.append(current.text).append(1, ')');
    addLiteral(up);
  }
  // A search that did not get the library found nothing: it did not look.
  if (hasSearchRow()) addLiteral(busy ? "Search \"" + keyword + "\"" : searchRow(keyword, presets.size()));
  // The busy row comes right after the up row or search row, at busyRow().
  if (busy) addLiteral(kBusyRowText);
  for (const LibraryItem& c : categories) addLiteral(categoryRow(c));
  for (const LibraryItem& p : presets) addLiteral(p.text);
  endRows();
}

void DatabaseBrowser::enter(const LibraryItem& category) {
  // `current` is assigned before relist, so the listing uses the new category.
  current = category;
  selected = -1;
  resetScroll();
  relist();
}

// ---- Drawing

void DatabaseBrowser::drawRow(int row, const CRect& rowRectNow, const CRect& textRectNow) {
  // Without the offscreen surface nothing is drawn, not even the background.
  if (!offscreen) return;
  if (hasUpRow() && row == 0) {
    if (SkinBitmap* b = row == selected ? background : backgroundDisabled)
      b->draw(offscreen.get(), rowRectNow, CPoint(0, 0));
    BitmapFont* f = row == selected ? font : fontDisabled;
    if (!f) return;
    // The font's arrow points down (it opens menus); turned over, it leads up.
    const std::string& t = text(row);
    CRect arrow;
    // Draws the row's first character, the 0x81 glyph, and keeps in `arrow` the rectangle it
    // covered.
    f->drawString(offscreen.get(), t.c_str(), textRectNow, arrow, 1);
    // The flipped box is at most one glyph tall, so the top-left pixel used as paper and the rows
    // scanned all lie on the glyph's own line.
    const int glyphBottom = std::min(textRectNow.bottom, textRectNow.top + f->glyphHeight());
    flipVertically(*offscreen, CRect(textRectNow.left, textRectNow.top, arrow.right + 1, glyphBottom));
    CRect rest = textRectNow;
    rest.left = arrow.right + 1;
    CRect drawn;
    // Draws the rest of the row, the name in parentheses, after the glyph and shortened to fit the
    // width that remains.
    f->drawString(offscreen.get(), f->fitText(t.substr(1), rest.right - rest.left).c_str(), rest, drawn);
    return;
  }
  const int c = categoryOfRow(row);
  if (c < 0) {
    ScrollList::drawRow(row, rowRectNow, textRectNow);
    return;
  }
  const bool isSelected = row == selected;
  if (SkinBitmap* b = isSelected ? background : backgroundDisabled)
    b->draw(offscreen.get(), rowRectNow, CPoint(0, 0));
  BitmapFont* f = isSelected ? font : fontDisabled;
  // An empty category uses its own font whether or not it is selected, when the skin names one.
  if (categories[std::size_t(c)].count <= 0 && fontEmptyCategory) f = fontEmptyCategory;
  if (!f) return;
  // The folder glyph and the name, then the count right-aligned over the end of the row.
  const std::string& t = text(row);
  CRect drawn;
  // The count box is four digit widths wide and ends at the right edge of the text. With digits 7
  // pixels wide, it covers the last 28 pixels.
  const CRect digits(textRectNow.right - 4 * f->digitWidth(), textRectNow.top, textRectNow.right,
                     textRectNow.bottom);
  // A long name ends before the count instead of running under it.
  const std::string name = t.size() > 4 ? f->fitText(t.substr(4), digits.left - textRectNow.left) : "";
  f->drawString(offscreen.get(), name.c_str(), textRectNow, drawn);
  // Skipping the 0x01 byte leaves the three count digits for the right-hand box.
  f->drawString(offscreen.get(), t.c_str() + 1, digits, drawn, 3);
}

// ---- Selection and keys

bool DatabaseBrowser::selectRow(int row, const CPoint&) {
  if (row < 0) return false;
  // The busy row is tested first. When the up row exists it lies at row 1, so it never meets the
  // up-row test for row 0.
  if (busy && row == busyRow()) {
    relist();
    return true;
  }
  if (hasUpRow() && row == 0) {
    // A parent of -1 is the root, which needs no library lookup.
    if (current.parent == -1) {
      enter(kRoot);
      return true;
    }
    EditorLibrary* library = getLibrary(this);
    LibraryItem parent;
    parent.id = INT_MIN;
    if (!library || !library->findCategory(current.parent, parent)) return false;
    // A parent deleted meanwhile leaves the root to go to.
    enter(parent.id == INT_MIN ? kRoot : parent);
    return true;
  }
  if (const int c = categoryOfRow(row); c >= 0) {
    // A copy is passed because relist inside enter() clears `categories`, which would leave a
    // reference into it dangling.
    enter(LibraryItem(categories[std::size_t(c)]));
    return true;
  }
  const int p = presetOfRow(row);
  EditorLibrary* library = getLibrary(this);
  if (p < 0 || !library) return false;
  // A click on the preset that is already selected loads it again, but reports no change.
  const bool changed = row != selected;
  selected = row;
  setDirty(true);
  library->loadPreset(presets[std::size_t(p)].id);
  return changed;
}

long DatabaseBrowser::onKeyDown(VstKeyCode& key) {
  // Rebuilds stale rows first, so `presets` and `selected` are current before the step.
  ensureRows();
  EditorLibrary* library = getLibrary(this);
  int p = presetOfRow(selected);
  if (!library || p < 0) return -1;
  // The step is kept within 0..size-1; a key that is no step, or no selected preset, returns -1.
  if (!stepWithArrows(p, key, 0, int(presets.size()) - 1)) return -1;
  // Maps back to a row. With one head row and three categories, preset 4 is row 8.
  selected = headRows() + int(categories.size()) + p;
  setDirty(true);
  library->loadPreset(presets[std::size_t(p)].id);
  return 1;
}

// ---- The menu

bool DatabaseBrowser::rowRightClicked(int row, const CPoint& point) {
  EditorLibrary* library = getLibrary(this);
  if (!library || !getFrame()) return false;
  const int up = headRows();
  // `k` counts rows after the head rows, so k < c is a category and k >= c may be a preset. Head
  // rows give -1.
  const int k = row >= up ? row - up : -1;
  const int c = int(categories.size());
  const bool folder = mode == kFolderMode;
  MenuItemList items(MenuSeparator::kNone);
  items.add(folder ? "Keyword mode" : "Folder mode");
  // All four items are added in both modes, so their positions keep matching the Command numbers;
  // items that do not apply carry the "-D" prefix.
  items.add(folder ? "New Category" : "-DNew Category");
  items.add(folder && k >= 0 && k < c ? "Rename" : "-DRename");
  items.add(k >= 0 ? "Delete" : "-DDelete");
  PopupMenu menu;
  menu.setItemsPerColumn(16);
  const int chosen = menu.track(getFrame(), kRButton, toFrameCoordinates(getParentView(), point), items);
  switch (chosen) {
    case kSwitchMode:
      if (folder) {
        mode = kKeywordMode;
        // Only the mode changes here; Escape in the box calls cancelText, which goes back to
        // folder mode.
        openKeywordBox(point);
      } else {
        mode = kFolderMode;
        enter(current);
      }
      break;
    case kNewCategory:
      if (!folder) break;
      library->addCategory(current.id, "(new category)");
      relist();
      break;
    case kRename:
      if (folder && k >= 0 && k < c) openRenameBox(row, k);
      break;
    case kDelete:
      // Head rows never delete anything.
      if (k < 0) break;
      if (folder && k < c) {
        // The library asks about the category's contents, with a way back.
        library->deleteCategory(categories[std::size_t(k)].id);
      } else if (const int p = presetOfRow(row); p >= 0) {
        // The library may hold the only copy of a sound.
        const LibraryItem& preset = presets[std::size_t(p)];
        if (!confirmDestructive("Delete the preset " + quoted(preset.text) + " from the library?")) break;
        library->deletePreset(preset.id, preset.parent);
      }
      // Lists again even when the library's question cancelled the deletion.
      relist();
      break;
    // A dismissed menu reports that the click was not used.
    default: return false;
  }
  return true;
}

void DatabaseBrowser::openKeywordBox(const CPoint& point) {
  // As large as a row's text, centred on the click.
  const CRect t = rowTextRect(getFirstRow());
  // A rectangle one row tall and as wide as the row's text, whose vertical middle lies at the
  // click. For a height of 16 and a click at v 100, its top is 92.
  CRect at(t.left, 0, t.right, t.height());
  at.offset(size_.left, point.v - t.height() / 2);
  const CRect inFrame = toFrameCoordinates(getParentView(), at);
  EditBox::open(getEditorSection(), this, this, &inFrame, 0);
}

void DatabaseBrowser::openRenameBox(int row, int category) {
  // The category id is stored instead of its row, so the later setText renames the right category
  // even when the rows have changed since.
  renaming = categories[std::size_t(category)].id;
  CRect at = rowTextRect(row);
  at.offset(size_.left, size_.top);
  const CRect inFrame = toFrameCoordinates(getParentView(), at);
  // When the box does not open, nothing is left to rename.
  if (!EditBox::open(getEditorSection(), this, this, &inFrame, category)) renaming = -1;
}

std::string DatabaseBrowser::getText(int index) {
  if (mode == kKeywordMode) return keyword;
  // The index is a position among the shown categories; one out of range gives an empty name.
  return index >= 0 && index < int(categories.size()) ? categories[std::size_t(index)].text : std::string();
}

void DatabaseBrowser::setText(const char* newText, int) {
  // A null text counts as empty.
  const std::string t = newText ? newText : "";
  if (mode == kKeywordMode) {
    keyword = t;
    selected = -1;
    resetScroll();
    relist();
    return;
  }
  // The box renames the category it was opened for, wherever its row is now.
  const int id = renaming;
  // Cleared before the library call, so a second setText for the same box renames nothing.
  renaming = -1;
  EditorLibrary* library = getLibrary(this);
  if (id == -1 || !library) return;
  library->renameCategory(id, t.c_str());
  relist();
}

void DatabaseBrowser::cancelText(int) {
  renaming = -1;
  // Cancelling a rename only forgets it; cancelling the keyword goes back to folder mode and lists
  // again.
  if (mode != kKeywordMode) return;
  mode = kFolderMode;
  relist();
}

// ---- Drags and drops

bool DatabaseBrowser::canDragRow(int row) { return presetOfRow(row) >= 0; }

// Every row takes drops; dropTargetOf decides what is marked.
bool DatabaseBrowser::canDropOnRow(int) { return true; }

int DatabaseBrowser::getIndex() const {
  const int p = presetOfRow(dragged);
  return p >= 0 ? presets[std::size_t(p)].id : -1;
}

int DatabaseBrowser::dropTargetOf(DragSource* item, int row) {
  if (!item || item->getKind() != kDragBankRow) return kNoMark;
  if (item == static_cast<DragSource*>(this)) {
    // A preset moves only into another category, which a category row or the up row shows.
    if (mode == kKeywordMode || row < 0 || row == dragged || presetOfRow(dragged) < 0) return kNoMark;
    // A drop that would file the preset where it already is marks nothing. Preset rows and head
    // rows other than the up row map to the current category, so they mark nothing.
    return targetCategory(row) != current.id ? row : kNoMark;
  }
  if (!dynamic_cast<BankScrollList*>(item)) return kNoMark;
  // A bank-list program marks the up row or a category row; any other row marks the whole list.
  return (hasUpRow() && row == 0) || categoryOfRow(row) >= 0 ? row : kWholeList;
}

int DatabaseBrowser::targetCategory(int row) const {
  // The up row files into the parent, a category row into that category, and every other row,
  // including -1, into the current category.
  if (hasUpRow() && row == 0) return current.parent;
  if (const int c = categoryOfRow(row); c >= 0) return categories[std::size_t(c)].id;
  return current.id;
}

DuplicatePresets DatabaseBrowser::askAboutDuplicates(const std::vector<std::string>& names, bool forAll) {
  // The first names, then how many more, and that the one answer is for all of them.
  std::string detail;
  // Names a, b, c, d and e give "a, b, c and 2 more".
  const std::size_t shown = std::min<std::size_t>(names.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) detail.append(i ? ", " : "").append(names[i]);
  if (names.size() > shown)
    detail.append(" and ").append(std::to_string(names.size() - shown)).append(" more");
  if (forAll) detail.append("\n(one answer for all such presets of this drop)");
  const BoxAnswer answer =
      showError(MessageId::PresetAlreadyStored, BoxKind::Question, "Morvo Error", detail.c_str());
  // Any answer other than Yes skips the repeated presets.
  return answer == BoxAnswer::Yes ? DuplicatePresets::Add : DuplicatePresets::Skip;
}

void DatabaseBrowser::dropFiles(int row, const char* const* names, int count) {
  EditorLibrary* library = getLibrary(this);
  EditorFiles* files = getFiles(this);
  if (!library || !files || !names) return;
  const int target = targetCategory(row);
  // One question for the whole drop: the first file that holds names the library has already
  // (or that repeats a name of its own) asks it, and the answer stands for every such preset
  // of the drop, in this file and the ones after it.
  DuplicatePresets duplicates = DuplicatePresets::Ask;
  for (int k = 0; k < count; ++k) {
    const char* name = names[k];
    // Null and empty names are skipped, and the type is chosen from the last character only: a
    // name ending in b or B is read as a bank, one ending in p or P as a single patch.
    const std::size_t n = name ? std::strlen(name) : 0;
    if (n == 0) continue;
    const char last = name[n - 1];
    std::unique_ptr<ProgramBank> bank;
    std::unique_ptr<Patch> single;
    // `patches` borrows from `bank` or `single`, which own the patches until the end of this
    // iteration.
    std::vector<Patch*> patches;
    if (last == 'b' || last == 'B') {
      bank.reset(new (std::nothrow) ProgramBank());
      if (!bank || !files->readBankFile(name, *bank)) continue;
      for (int p = 0; p < kNumPrograms; ++p) patches.push_back(bank->getProgram(p));
    } else if (last == 'p' || last == 'P') {
      single.reset(new (std::nothrow) Patch());
      if (!single || !files->readPatchFile(name, *single)) continue;
      patches.push_back(single.get());
    } else {
      continue;
    }
    // Once there is an answer, later files are not checked.
    if (duplicates == DuplicatePresets::Ask) {
      std::vector<std::string> repeated;
      std::set<std::string> seen;
      for (Patch* p : patches) {
        const std::string preset = p->getName();
        // A name is repeated when it appeared earlier in the same file or the library holds it. A
        // bank named Pad, Pad and Lead, with Lead in the library, gives Pad and Lead.
        if (!seen.insert(preset).second || library->countPresetsNamed(preset.c_str()) > 0)
          repeated.push_back(preset);
      }
      // The answer stands for all when more than one name repeats or more files follow. With no
      // repeats, `duplicates` stays Ask.
      if (!repeated.empty()) duplicates = askAboutDuplicates(repeated, repeated.size() > 1 || k + 1 < count);
    }
    for (Patch* p : patches) library->storePreset(*p, target, duplicates);
    // Lists again after each file, not once after the whole drop.
    relist();
  }
}

void DatabaseBrowser::dropRow(int row, void** items, int) {
  // Only the first dragged item is used.
  auto* item = static_cast<DragSource*>(items[0]);
  EditorLibrary* library = getLibrary(this);
  if (!library) return;
  const int target = targetCategory(row);
  if (item == static_cast<DragSource*>(this)) {
    // Keyword mode shows no categories to move to: a preset stays where it is filed.
    if (row < 0 || row == dragged || mode == kKeywordMode) return;
    const int p = presetOfRow(dragged);
    if (p < 0) return;
    // A move lists again only when the library reports success.
    if (library->movePreset(presets[std::size_t(p)].id, target, current.id)) relist();
    return;
  }
  if (!dynamic_cast<BankScrollList*>(item)) return;
  const int program = item->getIndex();
  // Only program numbers from 0 to kNumPrograms-1 are stored.
  if (program < 0 || program >= kNumPrograms) return;
  if (!library->storeProgram(program, target)) return;
  relist();
}

}  // namespace morvo
