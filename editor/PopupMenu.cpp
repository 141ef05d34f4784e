/*
 * Builds and runs the synthesizer's popup menus. A MenuItemList holds item texts, and each text
 * may be a path that its separator splits into nested submenus. PopupMenu::build turns the list
 * into a kit CMenu with column breaks, separators, greyed items and checked items. track shows
 * that menu, or hands it to a process-wide chooser function when one is set, and returns the
 * 1-based item number, with 0 for no choice. ProgramMenu, BankMenu and NoteMenu each fill a list
 * in their constructor, track it at once and act on the choice through the owner's programs and
 * files or the control's value.
 */
#include "editor/PopupMenu.h"

#include <algorithm>
#include <map>

#include "editor/EditBox.h"
#include "editor/SkinControl.h"
#include "editor/SkinSettings.h"
#include "patch/Constants.h"
#include "patch/NoteName.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"

namespace morvo {

namespace {

// Only kPath splits item texts, at a backslash. kNone gives the empty separator, which splitPath
// treats as no split at all.
const std::string& separatorText(MenuSeparator kind) {
  static const std::string path = "\\";
  static const std::string none;
  return kind == MenuSeparator::kPath ? path : none;
}

// One chooser is shared by every menu, and setChooser replaces it for all of them. While it is
// empty, track lets the kit run the menu.
PopupMenu::Chooser& chooser() {
  static PopupMenu::Chooser c;
  return c;
}

// The menus of an editor look like its skin: the "PopupMenu" section, key by key over the
// kit's own look.
MenuLook menuLookOf(CFrame* frame) {
  MenuLook look;
  auto* skin = frame ? dynamic_cast<SkinLookup*>(frame->getEditor()) : nullptr;
  if (!skin) return look;
  const std::string section = "PopupMenu";
  skin->getColor(section, "backgroundColor", look.background);
  skin->getColor(section, "foregroundColor", look.text);
  skin->getColor(section, "selectedBackgroundColor", look.hotBackground);
  skin->getColor(section, "selectedForegroundColor", look.hotText);
  skin->getColor(section, "disabledColor", look.greyText);
  skin->getColor(section, "borderColor", look.rule);
  // The font is read as a number only when the key is present with some text.
  if (!skin->getString(section, "font").empty()) look.font = skin->getInt(section, "font");
  return look;
}

}  // namespace

// ---- MenuItemList

MenuItemList::MenuItemList(MenuSeparator separator) : separator_(separator) {}

MenuItemList::MenuItemList(const char* const* strings, MenuSeparator separator) : separator_(separator) {
  addAll(strings);
}

// Empty texts are dropped here, but onChanged still runs.
void MenuItemList::add(const std::string& text) {
  if (!text.empty()) items_.push_back(Item{text, false});
  onChanged();
}

void MenuItemList::addLiteral(const std::string& text) {
  // Literal items keep any text, the empty one included, and itemFlags never reads a leading '-'
  // in them as a separator or greyed mark.
  items_.push_back(Item{text, true});
  onChanged();
}

void MenuItemList::addAll(const char* const* strings) {
  // A null array or the first null pointer ends the list, and empty strings are skipped.
  for (; strings && *strings; ++strings)
    if (**strings) items_.push_back(Item{*strings, false});
  onChanged();
}

void MenuItemList::clear() {
  items_.clear();
  onChanged();
}

void MenuItemList::swapItems(int i, int j) {
  // Equal or out-of-range indices leave the list as it is.
  if (i == j || i < 0 || j < 0 || i >= size() || j >= size()) return;
  std::swap(items_[std::size_t(i)], items_[std::size_t(j)]);
}

const std::string& MenuItemList::text(int i) const {
  static const std::string empty;
  // Out-of-range indices give a shared empty string, so getLeaf and the menus need no range check.
  return i >= 0 && i < size() ? items_[std::size_t(i)].text : empty;
}

bool MenuItemList::isLiteral(int i) const { return i >= 0 && i < size() && items_[std::size_t(i)].literal; }

// splitPath always returns at least one part, so back() exists; "A\B" gives "B".
std::string MenuItemList::getLeaf(int i) const { return splitPath(text(i), separator()).back(); }

const std::string& MenuItemList::separator() const { return separatorText(separator_); }

std::vector<std::string> splitPath(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  // Without a separator the whole text is a single part.
  if (separator.empty()) {
    parts.push_back(text);
    return parts;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // The text after the last separator is always added. So "A\B\x" gives A, B and x, and a text
  // ending in the separator gives an empty last part.
  parts.push_back(text.substr(start));
  return parts;
}

// ---- PopupMenu

void PopupMenu::setChooser(Chooser c) { chooser() = std::move(c); }

PopupMenu::ItemLook PopupMenu::itemFlags(const CMenu& parent, const std::string& text, bool isItem,
                                         bool literal) const {
  ItemLook look{0, text};
  const int n = parent.count();
  // The count is of the entries already in this parent, and a new column starts every
  // itemsPerColumn_ entries. With 16 per column, the 17th entry (n = 16) carries the break.
  if (n != 0 && n % itemsPerColumn_ == 0) look.flags |= kMenuBarBreak;
  // In non-literal text a leading "-D" shows the rest greyed, so "-DPaste" gives a grey "Paste".
  // Any other leading '-' makes a separator.
  if (!literal && !text.empty() && text[0] == '-') {
    if (text.size() > 1 && text[1] == 'D') {
      look.text = text.substr(2);
      look.flags |= kMenuGrayed;
    } else {
      look.flags |= kMenuSeparator;
    }
  }
  // Only leaf items are checked, and only when their text equals currentItem. Path components
  // become submenus.
  if (isItem) {
    if (text == currentItem) look.flags |= kMenuChecked;
  } else {
    look.flags |= kMenuPopup;
  }
  return look;
}

std::unique_ptr<CMenu> PopupMenu::build(const MenuItemList& list) const {
  auto root = std::make_unique<CMenu>();
  // Keys join the components with the separator, so "A\B\x" and "AB\y" never share a submenu.
  std::map<std::string, CMenu*> submenus;
  const std::string& separator = list.separator();
  // Each path component is looked up by its joined prefix. A missing submenu is made on first use,
  // with the flags of the item that needed it, and later items with the same prefix land in it.
  for (int i = 0; i < list.size(); ++i) {
    const bool literal = list.isLiteral(i);
    CMenu* parent = root.get();
    std::vector<std::string> parts = splitPath(list.text(i), separator);
    std::string key;
    for (std::size_t c = 0; c + 1 < parts.size(); ++c) {
      if (c > 0) key += separator;
      key += parts[c];
      auto found = submenus.find(key);
      if (found != submenus.end()) {
        parent = found->second;
        continue;
      }
      const ItemLook look = itemFlags(*parent, parts[c], false, literal);
      CMenu* sub = parent->appendSubmenu(look.flags, look.text);
      submenus.emplace(key, sub);
      parent = sub;
    }
    const ItemLook look = itemFlags(*parent, parts.back(), true, literal);
    // Command ids are the list index plus 1, which leaves 0 for no choice.
    parent->append(look.flags, i + 1, look.text);
  }
  return root;
}

int PopupMenu::track(CFrame* frame, int buttons, const CPoint& point, const MenuItemList& list) const {
  const std::unique_ptr<CMenu> menu = build(list);
  menu->setLook(menuLookOf(frame));
  int result = 0;
  // A set chooser replaces the kit's tracking even when there is no frame. A right click lets both
  // buttons choose.
  if (chooser())
    result = chooser()(*menu, frame, point, buttons);
  else if (frame)
    result = menu->track(frame, point, (buttons & kRButton) ? kLButton | kRButton : kLButton);
  // Any result outside 0..size, a negative one included, becomes 0.
  return result >= 0 && result <= list.size() ? result : 0;
}

// ---- ProgramMenu

ProgramMenu::ProgramMenu(CControl* control, int buttons, const CPoint& point) {
  EditorPrograms* programs = getPrograms(control);
  if (!programs) return;
  setItemsPerColumn(16);
  MenuItemList list(MenuSeparator::kNone);
  // Program names are added as literal items, so an empty name or one starting with '-' still
  // shows as a plain entry. The current program's name gets the check.
  for (int32_t i = 0; i < kNumPrograms; ++i) list.addLiteral(programs->programNameAt(i));
  currentItem = list.text(programs->program());
  const CPoint at = toFrameCoordinates(control->getParentView(), point);
  const int r = track(control->getFrame(), buttons, at, list);
  // Item r is program r - 1.
  if (r > 0) programs->setProgram(r - 1);
}

// ---- BankMenu

bool mayReplaceBank(EditorPrograms& programs, const std::string& incoming) {
  // A bank without unsaved changes is replaced without asking.
  if (!programs.bankHasUnsavedChanges()) return true;
  const std::string what = incoming.empty() ? "another bank" : "the bank " + quoted(incoming);
  return confirmDestructive("Load " + what + "?\nThe changes to the bank " + quoted(programs.bankName()) +
                            " that are not saved to a file will be lost.");
}

BankMenu::BankMenu(CView* owner, EditableString* editable, int buttons, const CPoint& point, int program,
                   const CRect& rect) {
  EditorPrograms* programs = getPrograms(owner);
  EditorFiles* files = getFiles(owner);
  if (!programs || !files) return;
  setItemsPerColumn(16);
  MenuItemList list(MenuSeparator::kNone);
  // The switch below compares r with the kWrite..kSavePreset constants, so the order of this list
  // decides which action each entry runs. The "-" separator also takes a number.
  for (const char* item : {"Write", "Export", "Import", "Import Sysex", "Rename", "Clear", "Copy", "Paste",
                           "-", "Load Bank", "Save Bank", "Load Preset", "Save Preset"})
    list.add(std::string(item) == "Paste" && !programs->hasClipboardProgram() ? "-DPaste" : item);
  CFrame* frame = owner->getFrame();
  void* window = reinterpret_cast<void*>(frame->getOuterWindow());
  const int r = track(frame, buttons, toFrameCoordinates(owner->getParentView(), point), list);
  switch (r) {
    case kWrite: programs->writeProgram(); break;
    case kExport: files->exportPatchText(window, program); break;
    case kImport: files->importPatchText(window, program); break;
    case kImportSysex: files->importSysex(window); break;
    case kRename: {
      const CRect at = toFrameCoordinates(owner->getParentView(), rect);
      if (editable) EditBox::open(editable->getEditorSection(), editable, owner, &at, program);
      break;
    }
    // Clearing asks first, and a refusal returns before `changed` is set.
    case kClear:
      if (!confirmDestructive("Clear the program " + quoted(programs->programNameAt(program)) +
                              "?\nIts sound and its name give way to the initial patch."))
        return;
      programs->initProgram(program);
      break;
    case kCopy: programs->copyProgramToClipboard(program); break;
    case kPaste: programs->pasteProgram(program); break;
    case kLoadBank:
      if (!mayReplaceBank(*programs, "")) return;
      files->loadBankDialog(window);
      break;
    case kSaveBank: files->saveBankDialog(window); break;
    case kLoadPreset: files->loadPatchDialog(window, program); break;
    case kSavePreset: files->savePatchDialog(window, program); break;
    default: return;
  }
  // `changed` is set only for choices that replace or alter the bank's programs or names. Write,
  // Export, Copy and the two saves do not count.
  changed = r == kImport || r == kImportSysex || r == kRename || r == kClear || r == kPaste ||
            r == kLoadBank || r == kLoadPreset;
}

// ---- NoteMenu

float NoteMenu::valueOfItem(int r) {
  // r is the 1-based item, so item 49 is n = 0. n moves a tenth of a step away from zero before (n
  // + 48) / 96 is taken; item 50 gives 49.1 / 96 ≈ 0.511.
  const int n = r - 49;
  const double d = n > 0 ? 0.1 : -0.1;
  return float((double(n) + d + 48.0) / 96.0);
}

NoteMenu::NoteMenu(CControl* control, int buttons, const CPoint& point, int index, CDrawContext* context) {
  if (!control) return;
  // The menu shows twelve note names per column, and currentItem checks the name at `index`.
  setItemsPerColumn(12);
  MenuItemList list(MenuSeparator::kNone);
  for (int i = 0; i < kNotes; ++i) list.add(formatNoteName(i));
  currentItem = list.text(index);
  const CPoint at = toFrameCoordinates(control->getParentView(), point);
  const int r = track(control->getFrame(), buttons, at, list);
  if (r <= 0) return;
  // The value is set first, then the control's listener is called with the draw context. That
  // sends the choice where the control's own changes go.
  control->setValue(valueOfItem(r));
  if (CControlListener* listener = control->getListener()) listener->valueChanged(context, control);
}

}  // namespace morvo
