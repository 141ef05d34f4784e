#pragma once
// The kit's stock controls: a kick button (shows its second image while pressed), an on/off
// button (toggles on a left click), a bitmap slider and knobs (a plain one and a filmstrip).
// The buttons draw one of two images stacked in their bitmap, colour-keyed when the view's
// transparency is on. Slider and knob drags are synchronous polling loops inside mouse().
//
// Threads: GUI thread only. Locks: none.
#include "platform/gui/CView.h"

namespace morvo {

class CKickButton : public CControl {
 public:
  CKickButton(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
              CBitmap* background, const CPoint& offset = CPoint());

  // Image 0 for value 0, image 1 otherwise.
  void draw(CDrawContext* context) override;
  // Left button: value 1 and a report at once; while held the image follows whether the
  // pointer is inside; on release value 0 and one more report.
  void mouse(CDrawContext* context, CPoint& where) override;

  void setHeightOfOneImage(int height) {
    heightOfOneImage_ = height;
    setDirty(true);
  }
  int getHeightOfOneImage() const { return heightOfOneImage_; }

 private:
  int heightOfOneImage_;
  CPoint offset_;
};

class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background);

  // The upper image for value 0, the lower one for any other value.
  void draw(CDrawContext* context) override;
  // Left click: a value whose integer part is 0 becomes 1, any other 0; reported.
  void mouse(CDrawContext* context, CPoint& where) override;
};

// Slider styles: the axis, and which end the value 0 sits at. kRight or kBottom put 0 at the
// left or top end (the value is not inverted); without either, 0 is at the right or bottom.
enum CSliderStyle : int {
  kHorizontal = 1 << 0,
  kVertical = 1 << 1,
  kLeft = 1 << 2,
  kRight = 1 << 3,
  kTop = 1 << 4,
  kBottom = 1 << 5,
};

// A handle bitmap that travels over a background. Positions along the axis are in the
// control's own coordinates: the handle's left edge (horizontal) or top edge (vertical) runs
// from minPos to maxPos = minPos + rangeHandle, where minPos = minTmp + the handle offset on
// that axis. The vertical axis is used unless the style has kHorizontal.
class CSlider : public CControl {
 public:
  // iMinPos and iMaxPos: the first and last handle positions, in the container's coordinates.
  CSlider(const CRect& size, CControlListener* listener, long tag, int iMinPos, int iMaxPos, CBitmap* handle,
          CBitmap* background, const CPoint& offset = CPoint(), int style = kLeft | kHorizontal);

  // Into an offscreen of widthControl by heightControl: what lies under the handle, the
  // handle, then one copy to the view's rectangle. Without an offscreen nothing is drawn and
  // the slider stays dirty.
  void draw(CDrawContext* context) override;
  // Left button: drags the handle along the axis until released, reporting each change. A
  // click on the handle keeps the point it was grabbed at; elsewhere, with free click the
  // handle's middle jumps to the pointer, without it the click is ignored.
  void mouse(CDrawContext* context, CPoint& where) override;
  // Value + distance × wheel step, a tenth of it with shift held; clamped and reported.
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

  // The slider keeps a reference to the handle; its size becomes the handle's size.
  virtual void setHandle(CBitmap* handle);
  // Moves the handle off the axis line and shifts its travel; recomputes minPos and maxPos.
  virtual void setOffsetHandle(const CPoint& offset);
  void setFreeClick(bool on) { bFreeClick = on; }
  // Colour-keyed (true, the default) or opaque handle.
  void setDrawTransparentHandle(bool on) { bDrawTransparentEnabled = on; }
  // The handle's rectangle for the current value, in the control's own coordinates.
  CRect getHandleRect() const;

 protected:
  ~CSlider() override;
  // Paints what lies under the handle: the background bitmap from `offset` on (colour-keyed
  // when the view's transparency is on).
  virtual void drawSliderBackground(CDrawContext* offscreen);
  // The value as a share of the handle's travel from minPos, 0..1.
  float handleShare() const;

  CPoint offset;        // source point in the background bitmap
  CPoint offsetHandle;  // the handle's offset
  CBitmap* pHandle = nullptr;
  int style;
  int widthOfSlider = 0;  // the handle's size
  int heightOfSlider = 0;
  int rangeHandle;  // travel of the handle in pixels
  int minTmp;       // start of the travel before the handle offset
  int minPos = 0;   // first and last handle position
  int maxPos = 0;
  int widthControl;  // the drawn size
  int heightControl;
  bool bDrawTransparentEnabled = true;
  bool bFreeClick = true;
};

// Pixels of pointer travel that sweep a knob over its whole range in the linear knob mode.
inline constexpr int kKnobLinearRange = 200;

// A knob dragged with the mouse: moving up or right raises the value, down or left lowers
// it, kKnobLinearRange pixels for the whole range. Drawn as its background bitmap.
class CKnob : public CControl {
 public:
  CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
        const CPoint& offset = CPoint());

  void draw(CDrawContext* context) override;
  // Left button: the drag loop until released, reporting each change.
  void mouse(CDrawContext* context, CPoint& where) override;
  // As the slider's: a tenth of the wheel step with shift held.
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

 protected:
  CPoint offset;  // source point in the background bitmap
};

// A knob drawn from a filmstrip: `subPixmaps` images of `heightOfOneImage` pixels stacked in
// the background bitmap; the value picks the nearest image (the first for the minimum, the
// last for the maximum).
class CAnimKnob : public CKnob {
 public:
  CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
            CBitmap* background, const CPoint& offset = CPoint());

  // Draws nothing while the filmstrip is missing or its geometry is unusable.
  void draw(CDrawContext* context) override;
  void setNumSubPixmaps(int n) {
    subPixmaps = n;
    setDirty(true);
  }
  int getNumSubPixmaps() const { return subPixmaps; }
  void setHeightOfOneImage(int h) {
    heightOfOneImage = h;
    setDirty(true);
  }
  int getHeightOfOneImage() const { return heightOfOneImage; }
  // The image shown for the current value, or -1 when there is none.
  int getImageIndex() const;

 protected:
  int subPixmaps;
  int heightOfOneImage;
};

// The wheel of the slider and the knobs: value + distance × the control's wheel step, a tenth
// of it with shift held, clamped to the range and reported. False while the mouse is disabled.
bool wheelWithFineShift(CControl& control, CDrawContext* context, float distance);

// What a mouse loop calls on each pass: the editor's idle stuff, or without an editor the
// frame's own event pump and redraw (with a short sleep, so loops do not spin a core).
void idleInMouseLoop(CFrame* frame);

}  // namespace morvo
