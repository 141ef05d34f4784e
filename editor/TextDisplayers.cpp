/*
 * Three label views that show text kept in the editor model. StringDisplayer takes one StringBlock
 * when a block is bound and relabels itself from it on each data change. As an EditableString it
 * also serves the edit box that a right click opens: getText and getMaxLength feed the box, and
 * setText writes the result back into the block. TuningScaleDisplayer shows either the global
 * tuning name or its block's string, and a left click opens a tuning-file dialog.
 * CurrentPresetNameDisplayer takes the current program's name on refresh, draws it after a menu
 * mark, opens menus on clicks and changes program on arrow keys.
 */
#include "editor/TextDisplayers.h"

#include "editor/BitmapFont.h"
#include "editor/EditorModel.h"
#include "editor/PopupMenu.h"
#include "editor/SkinSettings.h"
#include "patch/Constants.h"
#include "patch/Patch.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/TuningScaleBlock.h"

namespace morvo {

// ---- StringDisplayer

StringDisplayer::StringDisplayer(CControlListener* listener, long tag) : SkinLabel(listener, tag) {}

StringDisplayer::~StringDisplayer() = default;

long StringDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  // The base class handles every message before this view's own handling runs.
  SkinLabel::onControlMessage(sender, message);
  // A data change that arrives before any block is bound is ignored, so the label keeps its old
  // text.
  if (message.code == kMsgBindBlock)
    block = boundBlockOf<StringBlock>(this, message);
  else if (message.code == kMsgDataChanged && block.valid())
    setLabel(getText(0).c_str());
  return 0;
}

// The index is unused. Without a model or a readable block the result is an empty string rather
// than an error.
std::string StringDisplayer::getText(int) {
  EditorBlocks* blocks = getBlocks(this);
  const auto* text = blocks ? blocks->read<StringBlock>(block) : nullptr;
  return text ? std::string(text->getString()) : std::string();
}

std::size_t StringDisplayer::getMaxLength(int) {
  EditorBlocks* blocks = getBlocks(this);
  const auto* text = blocks ? blocks->read<StringBlock>(block) : nullptr;
  // When no block can be read, kMaxTextEditLength is the limit. Otherwise the block's own capacity
  // limits the edit box.
  return text ? std::size_t(text->getCapacity()) : kMaxTextEditLength;
}

// This goes through the model's edit, and nothing happens without a model. The label is not set
// here; only a later kMsgDataChanged relabels it.
void StringDisplayer::setText(const char* text, int) {
  if (EditorBlocks* blocks = getBlocks(this))
    blocks->edit<StringBlock>(block, [text](StringBlock& shown) { shown.setString(text); });
}

void StringDisplayer::mouse(CDrawContext* context, CPoint&) {
  // Only the right button opens the edit box. Left clicks, and clicks while the mouse is disabled,
  // do nothing.
  if (!getMouseEnabled() || !context || !(context->getMouseButtons() & kRButton)) return;
  // The section comes from the virtual getEditorSection, so each subclass opens its own edit-box
  // section.
  EditBox::open(getEditorSection(), this, this, nullptr, 0);
}

// ---- TuningScaleDisplayer

TuningScaleDisplayer::TuningScaleDisplayer(CControlListener* listener, long tag) : SkinLabel(listener, tag) {}

TuningScaleDisplayer::~TuningScaleDisplayer() = default;

long TuningScaleDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = boundBlockOf<StringBlock>(this, message);
  } else if (message.code == kMsgDataChanged) {
    EditorPrograms* programs = getPrograms(this);
    EditorBlocks* blocks = getBlocks(this);
    // Unless both parts of the model are present, the label stays as it was.
    if (!programs || !blocks) return 0;
    std::string name;
    // Global tuning takes precedence over the bound block.
    if (programs->usesGlobalTuning()) {
      name = programs->globalTuningName();
    } else if (const auto* scale = blocks->read<StringBlock>(block)) {
      name = scale->getString();
    } else {
      // With neither global tuning nor a readable block, the label is left unchanged.
      return 0;
    }
    setLabel(name.c_str());
  }
  return 0;
}

