/*
 * Skinned buttons that take their picture from the skin and pass ControlMessages from notify to
 * onControlMessage. Kick and on/off buttons show one frame of a two-frame bitmap, and are greyed
 * in place after drawing while unavailable. The waveshaper button mirrors a bound
 * BreakpointCurve's enabled flag and writes a toggle back into it. The global-tuning button
 * mirrors the programs' global-tuning flag and announces its bound block when a click changes that
 * flag. The three-state button cycles 0, 0.5 and 1 over a three-frame bitmap.
 */
#include "editor/Buttons.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "editor/EditorModel.h"
#include "editor/SkinControl.h"
#include "editor/SkinSettings.h"
#include "patch/blocks/BreakpointCurve.h"

namespace morvo {

namespace {

// The bitmap becomes the button's picture and its size one frame of it; none when the skin
// gives no bitmap (the button then stays empty).
SkinBitmap* applyButtonSkin(CControl* button, const ControlMessage& message) {
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return nullptr;
  const std::string section = message.instanceName();
  SkinBitmap* bitmap = skin->getBitmap(section, "bitmap");
  if (!bitmap) return nullptr;
  button->setBackground(bitmap);
  // The control's size is one frame, half the bitmap's height; a 40x60 bitmap gives a 40x30
  // button.
  applySkinOffset(button, *skin, section, CRect(0, 0, bitmap->getWidth(), bitmap->getHeight() / 2));
  return bitmap;
}

// An unavailable button's picture, drawn already, is turned grey and dark in place.
void dimDrawn(CDrawContext* context, const CRect& size) {
  if (!context) return;
  CRect r = size;
  // The view's rect is moved to surface coordinates and clipped to the surface before pixels are
  // touched.
  r.offset(context->getOffset().h, context->getOffset().v);
  r = r.intersect(context->surfaceClip());
  if (r.isEmpty()) return;
  uint32_t* pixels = context->pixels();
  if (!pixels) return;
  const int stride = context->stridePixels();
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = pixels + std::ptrdiff_t(y) * stride;
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t p = row[x];
      // Luma weighs red, green and blue 3:6:1 in tenths, and the grey is compressed to 12 plus 45%
      // of it. Pure red 0xFF0000 gives luma 76 and grey 46. The top byte of each pixel is written
      // as 0.
      const uint32_t luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
      const uint32_t g = 12 + luma * 45 / 100;
      row[x] = (g << 16) | (g << 8) | g;
    }
  }
  // Flags the context as changed after its pixels were written directly.
  context->markDirty();
}

// A ControlMessage goes to the button's onControlMessage; any other notify is answered 0.
template <class Button>
long dispatch(Button* button, CView* sender, const void* message) {
  // Answers 0 for a notify from any other sender or with a null message, so the static_cast only
  // sees ControlMessages.
  if (!isControlMessageSender(sender) || !message) return 0;
  return button->onControlMessage(sender, *static_cast<const ControlMessage*>(message));
}

}  // namespace

// ---- KickButton

KickButton::KickButton(CControlListener* listener, long tag)
    : CKickButton(CRect(0, 0, 0, 0), listener, tag, 0, nullptr, CPoint(0, 0)) {}

KickButton::~KickButton() = default;

long KickButton::notify(CView* sender, const void* message) { return dispatch(this, sender, message); }

void KickButton::draw(CDrawContext* context) {
  CKickButton::draw(context);
  // Dimming runs after the base draw because it greys the pixels that draw just produced.
  if (!available_) dimDrawn(context, size_);
}

void KickButton::setAvailable(bool available) {
  available_ = available;
  // Clicks are ignored while unavailable, matching the grey look.
  setMouseEnabled(available);
  setDirty(true);
}

long KickButton::onControlMessage(CView*, const ControlMessage& message) {
  if (message.code != kMsgApplySkin) return 0;
  // The frame height matches the half-height size that applyButtonSkin gave the button.
  if (SkinBitmap* bitmap = applyButtonSkin(this, message)) setHeightOfOneImage(bitmap->getHeight() / 2);
  return 0;
}

// ---- OnOffButton

OnOffButton::OnOffButton(CControlListener* listener, long tag)
    : COnOffButton(CRect(0, 0, 0, 0), listener, tag, nullptr) {}

OnOffButton::~OnOffButton() = default;

long OnOffButton::notify(CView* sender, const void* message) { return dispatch(this, sender, message); }

void OnOffButton::setValue(float value) {
  value_ = value;
  setDirty(true);
}

void OnOffButton::draw(CDrawContext* context) {
  COnOffButton::draw(context);
  if (!available_) dimDrawn(context, size_);
}

void OnOffButton::setAvailable(bool available) {
  available_ = available;
  setMouseEnabled(available);
  setDirty(true);
}

bool OnOffButton::applySkin(const ControlMessage& message, int frames) {
  SkinBitmap* bitmap = applyButtonSkin(this, message);
  if (!bitmap) return false;
  // With three frames the view shrinks to a third of the bitmap; a 90-high bitmap gives a 30-high
  // button.
  if (frames == 3) {
    CRect r = getViewSize();
    r.bottom = r.top + bitmap->getHeight() / 3;
    setViewSize(r);
    // The click area follows the picture, so a click just below the button misses it.
    setMouseableArea(r);
  }
  return true;
}

