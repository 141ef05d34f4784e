#include "editor/MenuButton.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/MyVsti.h"
#include "editor/BitmapFont.h"
#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "editor/SkinSettings.h"
#include "engine/effects/Effect.h"
#include "engine/voice/Filter.h"
#include "engine/waves/WaveLibrary.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/gui/AEffGUIEditor.h"

namespace morvo {

namespace {

// The menu arrow the skin's fonts hold before the label.
constexpr char kMenuArrow[] = "\x81";

MyVsti* synthOfMessage(const ControlMessage& message) {
  AEffGUIEditor* editor = message.editor();
  return editor ? dynamic_cast<MyVsti*>(editor->getEffect()) : nullptr;
}

// "Osc1\Coarse1": the item of a parameter in the assignment menu.
std::string assignmentItem(const ParameterInfo& p) { return std::string(p.groupName) + "\\" + p.shortName; }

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

MyVsti* MenuButton::synth() const {
  // Also while the button's page is hidden, when a block change reaches it.
  CFrame* frame = getFrame();
  AEffGUIEditor* editor = frame ? frame->getEditor() : nullptr;
  return editor ? dynamic_cast<MyVsti*>(editor->getEffect()) : nullptr;
}

bool MenuButton::acceptsButtons(int buttons) const { return buttons == kLButton || buttons == kRButton; }

void MenuButton::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  if (!acceptsButtons(buttons)) return;
  // The menu blocks; whatever happens meanwhile, this button lives until it returns.
  remember();
  const int r = popup.track(getFrame(), buttons, toFrameCoordinates(getParentView(), where), items);
  if (r != 0) onItemChosen(r - 1);
  forget();
}

void MenuButton::onItemChosen(int index) { setLabel(items.getLeaf(index).c_str()); }

void MenuButton::drawContent(const CRect&) {
  if (!offscreen) return;
  if (BitmapFont* f = currentFont()) {
    const char* strings[] = {kMenuArrow, label.c_str(), nullptr};
    CRect drawn;
    f->drawStrings(offscreen.get(), strings, textRect, drawn);
  }
}

void MenuButton::showValue(const std::string& name) {
  popup.currentItem = name;
  setLabel(splitPath(name, items.separator()).back().c_str());
}

bool MenuButton::bind(const ControlMessage& message) {
  auto* bound = reinterpret_cast<PatchBlock*>(message.second);
  auto* owner = reinterpret_cast<MyVsti*>(message.first);
  if (!bound) return false;
  block = bound;
  blockNumber = {};
  if (owner)
    for (BlockId n : allBlocks())
      if (owner->getEditPatch().getBlock(n) == bound) {
        blockNumber = n;
        break;
      }
  setDirty(true);
  return true;
}

void MenuButton::announce() {
  CFrame* frame = getFrame();
  auto* editor = frame ? dynamic_cast<MyVstiEditor*>(frame->getEditor()) : nullptr;
  if (editor && blockNumber.valid()) editor->blockEdited(blockNumber, this);
}

// ---- EffectTypeMenu

EffectTypeMenu::EffectTypeMenu(CControlListener* listener, long tag) : MenuButton(listener, tag) {
  popup.setItemsPerColumn(20);
}

long EffectTypeMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgApplySkin:
      items.clear();
      for (int i = 0; effectTypeTable[i].id != -1; ++i) items.add(effectTypeTable[i].name);
      break;
    case kMsgBindBlock: bind(message); break;
    case kMsgDataChanged:
      if (auto* type = dynamic_cast<IntBlock*>(block)) {
        int row = -1;
        {
          // A program change on the audio thread may be rewriting the edit patch.
          const auto lock = lockEditPatch(this);
          row = effectMenuIndex(type->value());
        }
        if (row >= 0) showValue(effectTypeTable[row].name);
      }
      break;
    default: break;
  }
  return 0;
}

void EffectTypeMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  auto* type = dynamic_cast<IntBlock*>(block);
  MyVsti* s = synth();
  if (!type || !s || index < 0 || index >= items.size()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(s->engineLock());
    type->setValue(effectTypeTable[index].id);
  }
  announce();
}

// ---- FilterModeMenu

FilterModeMenu::FilterModeMenu(CControlListener* listener, long tag) : MenuButton(listener, tag) {
  popup.setItemsPerColumn(32);
}

long FilterModeMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgApplySkin:
      items.clear();
      for (int i = 0; filterTypeTable[i].id != -1; ++i) items.add(filterTypeTable[i].name);
      break;
    case kMsgBindBlock: bind(message); break;
    case kMsgDataChanged:
      if (auto* mode = dynamic_cast<IntBlock*>(block)) {
        int row = -1;
        {
          // A program change on the audio thread may be rewriting the edit patch.
          const auto lock = lockEditPatch(this);
          row = filterMenuIndex(mode->value());
        }
        if (row >= 0) showValue(filterTypeTable[row].name);
      }
      break;
    default: break;
  }
  return 0;
}

void FilterModeMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  auto* mode = dynamic_cast<IntBlock*>(block);
  MyVsti* s = synth();
  if (!mode || !s || index < 0 || index >= items.size()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(s->engineLock());
    mode->setValue(filterTypeTable[index].id);
  }
  announce();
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
      items.add("Off");
      std::vector<std::string> waves;
      MyVsti* s = synthOfMessage(message);
      if (const WaveLibrary* library = s ? s->waveLibrary() : nullptr) {
        for (const auto& archive : library->archives())
          if (archive && archive->mounted())
            for (const auto& [name, entry] : archive->directory())
              if (entry.header.codec & VfsArchive::kListedWave) waves.push_back(name);
        for (const auto& [name, file] : library->externalWaves()) waves.push_back(name);
      }
      std::sort(waves.begin(), waves.end());
      // Wave names are the user's: their folders make submenus, nothing else is read into them.
      for (const std::string& wave : waves) items.addLiteral(wave);
      items.add("-");
      for (int i = 1; i <= 6; ++i) items.add("User-Defined\\User" + std::to_string(i));
      break;
    }
    case kMsgBindBlock: bind(message); break;
    case kMsgDataChanged:
      if (auto* shape = dynamic_cast<StringBlock*>(block)) showValue(shape->getString());
      break;
    default: break;
  }
  return 0;
}

void OscShapeMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  auto* shape = dynamic_cast<StringBlock*>(block);
  MyVsti* s = synth();
  if (!shape || !s || index < 0 || index >= items.size()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(s->engineLock());
    shape->setString(items.text(index).c_str());
  }
  announce();
}

// ---- BankNameMenu

BankNameMenu::BankNameMenu(CControlListener* listener, long tag) : MenuButton(listener, tag) {
  popup.setItemsPerColumn(16);
}

void BankNameMenu::showBankName(MyVsti* s) {
  if (!s) return;
  // A chunk loaded on a host thread renames the bank under the engine lock.
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(s->engineLock());
    name = s->getBank().getName();
  }
  setLabel(name.c_str());
}

long BankNameMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code == kMsgRefresh) {
    showBankName(synth());
  } else if (message.code == kMsgApplySkin) {
    items.clear();
    MyVsti* s = synthOfMessage(message);
    if (const auto folder = s ? s->makeInstallPath("", "presets") : std::nullopt) {
      std::vector<std::string> banks;
      std::error_code error;
      for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end;
           it.increment(error)) {
        if (it->is_directory(error)) continue;
        const std::string file = it->path().filename().string();
        if (endsWithBankExtension(file) && file.size() > 4) banks.push_back(file.substr(0, file.size() - 4));
      }
      std::sort(banks.begin(), banks.end());
      for (const std::string& bank : banks) items.addLiteral(bank);
    }
    showBankName(s);
  }
  return 0;
}

bool BankNameMenu::acceptsButtons(int buttons) const { return buttons == kLButton; }

void BankNameMenu::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  if (context->getMouseButtons() & kRButton) {
    EditBox::open(getEditorSection(), this, this, nullptr, 0);
    return;
  }
  MenuButton::mouse(context, where);
}

void BankNameMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  MyVsti* s = synth();
  if (!s || index < 0 || index >= items.size()) return;
  if (const auto file = s->makeInstallPath((items.text(index) + ".fxb").c_str(), "presets"))
    s->loadBankFile(findFileIgnoringCase(*file).c_str(), s->getBank());
}

std::string BankNameMenu::getText(int) { return label; }

void BankNameMenu::setText(const char* text, int) {
  MyVsti* s = synth();
  if (!s) return;
  {
    std::lock_guard<std::recursive_mutex> lock(s->engineLock());
    s->getBank().setName(text);
  }
  // What the bank keeps (a name is cut to its field).
  showBankName(s);
}

// ---- UserAssignmentControlMenu

UserAssignmentControlMenu::UserAssignmentControlMenu(CControlListener* listener, long tag)
    : MenuButton(listener, tag) {
  popup.setItemsPerColumn(16);
}

UserAssignBlock* UserAssignmentControlMenu::assignments() const {
  return dynamic_cast<UserAssignBlock*>(block);
}

long UserAssignmentControlMenu::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgApplySkin:
      items.clear();
      items.add("Off");
      for (const ParameterInfo& p : ParameterTable)
        if (p.userAssignable) items.add(assignmentItem(p));
      break;
    case kMsgBindBlock: bind(message); break;
    case kMsgSelectIndex:
      userControl_ = int(message.second);
      refresh();
      break;
    case kMsgDataChanged: refresh(); break;
    default: break;
  }
  return 0;
}

void UserAssignmentControlMenu::refresh() {
  UserAssignBlock* a = assignments();
  if (!a || userControl_ == -1) return;
  const ParamId target = a->getTarget(row(), userControl_);
  if (!target.valid()) {
    popup.currentItem = "Off";
    setLabel("Off");
    setLook(kLookDisabled);
  } else {
    popup.currentItem = parameterInfo(target).shortName;
    setLabel(parameterInfo(target).shortName);
    setLook(kLookNormal);
  }
  setDirty(true);
}

void UserAssignmentControlMenu::onItemChosen(int index) {
  MenuButton::onItemChosen(index);
  UserAssignBlock* a = assignments();
  MyVsti* s = synth();
  // Without a user control or a block a choice only shows: no row is written.
  if (!a || !s || userControl_ == -1 || index < 0 || index >= items.size()) return;
  ParamId target;
  if (index != 0) {
    const std::string& chosen = items.text(index);
    for (ParamId p : allParameters())
      if (parameterInfo(p).userAssignable && assignmentItem(parameterInfo(p)) == chosen) {
        target = p;
        break;
      }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(s->engineLock());
    if (target.valid())
      a->setTarget(row(), userControl_, target);
    else
      a->clearTarget(row(), userControl_);
  }
  announce();
}

}  // namespace morvo
