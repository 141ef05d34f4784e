#include "editor/BitmapParamDisplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/MyVsti.h"
#include "editor/BitmapFont.h"
#include "editor/EditorTags.h"
#include "editor/MyVstiEditor.h"
#include "editor/PopupMenu.h"
#include "editor/SkinSettings.h"
#include "engine/EngineSettings.h"
#include "engine/effects/Effect.h"
#include "patch/BlockTable.h"
#include "patch/ParameterDisplay.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/ValueBlocks.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CControls.h"
#include "platform/os/CLocale.h"

namespace morvo {

namespace {

// clang-format off
// Digit zones: the factor of each zone from the left, then the one at the right edge.
constexpr float kParameterZones[] = {2.5f, 1.0f, 0.1f, 0.1f};
constexpr float kRatioZones[] = {2.0f, 1.0f, 0.1f, 0.01f, 0.001f, 0.0005f};
constexpr float kPitchZones[] = {500.0f, 100.0f, 10.0f, 1.0f, 0.1f, 0.01f, 0.001f};
// clang-format on

// The ratio display's range: a frequency ratio of an oscillator.
constexpr float kMaxRatio = 99.99f;
constexpr float kDefaultRatio = 1.0f;
constexpr float kDefaultPitch = 1.0f;

// The amplitude-modulation sources: one run of eight tags per product.
constexpr long kFirstRingModTag = 10046;
constexpr long kSecondRingModTag = 10054;
constexpr int kRingModSources = 8;

constexpr long kFirstMinValueTag = 10108;
constexpr long kFirstMaxValueTag = 10124;

MyVsti* synthOf(const CView* view) {
  MyVstiEditor* editor = getEditor(view);
  return editor ? editor->getEffect() : nullptr;
}

void announce(CView* view, const PatchBlock* block) {
  if (!block) return;
  if (MyVstiEditor* editor = getEditor(view)) editor->blockEdited(block->getIndex(), view);
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// ---- Formatters

void padValueText(char* text, int ndigits) {
  const int width = std::min(ndigits, kValueTextSize - 1);
  const int length = int(strnlen(text, kValueTextSize - 1));
  text[length] = '\0';
  if (length >= width) return;
  std::memmove(text + (width - length), text, std::size_t(length) + 1);
  std::memset(text, ' ', std::size_t(width - length));
}

void formatRatioText(float value, char* text) {
  cformat(text, kValueTextSize, value < 10.0f ? " 0%.3f" : " %.3f", double(value));
}

void formatFixedPitchText(float value, char* text) {
  const char* format = value < 10.0f     ? "000%.2f"
                       : value < 100.0f  ? "00%.2f"
                       : value < 1000.0f ? "0%.2f"
                                         : "%.2f";
  cformat(text, kValueTextSize, format, double(value));
}

void formatParameterText(long tag, float, char* text, BitmapParamDisplayer& control) {
  text[0] = '\0';
  // The editor writes at most 15 characters and the terminator: a value text's size.
  static_assert(kParameterTextSize == kValueTextSize);
  if (MyVstiEditor* editor = getEditor(&control)) editor->getParameterText(int32_t(tag), text);
  padValueText(text, control.getDigits());
}

void formatRatio(long, float value, char* text, BitmapParamDisplayer&) { formatRatioText(value, text); }

void formatFixedPitch(long, float value, char* text, BitmapParamDisplayer&) {
  formatFixedPitchText(value, text);
}

void formatSourceMark(long, float, char* text, BitmapParamDisplayer& control) {
  auto* ringMod = dynamic_cast<MatrixRingModDisplayer*>(&control);
  std::strcpy(text, ringMod && ringMod->isMarked() ? " x " : "   ");
}

void formatPercent(long, float value, char* text, BitmapParamDisplayer&) {
  char shown[8] = {};
  displayPercent(finiteOr(value, 0.0f), shown);
  std::memcpy(text, shown, sizeof shown);
}

// ---- BitmapParamDisplayer

BitmapParamDisplayer::BitmapParamDisplayer(CControlListener* listener, long tag)
    : SkinLabel(listener, tag), zones(kParameterZones) {}

BitmapParamDisplayer::~BitmapParamDisplayer() = default;

long BitmapParamDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinLabel::onControlMessage(sender, message);
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  ndigits = skin->getInt(section, "ndigits");
  if (ndigits == 0) ndigits = 3;
  setDirty(true);
  valueRect = textRect;
  valueRect.left = skinCoordinate(*skin, section, "valueX");
  return 0;
}

std::string BitmapParamDisplayer::valueText() {
  char text[kValueTextSize] = {};
  valueFormatter(getTag(), getValue(), text, *this);
  text[kValueTextSize - 1] = '\0';
  return text;
}

void BitmapParamDisplayer::drawContent(const CRect& rect) {
  SkinLabel::drawContent(rect);
  BitmapFont* f = currentFont();
  if (!f || !offscreen) return;
  const std::string text = valueText();
  CRect drawn;
  f->drawString(offscreen.get(), text.c_str(), valueRect, drawn);
}

void BitmapParamDisplayer::setDragStep(const CPoint& where, float base) {
  const CPoint p(where.h - size_.left, where.v - size_.top);
  const CRect& r = valueRect;
  const bool inside = p.h >= r.left && p.h <= r.right && p.v >= r.top && p.v <= r.bottom;
  if (!inside || zones.size() < 2) {
    dragStep = base * 0.1f;
    return;
  }
  const int n = int(zones.size()) - 1;
  // A value text one column wide is all edge.
  const float f = r.right > r.left ? float(p.h - r.left) / float(r.right - r.left) : 1.0f;
  const int zone = std::clamp(int(std::trunc(f * float(n))), 0, n);
  dragStep = base * zones[std::size_t(zone)];
}

void BitmapParamDisplayer::redrawNow(CDrawContext* context) {
  setDirty(true);
  if (context) draw(context);
}

void BitmapParamDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  setDragStep(where, 0.01f);
  MyVstiEditor* editor = getEditor(this);
  const int32_t tag = int32_t(getTag());

