/*
 * Menu buttons that pop up a list of items, show the chosen one as their label and write the
 * choice into a bound block. MenuButton's mouse handling runs the popup and hands the zero-based
 * choice to onItemChosen, which subclasses extend to edit their block through EditorBlocks. Each
 * subclass fills its items on the skin message, binds its block on the bind message and shows the
 * block's value when data changes. TypeMenu serves the effect and filter menus from a table of
 * names and ids. The other menus list waves, bank files in the presets folder, or parameters that
 * a user control can target.
 */
#include "editor/MenuButton.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "editor/BitmapFont.h"
#include "editor/EditorTags.h"
#include "editor/SkinSettings.h"
#include "patch/ParameterTable.h"
#include "patch/ProgramBank.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"

namespace morvo {

namespace {

// The menu arrow the skin's fonts hold before the label.
constexpr char kMenuArrow[] = "\x81";

// "Osc1\Coarse1": the item of a parameter in the assignment menu.
std::string assignmentItem(const ParameterInfo& p) { return std::string(p.groupName) + "\\" + p.shortName; }

// The test looks only at the last four characters, lowered ASCII-wise, so "Pad.FXB" matches.
bool endsWithBankExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return tail == ".fxb";
}

}  // namespace

// ---- MenuButton

MenuButton::MenuButton(CControlListener* listener, long tag) : SkinLabel(listener, tag) {}

MenuButton::~MenuButton() = default;

// Buttons must equal one value exactly, so a left-and-right chord opens nothing.
bool MenuButton::acceptsButtons(int buttons) const { return buttons == kLButton || buttons == kRButton; }

void MenuButton::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  if (!acceptsButtons(buttons)) return;
  // The menu blocks; whatever happens meanwhile, this button lives until it returns.
  remember();
  // track returns a 1-based item or 0 when nothing was chosen.
  const int r = popup.track(getFrame(), buttons, toFrameCoordinates(getParentView(), where), items);
  if (r != 0) onItemChosen(r - 1);
  forget();
}

void MenuButton::onItemChosen(int index) { setLabel(items.getLeaf(index).c_str()); }

void MenuButton::drawContent(const CRect&) {
  if (!offscreen) return;
  if (BitmapFont* f = currentFont()) {
    // The choice fits beside the menu mark.
    const std::string name = f->fitText(label, textRect.right - textRect.left - f->textWidth(kMenuArrow));
    // drawStrings takes a null-terminated list: the arrow, then the name.
    const char* strings[] = {kMenuArrow, name.c_str(), nullptr};
    CRect drawn;
    f->drawStrings(offscreen.get(), strings, textRect, drawn);
  }
}

// The popup keeps the full item path, while the label shows only its last segment after the menu's
// separator.
void MenuButton::showValue(const std::string& name) {
  popup.currentItem = name;
  setLabel(splitPath(name, items.separator()).back().c_str());
}

// An invalid block leaves the previous binding in place; the result tells the caller whether
// binding happened.
bool MenuButton::bind(const ControlMessage& message) {
  const BlockId bound = boundBlock(this, message);
  if (!bound.valid()) return false;
  block = bound;
  setDirty(true);
  return true;
}

// ---- TypeMenu

void TypeMenu::onTypeMessage(const ControlMessage& message,
                             std::vector<TypeChoice> (EditorParameters::*table)()) {
  // The member-function pointer picks the table, so the effect and filter menus share this path.
  switch (message.code) {
    case kMsgApplySkin:
      // Both lists are rebuilt together so item k stays types[k]. Without parameters both stay
      // empty.
      items.clear();
      types.clear();
      if (EditorParameters* parameters = getParameters(message)) types = (parameters->*table)();
      for (const TypeChoice& type : types) items.add(type.name);
      break;
    case kMsgBindBlock: bind(message); break;
    case kMsgDataChanged: {
      EditorBlocks* blocks = getBlocks(this);
      // A copy made under the engine lock: a program change on another thread may be
      // rewriting the edit patch.
      const auto* type = blocks ? blocks->read<IntBlock>(block) : nullptr;
      if (!type) break;
      const int32_t id = type->value();
      // An id missing from the table leaves the label as it was.
      auto row = std::find_if(types.begin(), types.end(), [id](const TypeChoice& t) { return t.id == id; });
      if (row != types.end()) showValue(row->name);
      break;
    }
    default: break;
  }
}

void TypeMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  EditorBlocks* blocks = getBlocks(this);
  // Both lists are checked, so an index past either one writes nothing.
  if (!blocks || index < 0 || index >= items.size() || index >= int(types.size())) return;
  const int32_t id = types[std::size_t(index)].id;
  blocks->edit<IntBlock>(block, [id](IntBlock& type) { type.setValue(id); });
}

// ---- EffectTypeMenu

EffectTypeMenu::EffectTypeMenu(CControlListener* listener, long tag) : TypeMenu(listener, tag) {
  popup.setItemsPerColumn(20);
}

long EffectTypeMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  onTypeMessage(message, &EditorParameters::effectTypes);
  return 0;
}

// ---- FilterModeMenu

FilterModeMenu::FilterModeMenu(CControlListener* listener, long tag) : TypeMenu(listener, tag) {
  popup.setItemsPerColumn(32);
}

long FilterModeMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  onTypeMessage(message, &EditorParameters::filterTypes);
  return 0;
}

// ---- OscShapeMenu

OscShapeMenu::OscShapeMenu(CControlListener* listener, long tag) : MenuButton(listener, tag) {
  popup.setItemsPerColumn(20);
}

long OscShapeMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgApplySkin: {
      items.clear();
      // Items: "Off" at index 0, the waves sorted by byte order, "-", then six user slots.
      items.add("Off");
      EditorWaves* library = getWaves(message);
      std::vector<std::string> waves = library ? library->waveNames() : std::vector<std::string>();
      std::sort(waves.begin(), waves.end());
      // Wave names are the user's: their folders make submenus, nothing else is read into them.
      for (const std::string& wave : waves) items.addLiteral(wave);
      items.add("-");
      for (int i = 1; i <= 6; ++i) items.add("User-Defined\\User" + std::to_string(i));
      break;
    }
    case kMsgBindBlock: bind(message); break;
    case kMsgDataChanged: {
      // A copy made under the engine lock: a chunk loaded on a host thread rewrites the name.
      EditorBlocks* blocks = getBlocks(this);
      if (const auto* shape = blocks ? blocks->read<StringBlock>(block) : nullptr)
        showValue(shape->getString());
      break;
    }
    default: break;
  }
  return 0;
}

void OscShapeMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  EditorBlocks* blocks = getBlocks(this);
  if (!blocks || index < 0 || index >= items.size()) return;
  const std::string name = items.text(index);
  blocks->edit<StringBlock>(block, [&name](StringBlock& shape) { shape.setString(name.c_str()); });
}

// ---- BankNameMenu

BankNameMenu::BankNameMenu(CControlListener* listener, long tag) : MenuButton(listener, tag) {
  popup.setItemsPerColumn(16);
}

void BankNameMenu::showBankName(EditorPrograms* programs) {
  if (programs) setLabel(programs->bankName().c_str());
}

long BankNameMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code == kMsgRefresh) {
    showBankName(getPrograms(this));
  } else if (message.code == kMsgApplySkin) {
    items.clear();
    EditorHost* host = getHost(message);
    if (const auto folder = host ? host->installPath("", "presets") : std::nullopt) {
      std::vector<std::string> banks;
      std::error_code error;
      // The error_code overloads end the loop on an unreadable folder instead of throwing.
      for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end;
           it.increment(error)) {
        if (it->is_directory(error)) continue;
        const std::string file = it->path().filename().string();
        // "Pad.fxb" becomes "Pad". The length test rejects a bare ".fxb", which would give an
        // empty name.
        if (endsWithBankExtension(file) && file.size() > 4) banks.push_back(file.substr(0, file.size() - 4));
      }
      std::sort(banks.begin(), banks.end());
      for (const std::string& bank : banks) items.addLiteral(bank);
    }
    showBankName(getPrograms(message));
  }
  return 0;
}

// Only the left button reaches the popup; a right press is taken in mouse() first.
bool BankNameMenu::acceptsButtons(int buttons) const { return buttons == kLButton; }

void BankNameMenu::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  // This test uses a bit mask, so any press that includes the right button opens the name editor
  // instead of the menu.
  if (context->getMouseButtons() & kRButton) {
    // The edit box is served by this view's getText, getMaxLength and setText.
    EditBox::open(getEditorSection(), this, this, nullptr, 0);
    return;
  }
  MenuButton::mouse(context, where);
}

