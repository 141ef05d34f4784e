/*
 * Shows and edits parameter values drawn in a skin's bitmap font. BitmapParamDisplayer draws a
 * label and a value text, builds the value text anew on each drawing from its formatter, and turns
 * drags and wheel moves into steps sized by the digit zone under the pointer, reporting each step
 * at once. Subclasses change the formatter, zone table or range, or send presses into editor-model
 * blocks: a flag mask, AM sources, fixed pitches, a string and user assignments. CMDisplayer and
 * PitchBaseDisplayer remember an oscillator's settings in setOscillator() so that restore() can
 * write them back.
 */
#include "editor/BitmapParamDisplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/BitmapFont.h"
#include "editor/EditorForViews.h"
#include "editor/EditorModel.h"
#include "editor/EditorTags.h"
#include "editor/PopupMenu.h"
#include "editor/SkinSettings.h"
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
// One zone per entry but the last, plus the right edge: this table has five zones.
constexpr float kRatioZones[] = {2.0f, 1.0f, 0.1f, 0.01f, 0.001f, 0.0005f};
constexpr float kPitchZones[] = {500.0f, 100.0f, 10.0f, 1.0f, 0.1f, 0.01f, 0.001f};
// clang-format on

// The ratio display's range: a frequency ratio of an oscillator.
constexpr float kMaxRatio = 99.99f;
constexpr float kDefaultRatio = 1.0f;
constexpr float kDefaultPitch = 1.0f;

// NaN and infinity become the fallback.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// ---- Formatters

void padValueText(char* text, int ndigits) {
  // The width is kept inside the buffer; the text is then right-aligned, so "42" with 5 digits
  // becomes "   42", and a longer text stays as it is.
  const int width = std::min(ndigits, kValueTextSize - 1);
  const int length = int(strnlen(text, kValueTextSize - 1));
  // Cuts any text that runs to the buffer's end.
  text[length] = '\0';
  if (length >= width) return;
  std::memmove(text + (width - length), text, std::size_t(length) + 1);
  std::memset(text, ' ', std::size_t(width - length));
}

void formatRatioText(float value, char* text) {
  // Both cases are 7 characters wide: 1.5 gives " 01.500" and 12.25 gives " 12.250".
  cformat(text, kValueTextSize, value < 10.0f ? " 0%.3f" : " %.3f", double(value));
}

void formatFixedPitchText(float value, char* text) {
  // Leading zeros give 7 characters below 10000: 5.5 gives "0005.50" and 440 gives "0440.00".
  const char* format = value < 10.0f     ? "000%.2f"
                       : value < 100.0f  ? "00%.2f"
                       : value < 1000.0f ? "0%.2f"
                                         : "%.2f";
  cformat(text, kValueTextSize, format, double(value));
}

void formatParameterText(long tag, float, char* text, BitmapParamDisplayer& control) {
  // Without an editor the text stays empty and becomes all blanks after padding.
  text[0] = '\0';
  // The editor writes at most 15 characters and the terminator: a value text's size.
  static_assert(kParameterTextSize == kValueTextSize);
  if (EditorForViews* editor = getEditor(&control)) editor->getParameterText(int32_t(tag), text);
  padValueText(text, control.getDigits());
}

void formatRatio(long, float value, char* text, BitmapParamDisplayer&) { formatRatioText(value, text); }

void formatFixedPitch(long, float value, char* text, BitmapParamDisplayer&) {
  formatFixedPitchText(value, text);
}

void formatSourceMark(long, float, char* text, BitmapParamDisplayer& control) {
  auto* ringMod = dynamic_cast<MatrixRingModDisplayer*>(&control);
  // Three characters either way.
  std::strcpy(text, ringMod && ringMod->isMarked() ? " x " : "   ");
}

void formatPercent(long, float value, char* text, BitmapParamDisplayer&) {
  // displayPercent() writes into a zeroed 8-byte buffer, which is copied whole.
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
  // A zero ndigits becomes 3.
  ndigits = skin->getInt(section, "ndigits");
  if (ndigits == 0) ndigits = 3;
  setDirty(true);
  // The value takes the label's rectangle, moved to start at valueX.
  valueRect = textRect;
  valueRect.left = skinCoordinate(*skin, section, "valueX");
  return 0;
}