  if (canLearn() && editor && editor->isLearnMode() && buttons == (kLButton | kAlt)) {
    if (MyVsti* synth = editor->getEffect()) synth->assignMidiController(ParamId::fromTag(tag), 255);
    redrawNow(context);
    return;
  }
  if (buttons == (kLButton | kControl)) {
    setValue(getDefaultValue());
    redrawNow(context);
    report(context);
    if (editor) editor->doIdleStuff();
    return;
  }

  CFrame* frame = getFrame();
  if (frame) frame->beginEdit(tag);
  remember();  // a report may close the page that holds the display
  float v = getValue();
  if (buttons & kLButton) {
    CPoint p = where;
    for (;;) {
      const int held = context->getMouseButtons();
      const CPoint old = p;
      context->getMouseLocation(p);
      int delta = p.v - old.v;
      if (delta == 0) delta = old.h - p.h;
      if (delta != 0) {
        const float step =
            (held & kShift) ? dragStep * (delta > 0 ? -0.125f : 0.125f) : float(-delta) * dragStep;
        v = std::clamp(v + step, std::min(getMin(), getMax()), std::max(getMin(), getMax()));
        setValue(v);
        redrawNow(context);
        report(context);
      }
      idleInMouseLoop(getFrame());
      if (!(held & kLButton) || !getFrame()) break;
    }
  }
  if (frame) frame->endEdit(tag);
  forget();
}

bool BitmapParamDisplayer::onWheel(CDrawContext* context, const CPoint& where, float distance) {
  if (!getMouseEnabled()) return false;
  setDragStep(where, getWheelInc());
  const int buttons = context ? context->getMouseButtons() : 0;
  float v = getValue() + distance * dragStep * ((buttons & kShift) ? 0.1f : 1.0f);
  v = std::clamp(finiteOr(v, getValue()), std::min(getMin(), getMax()), std::max(getMin(), getMax()));
  setValue(v);
  report(context);
  return true;
}

// ---- SeqNoteDisplayer

SeqNoteDisplayer::SeqNoteDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {}

SeqNoteDisplayer::~SeqNoteDisplayer() = default;

void SeqNoteDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  if (!(buttons & kRButton)) {
    BitmapParamDisplayer::mouse(context, where);
    return;
  }
  const float v = finiteOr(getValue(), 0.5f);
  const int note = std::clamp(int(std::trunc((2.0f * v - 1.0f) * 48.0f)) + 48, 0, NoteMenu::kNotes - 1);
  NoteMenu(this, buttons, where, note, context);
}

