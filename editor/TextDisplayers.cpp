#include "editor/TextDisplayers.h"

#include "core/MyVsti.h"
#include "editor/BitmapFont.h"
#include "editor/MyVstiEditor.h"
#include "editor/PopupMenu.h"
#include "editor/SkinSettings.h"
#include "patch/Constants.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"

namespace morvo {

namespace {

MyVsti* synthOf(const CView* view) {
  MyVstiEditor* editor = getEditor(view);
  return editor ? editor->getEffect() : nullptr;
}

}  // namespace

// ---- StringDisplayer

StringDisplayer::StringDisplayer(CControlListener* listener, long tag) : SkinLabel(listener, tag) {}

StringDisplayer::~StringDisplayer() = default;

long StringDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock)
    block = dynamic_cast<StringBlock*>(reinterpret_cast<PatchBlock*>(message.second));
  else if (message.code == kMsgDataChanged && block)
    setLabel(getText(0).c_str());
  return 0;
}

std::string StringDisplayer::getText(int) {
  if (!block) return std::string();
  auto lock = lockEditPatch(this);
  return block->getString();
}

void StringDisplayer::setText(const char* text, int) {
  if (!block) return;
  {
    auto lock = lockEditPatch(this);
    block->setString(text);
  }
  if (MyVstiEditor* editor = getEditor(this)) editor->blockEdited(block->getIndex(), this);
}

void StringDisplayer::mouse(CDrawContext* context, CPoint&) {
  if (!getMouseEnabled() || !context || !(context->getMouseButtons() & kRButton)) return;
  EditBox::open(getEditorSection(), this, this, nullptr, 0);
}

// ---- TuningScaleDisplayer

TuningScaleDisplayer::TuningScaleDisplayer(CControlListener* listener, long tag) : SkinLabel(listener, tag) {}

TuningScaleDisplayer::~TuningScaleDisplayer() = default;

long TuningScaleDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = dynamic_cast<StringBlock*>(reinterpret_cast<PatchBlock*>(message.second));
  } else if (message.code == kMsgDataChanged) {
    MyVsti* synth = synthOf(this);
    if (!synth) return 0;
    std::string name;
    {
      std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
      if (synth->getUseGlobalTuning())
        name = synth->getGlobalTuning().getString();
      else if (block)
        name = block->getString();
      else
        return 0;
    }
    setLabel(name.c_str());
  }
  return 0;
}

void TuningScaleDisplayer::mouse(CDrawContext* context, CPoint&) {
  if (!getMouseEnabled() || !context || !(context->getMouseButtons() & kLButton)) return;
  MyVsti* synth = synthOf(this);
  CFrame* frame = getFrame();
  if (synth && frame) synth->loadTuningDialog(reinterpret_cast<void*>(frame->getOuterWindow()));
}

// ---- CurrentPresetNameDisplayer

CurrentPresetNameDisplayer::CurrentPresetNameDisplayer(CControlListener* listener, long tag)
    : SkinLabel(listener, tag) {}

CurrentPresetNameDisplayer::~CurrentPresetNameDisplayer() = default;

long CurrentPresetNameDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  // A refresh shows the name of the program playing now: the display may have missed the
  // notifications while the editor was closed.
  if (message.code == kMsgRefresh) {
    if (MyVsti* synth = synthOf(this)) {
      char name[64] = {};  // names are at most 24 characters
      synth->getProgramName(name);
      setLabel(name);
    }
  }
  return 0;
}

void CurrentPresetNameDisplayer::drawContent(const CRect& rect) {
  if (!offscreen) return;
  if (SkinBitmap* bitmap = currentBackground()) bitmap->draw(offscreen.get(), rect, CPoint(0, 0));
  if (BitmapFont* f = currentFont()) {
    const char* strings[] = {"\x81", label.c_str(), nullptr};
    CRect drawn;
    f->drawStrings(offscreen.get(), strings, textRect, drawn);
  }
}

void CurrentPresetNameDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  // The display takes the keys: its arrow keys step through the programs.
  if (CFrame* frame = getFrame()) frame->setFocusView(this);
  const int buttons = context->getMouseButtons();
  if (buttons & kRButton) {
    MyVsti* synth = synthOf(this);
    if (!synth) return;
    BankMenu menu(this, this, kRButton, where, synth->getProgram(), getViewSize());
    if (menu.changed) setDirty(true);
    return;
  }
  ProgramMenu(this, buttons, where);
}

long CurrentPresetNameDisplayer::onKeyDown(VstKeyCode& key) {
  MyVsti* synth = synthOf(this);
  if (!synth) return -1;
  int program = synth->getProgram();
  if (!stepWithArrows(program, key, 0, kNumPrograms - 1)) return -1;
  synth->setProgram(program);
  return 1;
}

std::string CurrentPresetNameDisplayer::getText(int) { return label; }

void CurrentPresetNameDisplayer::setText(const char* text, int index) {
  if (MyVsti* synth = synthOf(this)) synth->setProgramNameAt(index, text ? text : "");
}

}  // namespace morvo
