/*
 * Puts a skinnable slider or knob behind a single control tag. SliderOrKnobBase holds an inner
 * CControl, mirrors value, range, size and attachment calls into it and reads values back from it.
 * SliderOrKnob picks that inner on the first apply-skin message, from the section's "mode".
 * SkinSlider and SkinKnob size themselves from their skin bitmaps and ask the editor's parameters
 * whether the tag is bipolar: on attachment, on apply-skin, and on data-changed or refresh
 * messages. The three subclasses at the end keep the left-button handling and add right-button
 * actions: a pitch popup, a note menu, and a user-assignment page whose snapshot is restored or
 * compacted when the popup closes.
 */
#include "editor/SliderOrKnob.h"

#include <algorithm>
#include <cmath>

#include "editor/BitmapParamDisplayer.h"
#include "editor/EditorForViews.h"
#include "editor/EditorModel.h"
#include "editor/EditorTags.h"
#include "editor/PopupMenu.h"
#include "editor/SkinControl.h"
#include "editor/SkinSettings.h"
#include "patch/BlockTable.h"
#include "patch/ParameterTable.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/UserAssignBlock.h"
#include "platform/gui/AEffGUIEditor.h"

namespace morvo {

namespace {

// Null when the view is null, has no frame, or its frame's editor is not an EditorForViews.
EditorForViews* editorOf(const CView* view) {
  CFrame* frame = view ? view->getFrame() : nullptr;
  return frame ? dynamic_cast<EditorForViews*>(frame->getEditor()) : nullptr;
}

// Asks whether the control's parameter is bipolar; false when nobody answers. The model is the
// one of the view's editor also while its page is hidden: an effect type may change then, and the
// page must show the new look when it comes back.
bool answersBipolar(EditorParameters* parameters, long tag, bool& bipolar) {
  // When nobody answers, bipolar keeps its value and the caller leaves the look unchanged.
  const std::optional<bool> answer =
      parameters ? parameters->isBipolar(ParamId::fromTag(int32_t(tag))) : std::nullopt;
  if (!answer) return false;
  bipolar = *answer;
  return true;
}

}  // namespace

// ---- SliderOrKnobBase

SliderOrKnobBase::SliderOrKnobBase(CControlListener* listener, long tag)
    : CControl(CRect(0, 0, 0, 0), listener, tag) {}

SliderOrKnobBase::~SliderOrKnobBase() {
  if (inner_) inner_->forget();
}

// Takes over the caller's reference and releases any earlier inner first. The new inner is given
// the wrapper's stored range, values, size and area, so it starts where the wrapper stands. It is
// attached at once if the wrapper already is. A null inner, as from a failed nothrow allocation,
// leaves the wrapper on its own CControl state.
void SliderOrKnobBase::setInner(CControl* inner) {
  if (inner_) inner_->forget();
  inner_ = inner;
  if (!inner_) return;
  inner_->setMin(min_);
  inner_->setMax(max_);
  inner_->setDefaultValue(defaultValue_);
  inner_->setValue(value_);
  inner_->setOldValue(oldValue_);
  inner_->setViewSize(size_);
  inner_->setMouseableArea(mouseableArea_);
  if (isAttached()) {
    inner_->setFrame(getFrame());
    inner_->attached(getParentView());
  }
}

void SliderOrKnobBase::draw(CDrawContext* context) {
  if (inner_) inner_->draw(context);
  // Clears only the wrapper's own flag, through CControl::setDirty rather than the override, so
  // the inner's flag is left to the inner.
  CControl::setDirty(false);
}

void SliderOrKnobBase::mouse(CDrawContext* context, CPoint& where) {
  if (!inner_) return;
  // The inner control may report to the listener, which may drop this control meanwhile.
  remember();
  inner_->mouse(context, where);
  forget();
}

long SliderOrKnobBase::onKeyDown(VstKeyCode& key) { return inner_ ? inner_->onKeyDown(key) : -1; }

bool SliderOrKnobBase::onWheel(CDrawContext* context, const CPoint& where, float distance) {
  return inner_ ? inner_->onWheel(context, where, distance) : false;
}

// The inner's flag decides, since the inner is what changes on a drag or a message.
bool SliderOrKnobBase::isDirty() const { return inner_ ? inner_->isDirty() : CControl::isDirty(); }

void SliderOrKnobBase::setDirty(bool dirty) {
  CControl::setDirty(dirty);
  if (inner_) inner_->setDirty(dirty);
}

bool SliderOrKnobBase::attached(CView* parent) {
  // The base runs first so that getFrame below already returns the parent's frame.
  CControl::attached(parent);
  if (!inner_) return true;
  inner_->setFrame(getFrame());
  return inner_->attached(parent);
}

bool SliderOrKnobBase::removed(CView* parent) {
  CControl::removed(parent);
  return inner_ ? inner_->removed(parent) : true;
}

void SliderOrKnobBase::setViewSize(const CRect& rect) {
  CControl::setViewSize(rect);
  if (inner_) inner_->setViewSize(rect);
}

void SliderOrKnobBase::setMouseableArea(const CRect& rect) {
  CControl::setMouseableArea(rect);
  if (inner_) inner_->setMouseableArea(rect);
}

// Inclusive on all four edges of the wrapper's own size: a view from 0 to 10 takes a click at 10.
bool SliderOrKnobBase::hitTest(const CPoint& where) const {
  return where.h >= size_.left && where.h <= size_.right && where.v >= size_.top && where.v <= size_.bottom;
}

long SliderOrKnobBase::notify(CView* sender, const void* message) {
  if (!isControlMessageSender(sender) || !message) return 0;
  return onControlMessage(sender, *static_cast<const ControlMessage*>(message));
}

// Each setter writes both the wrapper and the inner, so the getters agree whether or not an inner
// exists. The getters prefer the inner because it moves its own value during a drag.
void SliderOrKnobBase::setValue(float v) {
  CControl::setValue(v);
  if (inner_) inner_->setValue(v);
}
float SliderOrKnobBase::getValue() const { return inner_ ? inner_->getValue() : CControl::getValue(); }
void SliderOrKnobBase::setMin(float v) {
  CControl::setMin(v);
  if (inner_) inner_->setMin(v);
}
float SliderOrKnobBase::getMin() const { return inner_ ? inner_->getMin() : CControl::getMin(); }
void SliderOrKnobBase::setMax(float v) {
  CControl::setMax(v);
  if (inner_) inner_->setMax(v);
}
float SliderOrKnobBase::getMax() const { return inner_ ? inner_->getMax() : CControl::getMax(); }
void SliderOrKnobBase::setOldValue(float v) {
  CControl::setOldValue(v);
  if (inner_) inner_->setOldValue(v);
}
float SliderOrKnobBase::getOldValue() const {
  return inner_ ? inner_->getOldValue() : CControl::getOldValue();
}
void SliderOrKnobBase::setDefaultValue(float v) {
  CControl::setDefaultValue(v);
  if (inner_) inner_->setDefaultValue(v);
}
float SliderOrKnobBase::getDefaultValue() const {
  return inner_ ? inner_->getDefaultValue() : CControl::getDefaultValue();
}
void SliderOrKnobBase::setTag(long tag) {
  CControl::setTag(tag);
  if (inner_) inner_->setTag(tag);
}

long SliderOrKnobBase::onControlMessage(CView*, const ControlMessage& message) {
  // Without an inner every message is dropped with 0.
  if (!inner_) return 0;
  const long answer = sendControlMessage(inner_, message);
  // The inner has just sized itself from the skin; the wrapper copies its size and area so that
  // hit tests and layout use them.
  if (message.code == kMsgApplySkin) {
    setViewSize(inner_->getViewSize());
    setMouseableArea(inner_->getMouseableArea());
  }
  return answer;
}

// ---- SliderOrKnob

long SliderOrKnob::onControlMessage(CView* sender, const ControlMessage& message) {
  // The inner is chosen once, and a later apply-skin with another mode keeps the first choice. A
  // missing skin reads as mode 0, a slider. Any mode other than 0 or 1 leaves no inner, so the
  // base then answers 0.
  if (message.code == kMsgApplySkin && !getInner()) {
    SkinLookup* skin = skinLookupOf(message);
    const int mode = skin ? skin->getInt(message.instanceName(), "mode") : 0;
    if (mode == 0)
      setInner(new (std::nothrow) SkinSlider(getListener(), getTag()));
    else if (mode == 1)
      setInner(new (std::nothrow) SkinKnob(getListener(), getTag()));
  }
  return SliderOrKnobBase::onControlMessage(sender, message);
}

// ---- SkinSlider

SkinSlider::SkinSlider(CControlListener* listener, long tag)
    // Horizontal with the value 0 at the left: the skins' fills run left to right.
    : CSlider(CRect(0, 0, 0, 0), listener, tag, 0, 0, nullptr, nullptr, CPoint(), kHorizontal | kRight) {}

SkinSlider::~SkinSlider() {
  if (fill_) fill_->forget();
}

long SkinSlider::notify(CView* sender, const void* message) {
  if (!isControlMessageSender(sender) || !message) return 0;
  return onControlMessage(sender, *static_cast<const ControlMessage*>(message));
}

// The new fill gains its reference before the old one is released, so passing the current fill
// again cannot free it in between.
void SkinSlider::setBitmaps(CBitmap* handle, CBitmap* fill) {
  if (fill) fill->remember();
  if (fill_) fill_->forget();
  fill_ = fill;
  setHandle(handle);
}

void SkinSlider::setBipolar(bool bipolar) {
  bipolar_ = bipolar;
  setDirty(true);
}

void SkinSlider::askBipolar(EditorParameters* parameters) {
  bool bipolar = false;
  if (answersBipolar(parameters, getTag(), bipolar)) setBipolar(bipolar);
}

// The mouse area always follows the view. widthControl and heightControl keep the size that
// drawSliderBackground paints.
void SkinSlider::setViewSize(const CRect& rect) {
  CSlider::setViewSize(rect);
  setMouseableArea(rect);
  widthControl = rect.width();
  heightControl = rect.height();
}

bool SkinSlider::attached(CView* parent) {
  // Asked after attaching, since getParameters(this) reaches the editor through the frame the
  // attachment sets.
  const bool r = CSlider::attached(parent);
  askBipolar(getParameters(this));
  return r;
}

long SkinSlider::onControlMessage(CView*, const ControlMessage& message) {
  // These messages only refresh the bipolar look and leave the skin alone.
  if (message.code == kMsgDataChanged || message.code == kMsgRefresh) {
    askBipolar(getParameters(this));
    return 0;
  }
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  const int spacing1 = skin->getInt(section, "spacing1");
  const int spacing2 = skin->getInt(section, "spacing2");
  const int handleX = skin->getInt(section, "handlex");
  const int handleY = skin->getInt(section, "handley");
  SkinBitmap* fill = skin->getBitmap(section, "sliderBackgroundBitmap");
  SkinBitmap* handle = skin->getBitmap(section, "sliderItemBitmap");
  // The fill image holds two bars stacked: a 200 by 40 fill gives a 200 by 20 control. The upper
  // half is used when unipolar and the lower half when bipolar. Without a fill the rectangle is
  // empty.
  const CRect rect = fill ? CRect(0, 0, fill->getWidth(), fill->getHeight() / 2) : CRect();
  applySkinOffset(this, *skin, section, rect);
  setBitmaps(handle, fill);
  // The handle travels between the spacings; positions are the kit's, in the control's own
  // coordinates, so the start is spacing1 whatever the skin's x.
  const long long range =
      (long long)size_.right - spacing2 - widthOfSlider - ((long long)size_.left + spacing1);
  // Both values are kept within plus or minus 2^24, so extreme skin numbers stay well inside int.
  rangeHandle = int(std::clamp(range, -(1LL << 24), 1LL << 24));
  minTmp = std::clamp(spacing1, -(1 << 24), 1 << 24);
  setOffsetHandle(CPoint(handleX, handleY));
  setFreeClick(true);
  setDrawTransparentHandle(false);
  // The editor comes from the message, since this control may not be attached to a frame yet.
  askBipolar(getParameters(message));
  setDirty(true);
  return 0;
}

// The fill ends at the handle's middle. With handleShare() 0.5, range 180, widthOfSlider 10 and
// offsetHandle.h 3, p is 90 + 5 + 3 = 98. It is then raised to at least minPos and clamped;
// without a handle the fill is empty.
int SkinSlider::fillEnd() const {
  if (!pHandle) return 0;
  const long long p =
      (long long)std::trunc(double(handleShare()) * double(rangeHandle)) + widthOfSlider / 2 + offsetHandle.h;
  return int(std::clamp(std::max<long long>(p, minPos), -(1LL << 24), 1LL << 24));
}

void SkinSlider::drawSliderBackground(CDrawContext* offscreen) {
  const CRect all(0, 0, widthControl, heightControl);
  CBitmap* under = nullptr;
  // The parent's background, or else the frame's, is copied from this control's place first, so
  // whatever the fill leaves uncovered shows what lies beneath.
  if (CView* parent = getParentView())
    under = parent->getBackground();
  else if (CFrame* frame = getFrame())
    under = frame->getBackground();
  if (under) under->draw(offscreen, all, CPoint(size_.left, size_.top));
  if (!fill_) return;
  const int p = fillEnd();
  auto paint = [&](const CRect& dest, const CPoint& from) {
    if (getTransparency())
      fill_->drawTransparent(offscreen, dest, from);
    else
      fill_->draw(offscreen, dest, from);
  };
  // Unipolar: from the left edge up to the fill end, taken from the upper image.
  if (!bipolar_) {
    paint(CRect(0, 0, p, heightControl), CPoint(0, 0));
    return;
  }
  // Bipolar: between the middle and the fill end, on whichever side it lies. Width 200 and p 60
  // paint 60 to 100 from source row heightControl.
  const int m = widthControl / 2;
  const int lo = std::min(p, m);
  const int hi = std::max(p, m);
  // The lower image holds the bipolar bar.
  paint(CRect(lo, 0, hi, heightControl), CPoint(lo, heightControl));
}

// ---- SkinKnob

SkinKnob::SkinKnob(CControlListener* listener, long tag)
    : CAnimKnob(CRect(0, 0, 0, 0), listener, tag, 0, 0, nullptr) {}

SkinKnob::~SkinKnob() {
  if (normalStrip_) normalStrip_->forget();
  if (centeredStrip_) centeredStrip_->forget();
}

long SkinKnob::notify(CView* sender, const void* message) {
  if (!isControlMessageSender(sender) || !message) return 0;
  return onControlMessage(sender, *static_cast<const ControlMessage*>(message));
}

void SkinKnob::setCentered(bool centered) {
  centered_ = centered;
  // A skin without a bipolar filmstrip shows bipolar parameters on the ordinary one.
  setBackground(centered_ && centeredStrip_ ? centeredStrip_ : normalStrip_);
  setDirty(true);
}

void SkinKnob::askBipolar(EditorParameters* parameters) {
  bool bipolar = false;
  if (answersBipolar(parameters, getTag(), bipolar)) setCentered(bipolar);
}

bool SkinKnob::attached(CView* parent) {
  const bool r = CAnimKnob::attached(parent);
  askBipolar(getParameters(this));
  return r;
}

long SkinKnob::onControlMessage(CView*, const ControlMessage& message) {
  if (message.code == kMsgDataChanged || message.code == kMsgRefresh) {
    askBipolar(getParameters(this));
    return 0;
  }
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  SkinBitmap* normal = skin->getBitmap(section, "bitmap");
  SkinBitmap* centered = skin->getBitmap(section, "bitmapCentered");
  const int images = skin->getInt(section, "nknobs");
  // Each strip gains a reference before the old one in its slot is released. The centred strip is
  // kept even when the normal one is missing.
  auto keep = [](CBitmap*& slot, CBitmap* bitmap) {
    if (bitmap) bitmap->remember();
    if (slot) slot->forget();
    slot = bitmap;
  };
  keep(normalStrip_, normal);
  keep(centeredStrip_, centered);
  // Checked before the division below, which needs at least one image.
  if (!normal || images < 1) {
    // Nothing to show: an empty rectangle at the skin's place.
    applySkinOffset(this, *skin, section, CRect());
    setBackground(nullptr);
    return 0;
  }
  // Integer division: a 3200-pixel strip with 100 images gives images of 32 pixels, and any
  // leftover rows are never shown.
  const int imageHeight = normal->getHeight() / images;
  applySkinOffset(this, *skin, section, CRect(0, 0, normal->getWidth(), imageHeight));
  setNumSubPixmaps(images);
  setHeightOfOneImage(imageHeight);
  // The normal strip is set first; askBipolar may then swap in the centred one.
  setBackground(normal);
  askBipolar(getParameters(message));
  setDirty(true);
  return 0;
}

// ---- PitchSliderOrKnob

void PitchSliderOrKnob::mouse(CDrawContext* context, CPoint& where) {
  // Without a draw context no buttons are read, so the ordinary mouse path runs.
  const int buttons = context ? context->getMouseButtons() : 0;
  if (!(buttons & kRButton)) {
    SliderOrKnob::mouse(context, where);
    return;
  }
  EditorForViews* editor = editorOf(this);
  EditorBlocks* blocks = getBlocks(this);
  if (!editor || !blocks) return;
  // The Coarse and Fine controls of an oscillator.
  const ParamId id = ParamId::fromTag(int32_t(getTag()));
  if (id < param("Coarse1") || id > param("Fine6")) return;
  // Tags that differ by a multiple of kOscillatorCount map to the same oscillator.
  const int oscillator = (id - param("Coarse1")) % kOscillatorCount;
  float frequency = 0.0f;
  bool fixed = false;
  // Without the fixed-pitch block the popup shows frequency 0 and ratio mode.
  if (const auto* pitches = blocks->read<FixedPitchBlock>(morvo::block("FIXED_PITCH_VALUES"))) {
    frequency = pitches->getFrequency(oscillator);
    fixed = pitches->isEnabled(oscillator);
  }
  if (auto* ratio = editor->findControlAs<CMDisplayer>(kTagRatioDisplay)) ratio->setOscillator(oscillator);
  if (auto* pitch = editor->findControlAs<PitchBaseDisplayer>(kTagPitchDisplay)) {
    pitch->setOscillator(oscillator);
    pitch->setValue(frequency);
  }
  // The two mode controls are set to opposite values, so exactly one of them reads as on.
  if (auto* ratioMode = editor->findControlAs<CControl>(kTagRatioMode)) {
    ratioMode->setValue(fixed ? 0.0f : 1.0f);
    ratioMode->setDirty(true);
  }
  if (auto* fixedMode = editor->findControlAs<CControl>(kTagFixedMode)) {
    fixedMode->setValue(fixed ? 1.0f : 0.0f);
    fixedMode->setDirty(true);
  }
  // The click point is turned into frame coordinates to place the popup.
  editor->popupPage(kCMPage, toFrameCoordinates(getParentView(), where), this);
}

// ---- SeqNoteSliderOrKnob

int SeqNoteSliderOrKnob::noteOfValue(float value) {
  // Maps 0..1 onto notes 0..96: 0 gives 0, 0.5 gives 48 and 1 gives 96, while 0.26 gives
  // trunc(-23.04) + 48 = 25. NaN and values below the range give 0, and values above give 96.
  const float note = std::trunc((2.0f * value - 1.0f) * 48.0f) + 48.0f;
  if (!(note > 0.0f)) return 0;
  return note >= 96.0f ? 96 : int(note);
}

void SeqNoteSliderOrKnob::mouse(CDrawContext* context, CPoint& where) {
  const int buttons = context ? context->getMouseButtons() : 0;
  if (!(buttons & kRButton)) {
    SliderOrKnob::mouse(context, where);
    return;
  }
  // Held across the menu for the same reason as in SliderOrKnobBase::mouse.
  remember();
  NoteMenu(this, buttons, where, noteOfValue(getValue()), context);
  forget();
}

// ---- MyUserControlSliderOrKnob

MyUserControlSliderOrKnob::MyUserControlSliderOrKnob(CControlListener* listener, long tag)
    : SliderOrKnob(listener, tag) {}

MyUserControlSliderOrKnob::~MyUserControlSliderOrKnob() = default;

void MyUserControlSliderOrKnob::mouse(CDrawContext* context, CPoint& where) {
  const int buttons = context ? context->getMouseButtons() : 0;
  if (!(buttons & kRButton)) {
    // The press itself assigns: a drag that cannot move the value reports no change.
    if ((buttons & kLButton) && getInner() && getInner()->getMouseEnabled())
      if (EditorForViews* editor = editorOf(this)) editor->assignToUserControl(int32_t(getTag()));
    SliderOrKnob::mouse(context, where);
    return;
  }
  EditorForViews* editor = editorOf(this);
  EditorBlocks* blocks = getBlocks(this);
  CFrame* frame = getFrame();
  if (!editor || !blocks || !frame) return;
  const CRect& r = frame->getViewSize();
  // The assignments page opens at the frame's centre rather than at the click.
  const CPoint centre(r.left + r.width() / 2, r.top + r.height() / 2);
  CViewContainer* page = editor->popupPage(kUserAssignmentsPage, centre, this);
  // Without the page nothing opened: no snapshot, since no close would ever drop it.
  if (!page) return;
  // The page is sent this control's offset from UserSlider1.
  broadcastSelect(page, 0, ParamId::fromTag(int32_t(getTag())) - param("UserSlider1"));
  const auto* assignments = blocks->read<UserAssignBlock>(block("USER_CONTROLS_ASSIGNMENT"));
  if (!assignments) return;
  // The assignments as they stood before the page opened, kept until the popup closes.
  auto snapshot = std::make_unique<UserAssignBlock>("", "");
  snapshot->copyFrom(*assignments);
  snapshot_ = std::move(snapshot);
}

long MyUserControlSliderOrKnob::onControlMessage(CView* sender, const ControlMessage& message) {
  // Handled only while a snapshot exists; moving it out first means a second close message changes
  // nothing.
  if (message.code == kMsgPopupClosed && snapshot_) {
    std::unique_ptr<UserAssignBlock> snapshot = std::move(snapshot_);
    // A first value of 1 puts the snapshot back; any other value compacts the current assignments.
    const bool restore = message.first == 1;
    if (EditorBlocks* blocks = getBlocks(this))
      blocks->change<UserAssignBlock>(block("USER_CONTROLS_ASSIGNMENT"), [&](UserAssignBlock& assignments) {
        if (restore)
          assignments.copyFrom(*snapshot);
        else
          assignments.compact();
      });
  }
  // Passed on in every case, so the inner still receives the message.
  return SliderOrKnob::onControlMessage(sender, message);
}

}  // namespace morvo