// ---- MatrixParamDisplayer

MatrixParamDisplayer::MatrixParamDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {}

MatrixParamDisplayer::~MatrixParamDisplayer() = default;

long MatrixParamDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock)
    block = dynamic_cast<FlagMaskBlock*>(reinterpret_cast<PatchBlock*>(message.second));
  // The look follows the flag when drawn: a change of the mask asks for a drawing.
  if (message.code == kMsgBindBlock || message.code == kMsgDataChanged) setDirty(true);
  return 0;
}

void MatrixParamDisplayer::drawContent(const CRect& rect) {
  if (block) {
    bool enabled = true;
    {
      auto lock = lockEditPatch(this);
      enabled = block->isParameterEnabled(ParamId::fromTag(int32_t(getTag())));
    }
    look = enabled ? kLookNormal : kLookDisabled;
  }
  BitmapParamDisplayer::drawContent(rect);
}

void MatrixParamDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  if (!(context->getMouseButtons() & kRButton)) {
    BitmapParamDisplayer::mouse(context, where);
    return;
  }
  if (block) {
    {
      auto lock = lockEditPatch(this);
      const ParamId parameter = ParamId::fromTag(int32_t(getTag()));
      block->setParameterEnabled(parameter, !block->isParameterEnabled(parameter));
    }
    setDirty(true);
  }
  // The editor applies the parameter again, and its callback reads the flag.
  report(context);
}

// ---- MatrixRingModDisplayer

MatrixRingModDisplayer::MatrixRingModDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {
  valueFormatter = formatSourceMark;
  if (tag >= kFirstRingModTag && tag < kSecondRingModTag)
    source = int(tag - kFirstRingModTag);
  else if (tag >= kSecondRingModTag && tag < kSecondRingModTag + kRingModSources)
    source = int(tag - kSecondRingModTag);
  else
    source = -1;
}

MatrixRingModDisplayer::~MatrixRingModDisplayer() = default;

long MatrixRingModDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = dynamic_cast<AmSourcesBlock*>(reinterpret_cast<PatchBlock*>(message.second));
    setDirty(true);
  } else if (message.code == kMsgDataChanged) {
    setDirty(true);
  }
  return 0;
}

bool MatrixRingModDisplayer::isMarked() {
  if (!block || source < 0) return false;
  auto lock = lockEditPatch(this);
  for (int place = 0; place < AmSourcesBlock::kNumPlaces; ++place)
    if (block->getSource(place) == source) return true;
  return false;
}

void MatrixRingModDisplayer::mouse(CDrawContext* context, CPoint&) {
  if (!getMouseEnabled() || !context || !(context->getMouseButtons() & kLButton)) return;
  if (!block || source < 0) return;
  const bool marked = isMarked();
  {
    auto lock = lockEditPatch(this);
    if (marked)
      block->removeSource(source);
    else
      block->addSource(source);
  }
  redrawNow(context);
  announce(this, block);
}

// ---- EffectParamDisplayer

EffectParamDisplayer::EffectParamDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {}

EffectParamDisplayer::~EffectParamDisplayer() = default;

long EffectParamDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = reinterpret_cast<PatchBlock*>(message.second);
  } else if (message.code == kMsgDataChanged) {
    const EffectParameter fx = effectParameterOf(ParamId::fromTag(int32_t(getTag())));
    if (fx.slot < 0) return 0;
    const int slot = fx.slot;
    const int index = fx.index;
    MyVsti* synth = synthOf(this);
    if (!synth) return 0;
    std::string name;
    {
      // The effect is made anew under this lock when its type changes.
      std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
      Effect* effect = synth->engine().effect(slot);
      if (!effect) return 0;
      const char* text = effect->parameterLabel(index);
      name = text ? text : "";
    }
    setLabel(name.c_str());
    look = name.empty() ? kLookDisabled : kLookNormal;
    setDirty(true);
  }
  return 0;
}