std::string BitmapParamDisplayer::valueText() {
  char text[kValueTextSize] = {};
  valueFormatter(getTag(), getValue(), text, *this);
  // The last byte is forced to a terminator, whatever the formatter wrote.
  text[kValueTextSize - 1] = '\0';
  return text;
}

CRect BitmapParamDisplayer::valueBox(const std::string& text) const {
  CRect box = valueRect;
  const BitmapFont* f = currentFont();
  if (!f) return box;
  // A value wider than its place grows to the left, over the label's end (a display without a
  // label lends it its whole width); only what the whole width cannot hold is cut.
  const int wanted = f->textWidth(text.c_str());
  // With the value place at 60..90 and a text 40 wide, a label starting at 0 lets the box grow to
  // 50..90.
  if (box.left + wanted > box.right) {
    const int limit = label.empty() ? 0 : std::min(textRect.left, box.left);
    box.left = std::max(limit, box.right - wanted);
  }
  return box;
}

CRect BitmapParamDisplayer::labelBox() {
  CRect box = textRect;
  const CRect value = valueBox(valueText());
  // When the value reaches back to the label's left edge, the label keeps its whole box.
  if (value.left <= textRect.left) return box;
  // A blank's width between the name and the value.
  const BitmapFont* f = currentFont();
  const int gap = f ? std::max(f->textWidth(" "), 1) : 1;
  box.right = std::min(box.right, value.left - gap);
  return box;
}

void BitmapParamDisplayer::drawContent(const CRect& rect) {
  // The label is drawn first and the value over it.
  SkinLabel::drawContent(rect);
  if (!currentFont() || !offscreen) return;
  const std::string text = valueText();
  drawFitted(text, valueBox(text));
}

void BitmapParamDisplayer::setDragStep(const CPoint& where, float base) {
  const CPoint p(where.h - size_.left, where.v - size_.top);
  const CRect& r = valueRect;
  const bool inside = p.h >= r.left && p.h <= r.right && p.v >= r.top && p.v <= r.bottom;
  // Outside the value text, or with fewer than two entries, the step is a tenth of base.
  if (!inside || zones.size() < 2) {
    dragStep = base * 0.1f;
    return;
  }
  const int n = int(zones.size()) - 1;
  // A value text one column wide is all edge.
  const float f = r.right > r.left ? float(p.h - r.left) / float(r.right - r.left) : 1.0f;
  // The right edge, f = 1, picks the last entry. With kParameterZones (n 3) and base 0.01, a
  // pointer 40% across is zone 1 and steps 0.01, while the right edge steps 0.001.
  const int zone = std::clamp(int(std::trunc(f * float(n))), 0, n);
  dragStep = base * zones[std::size_t(zone)];
}

void BitmapParamDisplayer::redrawNow(CDrawContext* context) {
  setDirty(true);
  // Draws at once, so each step shows during the mouse loop.
  if (context) draw(context);
}

void BitmapParamDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  setDragStep(where, 0.01f);
  EditorForViews* editor = getEditor(this);
  const int32_t tag = int32_t(getTag());

  // The buttons must match exactly, so any further modifier is not taken as this gesture.
  if (canLearn() && editor && editor->isLearnMode() && buttons == (kLButton | kAlt)) {
    if (EditorParameters* parameters = getParameters(this))
      parameters->clearMidiController(ParamId::fromTag(tag));
    redrawNow(context);
    return;
  }
  // Ctrl with the left button resets to the default and reports at once, with no drag.
  if (buttons == (kLButton | kControl)) {
    setValue(getDefaultValue());
    redrawNow(context);
    report(context);
    if (editor) editor->doIdleStuff();
    return;
  }

  CFrame* frame = getFrame();
  // beginEdit() and endEdit() frame the whole press with the frame fetched here, even if the page
  // closes during it.
  if (frame) frame->beginEdit(tag);
  remember();  // a report may close the page that holds the display
  float v = getValue();
  // Only the left button drags; other presses just open and close the edit.
  if (buttons & kLButton) {
    CPoint p = where;
    for (;;) {
      const int held = context->getMouseButtons();
      const CPoint old = p;
      context->getMouseLocation(p);
      // A vertical move wins; without one, moving right counts like moving up.
      int delta = p.v - old.v;
      if (delta == 0) delta = old.h - p.h;
      if (delta != 0) {
        const float step =
            (held & kShift) ? dragStep * (delta > 0 ? -0.125f : 0.125f) : float(-delta) * dragStep;
        // The bounds are sorted, so a reversed range still clamps.
        v = std::clamp(v + step, std::min(getMin(), getMax()), std::max(getMin(), getMax()));
        setValue(v);
        redrawNow(context);
        report(context);
      }
      idleInMouseLoop(getFrame());
      // The button state was read before the location, so the last move is still applied before
      // the loop ends.
      if (!(held & kLButton) || !getFrame()) break;
    }
  }
  if (frame) frame->endEdit(tag);
  // Pairs with remember() above.
  forget();
}

bool BitmapParamDisplayer::onWheel(CDrawContext* context, const CPoint& where, float distance) {
  if (!getMouseEnabled()) return false;
  setDragStep(where, getWheelInc());
  const int buttons = context ? context->getMouseButtons() : 0;
  // Shift makes each wheel step a tenth as large.
  float v = getValue() + distance * dragStep * ((buttons & kShift) ? 0.1f : 1.0f);
  // A non-finite result keeps the current value.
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
  // v 0.5 gives note 48, 0 gives 0 and 1 gives 96; a NaN value counts as 0.5.
  const int note = std::clamp(int(std::trunc((2.0f * v - 1.0f) * 48.0f)) + 48, 0, NoteMenu::kNotes - 1);
  NoteMenu(this, buttons, where, note, context);
}

// ---- MatrixParamDisplayer

MatrixParamDisplayer::MatrixParamDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {}

MatrixParamDisplayer::~MatrixParamDisplayer() = default;

long MatrixParamDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  // A bind stores the mask block this display reads.
  if (message.code == kMsgBindBlock) block = boundBlockOf<FlagMaskBlock>(this, message);
  // The look follows the flag when drawn: a change of the mask asks for a drawing.
  if (message.code == kMsgBindBlock || message.code == kMsgDataChanged) setDirty(true);
  return 0;
}

void MatrixParamDisplayer::drawContent(const CRect& rect) {
  // Without a bound block the look is left as it was; a missing mask counts as enabled.
  if (block.valid()) {
    bool enabled = true;
    EditorBlocks* blocks = getBlocks(this);
    if (const auto* mask = blocks ? blocks->read<FlagMaskBlock>(block) : nullptr)
      enabled = mask->isParameterEnabled(ParamId::fromTag(int32_t(getTag())));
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
  // A right press flips this parameter's flag, if a block is bound.
  if (block.valid()) {
    if (EditorBlocks* blocks = getBlocks(this)) {
      const ParamId parameter = ParamId::fromTag(int32_t(getTag()));
      blocks->change<FlagMaskBlock>(block, [parameter](FlagMaskBlock& mask) {
        mask.setParameterEnabled(parameter, !mask.isParameterEnabled(parameter));
      });
    }
    setDirty(true);
  }
  // The editor applies the parameter again, and its callback reads the flag.
  report(context);
}

// ---- MatrixRingModDisplayer

MatrixRingModDisplayer::MatrixRingModDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {
  // The value text is the source mark, not the value.
  valueFormatter = formatSourceMark;
  // Both tag ranges map to the same source numbers, so kTagFirstRingSource2 + 3 is source 3, as is
  // kTagFirstRingSource1 + 3. Any other tag gives -1, which leaves the display unmarked and the
  // mouse ignored.
  if (tag >= kTagFirstRingSource1 && tag < kTagFirstRingSource2)
    source = int(tag - kTagFirstRingSource1);
  else if (tag >= kTagFirstRingSource2 && tag < kTagFirstRingSource2 + kRingSourceCount)
    source = int(tag - kTagFirstRingSource2);
  else
    source = -1;
}

MatrixRingModDisplayer::~MatrixRingModDisplayer() = default;

long MatrixRingModDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = boundBlockOf<AmSourcesBlock>(this, message);
    setDirty(true);
  } else if (message.code == kMsgDataChanged) {
    setDirty(true);
  }
  return 0;
}

