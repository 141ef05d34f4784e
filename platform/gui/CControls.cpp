/*
 * Implements the stock controls' drawing and their mouse and wheel handling. Drags run as polling
 * loops inside mouse(): each pass reads buttons and pointer from the draw context and calls
 * idleInMouseLoop, and ends when the left button is up or the frame is gone. Each drag is
 * bracketed by remember()/beginEdit() and endEdit()/forget(). The slider works from clamped pixel
 * positions, and the animated knob maps its value to one frame of a vertical strip.
 */
#include "platform/gui/CControls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"

namespace morvo {

void idleInMouseLoop(CFrame* frame) {
  if (!frame) return;
  if (AEffGUIEditor* editor = frame->getEditor()) {
    editor->doIdleStuff();
    return;
  }
  frame->idle();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {
void drawImage(const CView& view, CBitmap* bitmap, CDrawContext* context, const CPoint& from) {
  if (!bitmap) return;
  if (view.getTransparency())
    bitmap->drawTransparent(context, view.getViewSize(), from);
  else
    bitmap->draw(context, view.getViewSize(), from);
}
}  // namespace

CKickButton::CKickButton(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage_(heightOfOneImage), offset_(offset) {}

void CKickButton::draw(CDrawContext* context) {
  CPoint from = offset_;
  // Any nonzero value moves the source down one image: with height 20 and offset (0,5), a pressed
  // button reads from (0,25).
  if (value_ != 0.f) from.v += heightOfOneImage_;
  drawImage(*this, background_, context, from);
  setDirty(false);
}

void CKickButton::mouse(CDrawContext* context, CPoint& where) {
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  // Held for the whole loop; the forget() at the end deletes the button if this was the last
  // reference.
  remember();
  beginEdit();
  value_ = 1.f;
  report(context);
  CPoint p = where;
  while (context->getMouseButtons() & kLButton) {
    // Only the picture follows the pointer: commands act when the button lets go.
    const bool inside = p.h >= size_.left && p.v >= size_.top && p.h <= size_.right && p.v <= size_.bottom;
    const float shown = inside ? 1.f : 0.f;
    if (shown != value_) {
      value_ = shown;
      setDirty(true);
    }
    idleInMouseLoop(getFrame());
    if (!getFrame()) break;
    context->getMouseLocation(p);
  }
  value_ = 0.f;
  setDirty(true);
  report(context);
  endEdit();
  forget();
}

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CControl(size, listener, tag, background) {}

void COnOffButton::draw(CDrawContext* context) {
  // Source row 0 for value 0, otherwise one view height down, so the bitmap holds the second image
  // directly below the first, each as tall as the view.
  CPoint from(0, value_ != 0.f ? size_.height() : 0);
  drawImage(*this, background_, context, from);
  setDirty(false);
}

void COnOffButton::mouse(CDrawContext* context, CPoint&) {
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  // trunc makes 0.4 and -0.7 count as off and become 1; 1.0 or 2.5 become 0.
  value_ = std::trunc(value_) == 0.f ? 1.f : 0.f;
  setDirty(true);
  report(context);
}

// lo and hi allow a minimum above the maximum, and a NaN sum falls back to lo. Example: value 0.5,
// distance 1, wheel step 0.1 with shift held gives a step of 0.01 and a value of 0.51.
bool wheelWithFineShift(CControl& control, CDrawContext* context, float distance) {
  if (!control.getMouseEnabled()) return false;
  float step = distance * control.getWheelInc();
  if (context && (context->getMouseButtons() & kShift)) step *= 0.1f;
  const float lo = std::min(control.getMin(), control.getMax());
  const float hi = std::max(control.getMin(), control.getMax());
  const float v = control.getValue() + step;
  control.setValue(std::isnan(v) ? lo : std::clamp(v, lo, hi));
  if (CControlListener* listener = control.getListener()) listener->valueChanged(context, &control);
  return true;
}

// ---- CSlider

namespace {
// Handle positions come from skins: kept within a range where no sum can overflow.
constexpr long long kPositionLimit = 1 << 24;
int clampPosition(long long v) { return int(std::clamp(v, -kPositionLimit, kPositionLimit)); }
}  // namespace

// Both positions are worked out in long long and clamped; minTmp moves iMinPos into the control's
// own coordinates. Example: horizontal, left 100, iMinPos 110, iMaxPos 190 give minTmp 10 and
// rangeHandle 80.
CSlider::CSlider(const CRect& size, CControlListener* listener, long tag, int iMinPos, int iMaxPos,
                 CBitmap* handle, CBitmap* background, const CPoint& offset, int style)
    : CControl(size, listener, tag, background),
      offset(offset),
      style(style),
      rangeHandle(clampPosition((long long)iMaxPos - iMinPos)),
      minTmp(clampPosition((long long)iMinPos - ((style & kHorizontal) ? size.left : size.top))),
      widthControl(size.width()),
      heightControl(size.height()) {
  setHandle(handle);
  setOffsetHandle(CPoint());
}

CSlider::~CSlider() {
  if (pHandle) pHandle->forget();
}

void CSlider::setHandle(CBitmap* handle) {
  // Taking the new reference before dropping the old one keeps the bitmap alive when the same
  // handle is set again.
  if (handle) handle->remember();
  if (pHandle) pHandle->forget();
  pHandle = handle;
  widthOfSlider = handle ? handle->getWidth() : 0;
  heightOfSlider = handle ? handle->getHeight() : 0;
  setDirty(true);
}

void CSlider::setOffsetHandle(const CPoint& o) {
  offsetHandle = CPoint(clampPosition(o.h), clampPosition(o.v));
  minPos = clampPosition((long long)minTmp + ((style & kHorizontal) ? offsetHandle.h : offsetHandle.v));
  maxPos = clampPosition((long long)minPos + rangeHandle);
  setDirty(true);
}

float CSlider::handleShare() const {
  const float span = max_ - min_;
  // A zero span or a non-finite ratio gives 0. Without kRight or kBottom the share is inverted, so
  // the minimum value puts the handle at maxPos.
  float v = span != 0.f ? (value_ - min_) / span : 0.f;
  if (!std::isfinite(v)) v = 0.f;
  v = std::clamp(v, 0.f, 1.f);
  return (style & (kRight | kBottom)) ? v : 1.f - v;
}

CRect CSlider::getHandleRect() const {
  const int lo = std::min(minPos, maxPos);
  const int hi = std::max(minPos, maxPos);
  // Example: share 0.25 and rangeHandle 80 give step 20, so the handle is at minPos + 20. With a
  // negative range the clamp to lo..hi still keeps it between the two ends.
  const long long step = (long long)std::trunc(double(handleShare()) * double(rangeHandle));
  const int at = std::clamp(clampPosition(minPos + step), lo, hi);
  // Positions are clamped and a handle is a bitmap of at most kMaxBmpSide: no sum overflows.
  if (style & kHorizontal)
    return CRect(at, offsetHandle.v, at + widthOfSlider, offsetHandle.v + heightOfSlider);
  return CRect(offsetHandle.h, at, offsetHandle.h + widthOfSlider, at + heightOfSlider);
}

void CSlider::drawSliderBackground(CDrawContext* offscreen) {
  if (!background_) return;
  const CRect all(0, 0, widthControl, heightControl);
  if (getTransparency())
    background_->drawTransparent(offscreen, all, offset);
  else
    background_->draw(offscreen, all, offset);
}

void CSlider::draw(CDrawContext* context) {
  auto off = COffscreenContext::create(getFrame(), widthControl, heightControl);
  if (!off) return;
  drawSliderBackground(off.get());
  if (pHandle) {
    const CRect h = getHandleRect();
    if (bDrawTransparentEnabled)
      pHandle->drawTransparent(off.get(), h);
    else
      pHandle->draw(off.get(), h);
  }
  off->copyFrom(context, CRect(size_.left, size_.top, size_.left + widthControl, size_.top + heightControl));
  setDirty(false);
}

void CSlider::mouse(CDrawContext* context, CPoint& where) {
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  const bool horizontal = style & kHorizontal;
  auto along = [horizontal](const CPoint& p) { return horizontal ? p.h : p.v; };
  const int corner = horizontal ? size_.left : size_.top;
  const CRect h = getHandleRect();
  const int handleStart = corner + (horizontal ? h.left : h.top);
  const int handleLength = horizontal ? widthOfSlider : heightOfSlider;
  const int at = along(where);
  const bool onHandle = at >= handleStart && at <= handleStart + handleLength;
  if (!onHandle && !bFreeClick) return;
  // Where the pointer must be for the handle to sit at minPos.
  const long long origin = (long long)corner + minPos + (onHandle ? at - handleStart : handleLength / 2);

  remember();
  beginEdit();
  // A click that grabs the handle changes nothing until the pointer moves.
  bool follow = !onHandle;
  CPoint p = where;
  for (;;) {
    if (!(p == where)) follow = true;
    if (follow) {
      // Pixels past origin over the travel, clamped to 0..1: with rangeHandle 80, a pointer at
      // origin + 40 gives 0.5. A zero travel pins it to 0.
      double travel = rangeHandle != 0 ? double(along(p) - origin) / double(rangeHandle) : 0.0;
      const float share = float(std::clamp(travel, 0.0, 1.0));
      const float along01 = (style & (kRight | kBottom)) ? share : 1.f - share;
      const float v = min_ + along01 * (max_ - min_);
      if (v != value_) {
        value_ = v;
        bounceValue();
        setDirty(true);
        report(context);
      }
    }
    // The button is tested only after the first pass, so a free click released at once still makes
    // its jump.
    if (!(context->getMouseButtons() & kLButton)) break;
    idleInMouseLoop(getFrame());
    if (!getFrame()) break;
    context->getMouseLocation(p);
  }
  endEdit();
  forget();
}

bool CSlider::onWheel(CDrawContext* context, const CPoint&, float distance) {
  return wheelWithFineShift(*this, context, distance);
}

// ---- CKnob

CKnob::CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
             const CPoint& offset)
    : CControl(size, listener, tag, background), offset(offset) {}

void CKnob::draw(CDrawContext* context) {
  drawImage(*this, background_, context, offset);
  setDirty(false);
}

void CKnob::mouse(CDrawContext* context, CPoint& where) {
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  remember();
  beginEdit();
  const CPoint start = where;
  const float startValue = value_;
  // The range spread over kKnobLinearRange pixels: for 0..1 that is 0.005 a pixel, and 10 up plus
  // 20 right (travel 30) adds 0.15.
  const float perPixel = (max_ - min_) / float(kKnobLinearRange);
  CPoint p = where;
  while (context->getMouseButtons() & kLButton) {
    idleInMouseLoop(getFrame());
    if (!getFrame()) break;
    context->getMouseLocation(p);
    const int travel = (start.v - p.v) + (p.h - start.h);
    const float v =
        std::clamp(startValue + float(travel) * perPixel, std::min(min_, max_), std::max(min_, max_));
    if (v != value_) {
      value_ = v;
      setDirty(true);
      report(context);
    }
  }
  endEdit();
  forget();
}

bool CKnob::onWheel(CDrawContext* context, const CPoint&, float distance) {
  return wheelWithFineShift(*this, context, distance);
}

// ---- CAnimKnob

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                     int heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CKnob(size, listener, tag, background, offset),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage) {}

int CAnimKnob::getImageIndex() const {
  if (!background_ || subPixmaps < 1 || heightOfOneImage <= 0) return -1;
  const float span = max_ - min_;
  float share = span != 0.f ? (value_ - min_) / span : 0.f;
  if (!std::isfinite(share)) share = 0.f;
  share = std::clamp(share, 0.f, 1.f);
  // Rounds to the nearest image: with 5 images, share 0.6 gives 0.6×4+0.5 = 2.9, image 2, and
  // share 0.65 gives 3.1, image 3.
  return std::clamp(int(share * float(subPixmaps - 1) + 0.5f), 0, subPixmaps - 1);
}

void CAnimKnob::draw(CDrawContext* context) {
  const int index = getImageIndex();
  if (index >= 0) {
    // A skin may claim more images than the strip holds: those show nothing.
    const long long y = (long long)offset.v + (long long)index * heightOfOneImage;
    if (y < background_->getHeight()) drawImage(*this, background_, context, CPoint(offset.h, int(y)));
  }
  setDirty(false);
}

}  // namespace morvo