// ---- CMDisplayer

CMDisplayer::CMDisplayer(CControlListener* listener, long tag) : BitmapParamDisplayer(listener, tag) {
  valueFormatter = formatRatio;
  setZones(kRatioZones);
  setMin(0.0f);
  setMax(kMaxRatio);
  setDefaultValue(kDefaultRatio);
}

CMDisplayer::~CMDisplayer() = default;

void CMDisplayer::setOscillator(int i) {
  MyVsti* synth = synthOf(this);
  if (!synth || i < 0 || i >= kOscillatorCount) return;
  oscillator = i;
  coarse = synth->getParameter(param("Coarse1") + i);
  fine = synth->getParameter(param("Fine1") + i);
  lfo = synth->getParameter(param("Lfo1") + i);
  float ratio = 0.0f;
  {
    std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
    const EngineSettings& settings = synth->engine().settings();
    const int index = std::clamp(settings.coarseIndex[i], 0, int(semitoneRatioTable.size()) - 1);
    ratio = semitoneRatioTable[std::size_t(index)] * settings.fineRatio[i] * 0.25f;
  }
  value_ = std::trunc(ratio * 1000.0f) * 0.001f;
  setDirty(true);
}

void CMDisplayer::setValue(float value) {
  if (oscillator < 0) return;
  value_ = value;
  setDirty(true);
  if (MyVsti* synth = synthOf(this)) synth->setOscillatorFrequency(oscillator, 4.0f * value);
}

void CMDisplayer::restore() {
  MyVsti* synth = synthOf(this);
  if (!synth || oscillator < 0) return;
  synth->setParameter(param("Coarse1") + oscillator, coarse);
  synth->setParameter(param("Fine1") + oscillator, fine);
  synth->setParameter(param("Lfo1") + oscillator, lfo);
}

// ---- PitchBaseDisplayer

namespace {
FixedPitchBlock* fixedPitches(const CView* view) {
  MyVsti* synth = synthOf(view);
  return synth ? dynamic_cast<FixedPitchBlock*>(synth->getEditPatch().getBlock(block("FIXED_PITCH_VALUES")))
               : nullptr;
}
}  // namespace

PitchBaseDisplayer::PitchBaseDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {
  valueFormatter = formatFixedPitch;
  setZones(kPitchZones);
  setMin(FixedPitchBlock::kMinFrequency);
  setMax(FixedPitchBlock::kMaxFrequency);
  setDefaultValue(kDefaultPitch);
}

PitchBaseDisplayer::~PitchBaseDisplayer() = default;

void PitchBaseDisplayer::setOscillator(int i) {
  FixedPitchBlock* pitches = fixedPitches(this);
  if (!pitches || i < 0 || i >= kOscillatorCount) return;
  oscillator = i;
  {
    auto lock = lockEditPatch(this);
    enabled = pitches->getEnabled(i) != 0 ? 1 : 0;
    frequency = pitches->getFrequency(i);
  }
  setDirty(true);
}

void PitchBaseDisplayer::setValue(float value) {
  if (oscillator < 0) return;
  if (FixedPitchBlock* pitches = fixedPitches(this)) {
    auto lock = lockEditPatch(this);
    pitches->setFrequency(oscillator, value);
  }
  value_ = value;
  setDirty(true);
}

void PitchBaseDisplayer::restore() {
  FixedPitchBlock* pitches = fixedPitches(this);
  if (!pitches || oscillator < 0) return;
  auto lock = lockEditPatch(this);
  pitches->setEnabled(oscillator, enabled);
  pitches->setFrequency(oscillator, frequency);
}

void PitchBaseDisplayer::setFixedEnabled(float value) {
  FixedPitchBlock* pitches = fixedPitches(this);
  if (!pitches || oscillator < 0) return;
  auto lock = lockEditPatch(this);
  pitches->setEnabled(oscillator, value != 0.0f ? 1 : 0);
}

// ---- UserControlTextDisplayer

UserControlTextDisplayer::UserControlTextDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {}

UserControlTextDisplayer::~UserControlTextDisplayer() = default;

long UserControlTextDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = dynamic_cast<StringBlock*>(reinterpret_cast<PatchBlock*>(message.second));
  } else if (message.code == kMsgDataChanged && block) {
    setLabel(getText(0).c_str());
  }
  return 0;
}

std::string UserControlTextDisplayer::getText(int) {
  if (!block) return std::string();
  auto lock = lockEditPatch(this);
  return block->getString();
}

void UserControlTextDisplayer::setText(const char* text, int) {
  if (!block) return;
  {
    auto lock = lockEditPatch(this);
    block->setString(text);
  }
  announce(this, block);
}

void UserControlTextDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  MyVstiEditor* editor = getEditor(this);
  const long tag = getTag();
  if (editor && editor->isAssignMode() && buttons == (kLButton | kControl)) {
    MyVsti* synth = editor->getEffect();
    const ParamId control = ParamId::fromTag(int32_t(tag));
    if (synth && isUserControl(control)) {
      if (auto* rows = dynamic_cast<UserAssignBlock*>(
              synth->getEditPatch().getBlock(morvo::block("USER_CONTROLS_ASSIGNMENT")))) {
        std::lock_guard<std::recursive_mutex> lock(synth->engineLock());
        rows->clearControl(control - param("UserSlider1"));
      }
      setText("", 0);
      setDirty(true);
    }
    return;
  }
  if (buttons & kRButton) {
    EditBox::open(getEditorSection(), this, this, nullptr, 0);
    return;
  }
  BitmapParamDisplayer::mouse(context, where);
}

// ---- UserAssignmentValue

UserAssignmentValue::UserAssignmentValue(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {
  valueFormatter = formatPercent;
}

UserAssignmentValue::~UserAssignmentValue() = default;

bool UserAssignmentValue::valid() const {
  return block && getRow() >= 0 && userControl >= 0 && userControl < UserAssignBlock::kNumControls;
}

long UserAssignmentValue::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgBindBlock:
      block = dynamic_cast<UserAssignBlock*>(reinterpret_cast<PatchBlock*>(message.second));
      break;
    case kMsgSelectIndex:
      userControl = int(message.second);
      refresh();
      break;
    case kMsgDataChanged: refresh(); break;
    default: break;
  }
  return 0;
}

void UserAssignmentValue::refresh() {
  if (!valid()) return;
  ParamId target;
  float stored = 0.0f;
  {
    auto lock = lockEditPatch(this);
    target = block->getTarget(getRow(), userControl);
    stored = getStoredValue();
  }
  value_ = stored;
  look = target.valid() ? kLookNormal : kLookDisabled;
  setDirty(true);
}

void UserAssignmentValue::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const bool left = context->getMouseButtons() & kLButton;
  BitmapParamDisplayer::mouse(context, where);
  if (!left || !valid()) return;
  {
    auto lock = lockEditPatch(this);
    storeValue();
  }
  announce(this, block);
}

UserAssignmentMinValue::UserAssignmentMinValue(CControlListener* listener, long tag)
    : UserAssignmentValue(listener, tag) {}

UserAssignmentMinValue::~UserAssignmentMinValue() = default;

int UserAssignmentMinValue::getRow() const {
  const long row = getTag() - kFirstMinValueTag;
  return row >= 0 && row < UserAssignBlock::kNumRows ? int(row) : -1;
}

float UserAssignmentMinValue::getStoredValue() { return block->getValue0(getRow(), userControl); }

void UserAssignmentMinValue::storeValue() { block->setValue0(getRow(), userControl, getValue()); }

UserAssignmentMaxValue::UserAssignmentMaxValue(CControlListener* listener, long tag)
    : UserAssignmentValue(listener, tag) {}

UserAssignmentMaxValue::~UserAssignmentMaxValue() = default;

int UserAssignmentMaxValue::getRow() const {
  const long row = getTag() - kFirstMaxValueTag;
  return row >= 0 && row < UserAssignBlock::kNumRows ? int(row) : -1;
}

float UserAssignmentMaxValue::getStoredValue() { return block->getValue1(getRow(), userControl); }

void UserAssignmentMaxValue::storeValue() { block->setValue1(getRow(), userControl, getValue()); }

}  // namespace morvo