bool MatrixRingModDisplayer::isMarked() {
  EditorBlocks* blocks = getBlocks(this);
  const auto* sources = blocks && source >= 0 ? blocks->read<AmSourcesBlock>(block) : nullptr;
  if (!sources) return false;
  // Marked when any place holds this source.
  for (int place = 0; place < AmSourcesBlock::kNumPlaces; ++place)
    if (sources->getSource(place) == source) return true;
  return false;
}

void MatrixRingModDisplayer::mouse(CDrawContext* context, CPoint&) {
  if (!getMouseEnabled() || !context || !(context->getMouseButtons() & kLButton)) return;
  EditorBlocks* blocks = getBlocks(this);
  if (!block.valid() || source < 0 || !blocks) return;
  // Removes the source when it is present and adds it otherwise; the display redraws at once, but
  // only a reported change is announced.
  const bool marked = isMarked();
  const int s = source;
  const bool changed = blocks->change<AmSourcesBlock>(block, [marked, s](AmSourcesBlock& sources) {
    if (marked)
      sources.removeSource(s);
    else
      sources.addSource(s);
  });
  redrawNow(context);
  if (changed) blocks->announce(block);
}

// ---- EffectParamDisplayer

EffectParamDisplayer::EffectParamDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {}

EffectParamDisplayer::~EffectParamDisplayer() = default;

long EffectParamDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgDataChanged) {
    const EffectParameter fx = effectParameterOf(ParamId::fromTag(int32_t(getTag())));
    // Tags that are not effect parameters keep their label.
    if (fx.slot < 0) return 0;
    EditorParameters* parameters = getParameters(this);
    if (!parameters) return 0;
    const std::optional<std::string> label = parameters->effectParameterLabel(fx.slot, fx.index);
    // When there is no label the display is left as it is; an empty name greys it out.
    if (!label) return 0;
    const std::string& name = *label;
    setLabel(name.c_str());
    look = name.empty() ? kLookDisabled : kLookNormal;
    setDirty(true);
  }
  return 0;
}

// ---- CMDisplayer

CMDisplayer::CMDisplayer(CControlListener* listener, long tag) : BitmapParamDisplayer(listener, tag) {
  // A ratio display from 0 to 99.99, 1 by default, with its own digit zones.
  valueFormatter = formatRatio;
  setZones(kRatioZones);
  setMin(0.0f);
  setMax(kMaxRatio);
  setDefaultValue(kDefaultRatio);
}

CMDisplayer::~CMDisplayer() = default;

// Remembers the three parameters that restore() writes back. It shows a quarter of the ratio,
// truncated to thousandths, so 3.9999 shows 0.999.
void CMDisplayer::setOscillator(int i) {
  EditorParameters* parameters = getParameters(this);
  if (!parameters || i < 0 || i >= kOscillatorCount) return;
  oscillator = i;
  coarse = parameters->parameter(param("Coarse1") + i);
  fine = parameters->parameter(param("Fine1") + i);
  lfo = parameters->parameter(param("Lfo1") + i);
  const float ratio = parameters->oscillatorRatio(i) * 0.25f;
  value_ = std::trunc(ratio * 1000.0f) * 0.001f;
  setDirty(true);
}

void CMDisplayer::setValue(float value) {
  // Ignored until setOscillator() has chosen an oscillator.
  if (oscillator < 0) return;
  value_ = value;
  setDirty(true);
  // The inverse of the quarter: 1.5 sets frequency 6.0.
  if (EditorParameters* parameters = getParameters(this))
    parameters->setOscillatorFrequency(oscillator, 4.0f * value);
}