void TuningScaleDisplayer::mouse(CDrawContext* context, CPoint&) {
  // Only the left button opens the dialog.
  if (!getMouseEnabled() || !context || !(context->getMouseButtons() & kLButton)) return;
  EditorFiles* files = getFiles(this);
  CFrame* frame = getFrame();
  // Nothing opens without a frame. The frame's outer window goes to the dialog as an untyped
  // pointer.
  if (files && frame) files->loadTuningDialog(reinterpret_cast<void*>(frame->getOuterWindow()));
}

// ---- CurrentPresetNameDisplayer

CurrentPresetNameDisplayer::CurrentPresetNameDisplayer(CControlListener* listener, long tag)
    : SkinLabel(listener, tag) {}

CurrentPresetNameDisplayer::~CurrentPresetNameDisplayer() = default;

long CurrentPresetNameDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  // A refresh shows the name of the program playing now: the display may have missed the
  // notifications while the editor was closed.
  if (message.code == kMsgRefresh)
    if (EditorPrograms* programs = getPrograms(this)) setLabel(programs->programName().c_str());
  return 0;
}

void CurrentPresetNameDisplayer::drawContent(const CRect& rect) {
  // Nothing is drawn until an offscreen surface exists.
  if (!offscreen) return;
  if (SkinBitmap* bitmap = currentBackground()) bitmap->draw(offscreen.get(), rect, CPoint(0, 0));
  // The name is cut to the text rectangle's width less the mark's width. For example, a 120-pixel
  // rectangle and a 10-pixel mark leave 110 pixels for the name.
  if (BitmapFont* f = currentFont()) {
    // The name fits beside the menu mark.
    const std::string name = f->fitText(label, textRect.right - textRect.left - f->textWidth("\x81"));
    // The null entry ends the list, and the mark is drawn first.
    const char* strings[] = {"\x81", name.c_str(), nullptr};
    CRect drawn;
    f->drawStrings(offscreen.get(), strings, textRect, drawn);
  }
}

void CurrentPresetNameDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  // The display takes the keys: its arrow keys step through the programs.
  if (CFrame* frame = getFrame()) frame->setFocusView(this);
  const int buttons = context->getMouseButtons();
  // A right click opens the bank menu for the current program, and the view redraws if the menu
  // reports a change.
  if (buttons & kRButton) {
    EditorPrograms* programs = getPrograms(this);
    if (!programs) return;
    BankMenu menu(this, this, kRButton, where, programs->program(), getViewSize());
    if (menu.changed) setDirty(true);
    return;
  }
  // Any other click, including the left button, opens a ProgramMenu. It is a temporary whose
  // constructor does the work.
  ProgramMenu(this, buttons, where);
}

// A return of -1 leaves the key to others, and 1 consumes it. stepWithArrows moves the program
// within 0..kNumPrograms-1 and returns false for keys it does not take.
long CurrentPresetNameDisplayer::onKeyDown(VstKeyCode& key) {
  EditorPrograms* programs = getPrograms(this);
  if (!programs) return -1;
  int program = programs->program();
  if (!stepWithArrows(program, key, 0, kNumPrograms - 1)) return -1;
  programs->setProgram(program);
  return 1;
}

// The index is ignored: the text is always the label.
std::string CurrentPresetNameDisplayer::getText(int) { return label; }

std::size_t CurrentPresetNameDisplayer::getMaxLength(int) { return Patch::kMaxNameLength; }

void CurrentPresetNameDisplayer::setText(const char* text, int index) {
  // A null text gives an empty name. The rename goes to program `index`, which need not be the
  // current program.
  if (EditorPrograms* programs = getPrograms(this)) programs->setProgramNameAt(index, text ? text : "");
}

}  // namespace morvo