long OnOffButton::onControlMessage(CView*, const ControlMessage& message) {
  // Two frames keep the half-height size from applyButtonSkin.
  if (message.code == kMsgApplySkin) applySkin(message, 2);
  return 0;
}

// ---- WaveshaperOnOffButton

WaveshaperOnOffButton::WaveshaperOnOffButton(CControlListener* listener, long tag)
    : OnOffButton(listener, tag) {}

WaveshaperOnOffButton::~WaveshaperOnOffButton() = default;

long WaveshaperOnOffButton::onControlMessage(CView* sender, const ControlMessage& message) {
  // The base class applies the skin first; binding and data changes are handled here.
  OnOffButton::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = boundBlockOf<BreakpointCurve>(this, message);
    setDirty(true);
  } else if (message.code == kMsgDataChanged && block.valid()) {
    EditorBlocks* blocks = getBlocks(this);
    if (const auto* curve = blocks ? blocks->read<BreakpointCurve>(block) : nullptr)
      setValue(curve->getEnabled() != 0 ? 1.0f : 0.0f);
  }
  return 0;
}

void WaveshaperOnOffButton::mouse(CDrawContext* context, CPoint& where) {
  const float before = getValue();
  OnOffButton::mouse(context, where);
  if (getValue() == before) return;  // the click did not toggle
  if (EditorBlocks* blocks = getBlocks(this)) {
    // Any nonzero value is stored as 1.
    const int32_t on = getValue() != 0.0f ? 1 : 0;
    blocks->edit<BreakpointCurve>(block, [on](BreakpointCurve& curve) { curve.setEnabled(on); });
  }
  if (context) draw(context);
}

// ---- GlobalTuningButton

GlobalTuningButton::GlobalTuningButton(CControlListener* listener, long tag) : OnOffButton(listener, tag) {}

GlobalTuningButton::~GlobalTuningButton() = default;

long GlobalTuningButton::onControlMessage(CView* sender, const ControlMessage& message) {
  OnOffButton::onControlMessage(sender, message);
  if (message.code == kMsgBindBlock) {
    block = boundBlock(this, message);
    setDirty(true);
  } else if (message.code == kMsgDataChanged && block.valid()) {
    // The shown state comes from the programs' flag, not from the bound block's contents.
    if (EditorPrograms* programs = getPrograms(this)) setValue(programs->usesGlobalTuning() ? 1.0f : 0.0f);
  }
  return 0;
}

void GlobalTuningButton::mouse(CDrawContext* context, CPoint& where) {
  const float before = getValue();
  OnOffButton::mouse(context, where);
  EditorPrograms* programs = getPrograms(this);
  EditorBlocks* blocks = getBlocks(this);
  // Does nothing unless the click toggled the value and the block, programs and blocks are all
  // available.
  if (getValue() == before || !block.valid() || !programs || !blocks) return;
  const bool on = getValue() != 0.0f;
  const bool old = programs->usesGlobalTuning();
  programs->setUsesGlobalTuning(on);
  // Listeners of the block are told only when the flag really changed.
  if (on != old) blocks->announce(block);
}

// ---- ThreeStatesButton

ThreeStatesButton::ThreeStatesButton(CControlListener* listener, long tag) : OnOffButton(listener, tag) {}

ThreeStatesButton::~ThreeStatesButton() = default;

long ThreeStatesButton::onControlMessage(CView*, const ControlMessage& message) {
  // The base handler is not called, so only the three-frame skin is applied.
  if (message.code == kMsgApplySkin) applySkin(message, 3);
  return 0;
}

void ThreeStatesButton::draw(CDrawContext* context) {
  if (background_ && context) {
    // A non-finite value draws frame 0; otherwise trunc(2v) picks the frame: 0 gives 0, 0.5 gives
    // 1, 1 gives 2.
    const float v = std::isfinite(getValue()) ? std::clamp(getValue(), 0.0f, 1.0f) : 0.0f;
    const int frame = int(std::trunc(2.0f * v));
    const CPoint from(0, frame * background_->getHeight() / 3);
    if (getTransparency())
      background_->drawTransparent(context, size_, from);
    else
      background_->draw(context, size_, from);
  }
  // Clears the dirty flag even when there is no background to draw.
  setDirty(false);
}

void ThreeStatesButton::mouse(CDrawContext* context, CPoint&) {
  // Only a left-button click on an enabled button with a context changes the state.
  if (!getMouseEnabled() || !context || !(context->getMouseButtons() & kLButton)) return;
  // Steps 0 to 0.5 to 1, and 1.5 wraps to 0; an off-grid 0.7 becomes 1.2 and wraps to 0.
  float v = getValue() + 0.5f;
  if (v > 1.0f) v = 0.0f;
  setValue(v);
  draw(context);
  // The listener is told after the new frame is drawn.
  report(context);
}

}  // namespace morvo