void CMDisplayer::restore() {
  EditorHost* host = getHost(this);
  if (!host || oscillator < 0) return;
  // Written back in the order coarse, fine, LFO.
  host->setParameterAutomated(param("Coarse1") + oscillator, coarse);
  host->setParameterAutomated(param("Fine1") + oscillator, fine);
  host->setParameterAutomated(param("Lfo1") + oscillator, lfo);
}

// ---- PitchBaseDisplayer

namespace {
constexpr BlockId kFixedPitches = block("FIXED_PITCH_VALUES");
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
  EditorBlocks* blocks = getBlocks(this);
  const auto* pitches = blocks ? blocks->read<FixedPitchBlock>(kFixedPitches) : nullptr;
  // Remembers the flag and frequency of a valid oscillator for restore().
  if (!pitches || i < 0 || i >= kOscillatorCount) return;
  oscillator = i;
  enabled = pitches->getEnabled(i) != 0 ? 1 : 0;
  frequency = pitches->getFrequency(i);
  setDirty(true);
}

// The pitch popup page writes the fixed pitches without announcing them: the voices read them at
// their next note.
void PitchBaseDisplayer::setValue(float value) {
  if (oscillator < 0) return;
  if (EditorBlocks* blocks = getBlocks(this)) {
    const int i = oscillator;
    blocks->change<FixedPitchBlock>(kFixedPitches,
                                    [i, value](FixedPitchBlock& p) { p.setFrequency(i, value); });
  }
  // The shown value changes even without a model.
  value_ = value;
  setDirty(true);
}

void PitchBaseDisplayer::restore() {
  EditorBlocks* blocks = getBlocks(this);
  if (!blocks || oscillator < 0) return;
  const int i = oscillator;
  const int32_t on = enabled;
  const float hz = frequency;
  // The flag and frequency are put back in one change.
  blocks->change<FixedPitchBlock>(kFixedPitches, [i, on, hz](FixedPitchBlock& p) {
    p.setEnabled(i, on);
    p.setFrequency(i, hz);
  });
}

void PitchBaseDisplayer::setFixedEnabled(float value) {
  EditorBlocks* blocks = getBlocks(this);
  if (!blocks || oscillator < 0) return;
  const int i = oscillator;
  // Any nonzero value enables.
  const int32_t on = value != 0.0f ? 1 : 0;
  blocks->change<FixedPitchBlock>(kFixedPitches, [i, on](FixedPitchBlock& p) { p.setEnabled(i, on); });
}

// ---- UserControlTextDisplayer

UserControlTextDisplayer::UserControlTextDisplayer(CControlListener* listener, long tag)
    : BitmapParamDisplayer(listener, tag) {}

UserControlTextDisplayer::~UserControlTextDisplayer() = default;

long UserControlTextDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = boundBlockOf<StringBlock>(this, message);
  } else if (message.code == kMsgDataChanged && block.valid()) {
    // The label follows the string block on every data change.
    setLabel(getText(0).c_str());
  }
  return 0;
}

std::string UserControlTextDisplayer::getText(int) {
  EditorBlocks* blocks = getBlocks(this);
  const auto* text = blocks ? blocks->read<StringBlock>(block) : nullptr;
  return text ? std::string(text->getString()) : std::string();
}

std::size_t UserControlTextDisplayer::getMaxLength(int) {
  EditorBlocks* blocks = getBlocks(this);
  const auto* text = blocks ? blocks->read<StringBlock>(block) : nullptr;
  // The block's capacity, or kMaxTextEditLength when there is none.
  return text ? std::size_t(text->getCapacity()) : kMaxTextEditLength;
}

void UserControlTextDisplayer::setText(const char* text, int) {
  if (EditorBlocks* blocks = getBlocks(this))
    blocks->edit<StringBlock>(block, [text](StringBlock& label) { label.setString(text); });
}

void UserControlTextDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  EditorForViews* editor = getEditor(this);
  const long tag = getTag();
  // In assign mode, Ctrl with the left button clears the user control's assignment and its text.
  // The press ends here even for a tag that is not a user control.
  if (editor && editor->isAssignMode() && buttons == (kLButton | kControl)) {
    EditorBlocks* blocks = getBlocks(this);
    const ParamId control = ParamId::fromTag(int32_t(tag));
    if (blocks && isUserControl(control)) {
      // Controls count from UserSlider1.
      const int userControl = control - param("UserSlider1");
      blocks->change<UserAssignBlock>(
          morvo::block("USER_CONTROLS_ASSIGNMENT"),
          [userControl](UserAssignBlock& rows) { rows.clearControl(userControl); });
      setText("", 0);
      setDirty(true);
    }
    return;
  }
  if (buttons & kRButton) {
    // A right press opens text editing instead of a drag.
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
  // Needs a bound block, a row taken from the tag, and a user control chosen in range.
  return block.valid() && getRow() >= 0 && userControl >= 0 && userControl < UserAssignBlock::kNumControls;
}

long UserAssignmentValue::onControlMessage(CView* sender, const ControlMessage& message) {
  BitmapParamDisplayer::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgBindBlock: block = boundBlockOf<UserAssignBlock>(this, message); break;
    case kMsgSelectIndex:
      // message.second picks which user control the row shows.
      userControl = int(message.second);
      refresh();
      break;
    case kMsgDataChanged: refresh(); break;
    default: break;
  }
  return 0;
}

void UserAssignmentValue::refresh() {
  EditorBlocks* blocks = getBlocks(this);
  const auto* rows = blocks && valid() ? blocks->read<UserAssignBlock>(block) : nullptr;
  if (!rows) return;
  const ParamId target = rows->getTarget(getRow(), userControl);
  // The display greys out while the row's target for this control is unset.
  value_ = storedValue(*rows);
  look = target.valid() ? kLookNormal : kLookDisabled;
  setDirty(true);
}

void UserAssignmentValue::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  // Read before the base press, whose loop runs until release. Any left press, including the Ctrl
  // reset, then stores the final value.
  const bool left = context->getMouseButtons() & kLButton;
  BitmapParamDisplayer::mouse(context, where);
  EditorBlocks* blocks = getBlocks(this);
  if (!left || !valid() || !blocks) return;
  const float value = getValue();
  blocks->edit<UserAssignBlock>(block, [this, value](UserAssignBlock& rows) { store(rows, value); });
}

UserAssignmentMinValue::UserAssignmentMinValue(CControlListener* listener, long tag)
    : UserAssignmentValue(listener, tag) {}

UserAssignmentMinValue::~UserAssignmentMinValue() = default;

int UserAssignmentMinValue::getRow() const {
  const long row = getTag() - kTagFirstAssignMin;
  // Rows count from kTagFirstAssignMin; any tag outside the rows gives -1, which makes valid()
  // false.
  return row >= 0 && row < UserAssignBlock::kNumRows ? int(row) : -1;
}

float UserAssignmentMinValue::storedValue(const UserAssignBlock& rows) const {
  // The minimum is value 0 of the row.
  return rows.getValue0(getRow(), userControl);
}

void UserAssignmentMinValue::store(UserAssignBlock& rows, float value) const {
  rows.setValue0(getRow(), userControl, value);
}

UserAssignmentMaxValue::UserAssignmentMaxValue(CControlListener* listener, long tag)
    : UserAssignmentValue(listener, tag) {}

UserAssignmentMaxValue::~UserAssignmentMaxValue() = default;

int UserAssignmentMaxValue::getRow() const {
  const long row = getTag() - kTagFirstAssignMax;
  // Rows count from kTagFirstAssignMax, with -1 outside them.
  return row >= 0 && row < UserAssignBlock::kNumRows ? int(row) : -1;
}

float UserAssignmentMaxValue::storedValue(const UserAssignBlock& rows) const {
  // The maximum is value 1 of the row.
  return rows.getValue1(getRow(), userControl);
}

void UserAssignmentMaxValue::store(UserAssignBlock& rows, float value) const {
  rows.setValue1(getRow(), userControl, value);
}

}  // namespace morvo