void BankNameMenu::onItemChosen(int index) {
  EditorPrograms* programs = getPrograms(this);
  EditorHost* host = getHost(this);
  EditorFiles* files = getFiles(this);
  if (!programs || !host || !files || index < 0 || index >= items.size()) return;
  const std::string chosen = items.text(index);
  // The bank in use, as it was read or saved: there is nothing to load.
  const bool unsaved = programs->bankHasUnsavedChanges();
  // With unsaved changes, even the current bank's name asks mayReplaceBank, because reloading
  // would drop the changes. A refusal leaves the label unchanged, since the base update comes
  // after.
  if (!unsaved && chosen == programs->bankName()) return;
  if (unsaved && !mayReplaceBank(*programs, chosen)) return;
  MenuButton::onItemChosen(index);
  // The bank is looked up in the presets folder as the chosen name plus ".fxb".
  if (const auto file = host->findInstallFile((chosen + ".fxb").c_str(), "presets"))
    files->loadBank(file->c_str());
}

std::string BankNameMenu::getText(int) { return label; }

std::size_t BankNameMenu::getMaxLength(int) { return ProgramBank::kMaxNameLength; }

void BankNameMenu::setText(const char* text, int) {
  EditorPrograms* programs = getPrograms(this);
  if (!programs) return;
  programs->setBankName(text);
  // What the bank keeps (a name is cut to its field).
  showBankName(programs);
}

// ---- UserAssignmentControlMenu

UserAssignmentControlMenu::UserAssignmentControlMenu(CControlListener* listener, long tag)
    : MenuButton(listener, tag) {
  popup.setItemsPerColumn(16);
}

long UserAssignmentControlMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgApplySkin:
      items.clear();
      items.add("Off");
      // Only user-assignable parameters appear, as group and short name after "Off".
      for (const ParameterInfo& p : ParameterTable)
        if (p.userAssignable) items.add(assignmentItem(p));
      break;
    case kMsgBindBlock: bind(message); break;
    case kMsgSelectIndex:
      // The message's second value selects the user control; -1 means none, and nothing is then
      // read or written.
      userControl_ = int(message.second);
      refresh();
      break;
    case kMsgDataChanged: refresh(); break;
    default: break;
  }
  return 0;
}

void UserAssignmentControlMenu::refresh() {
  EditorBlocks* blocks = getBlocks(this);
  const auto* a = blocks && userControl_ != -1 ? blocks->read<UserAssignBlock>(block) : nullptr;
  if (!a) return;
  // The target is read for this view's row() and the selected control; an invalid target means
  // unassigned.
  const ParamId target = a->getTarget(row(), userControl_);
  if (!target.valid()) {
    popup.currentItem = "Off";
    setLabel("Off");
    setLook(kLookDisabled);
  } else {
    // The popup's current item is set to the short name, not the group-qualified item text.
    popup.currentItem = parameterInfo(target).shortName;
    setLabel(parameterInfo(target).shortName);
    setLook(kLookNormal);
  }
  setDirty(true);
}

void UserAssignmentControlMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  EditorBlocks* blocks = getBlocks(this);
  // Without a user control or a block a choice only shows: no row is written.
  if (!blocks || userControl_ == -1 || index < 0 || index >= items.size()) return;
  ParamId target;
  // Item 0 is "Off", so the target stays invalid and the row's assignment is cleared.
  if (index != 0) {
    const std::string& chosen = items.text(index);
    // The chosen text is matched by rebuilding each parameter's item text. When nothing matches,
    // the target stays invalid and the assignment is cleared.
    for (ParamId p : allParameters())
      if (parameterInfo(p).userAssignable && assignmentItem(parameterInfo(p)) == chosen) {
        target = p;
        break;
      }
  }
  // Row and control are copied first, so the edit uses the values taken at the moment of choice.
  const int r = row();
  const int control = userControl_;
  blocks->edit<UserAssignBlock>(block, [&](UserAssignBlock& a) {
    if (target.valid())
      a.setTarget(r, control, target);
    else
      a.clearTarget(r, control);
  });
}

}  // namespace morvo
