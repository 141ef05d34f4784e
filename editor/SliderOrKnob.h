#pragma once
// Parameter controls whose look the skin chooses. A SliderOrKnob reads "mode" when its skin is
// applied and makes, inside itself, a bitmap slider (SkinSlider, mode 0) or a filmstrip knob
// (SkinKnob, mode 1) with its own listener and tag. From then on it passes drawing, the mouse,
// keys, the wheel, its size and its values on to that inner control, so the editor sees one
// control per tag. The inner control reports to the listener itself.
//
// The subclasses add a right click: PitchSliderOrKnob opens the CM page for an oscillator's
// tuning, SeqNoteSliderOrKnob the note menu, MyUserControlSliderOrKnob the user-control
// assignment page, with a snapshot of the assignments that the page's cancel puts back.
//
// Both looks show bipolar parameters from the middle. Whether a parameter is bipolar is asked of
// the synthesizer when the skin is applied (through the message's editor: the control is in no
// frame yet), when the control is attached, and on every refresh and data-changed message, so an
// effect type change re-skins its parameters' controls.
//
// Skin keys (the control's section): "mode", "x", "y"; slider: "sliderBackgroundBitmap" (two
// fill images stacked, ordinary above bipolar; the control is its width by half its height),
// "sliderItemBitmap" (the handle), "spacing1" and "spacing2" (free pixels before and after the
// handle's travel), "handlex" and "handley" (the handle's offset); knob: "bitmap" (the
// filmstrip), "bitmapCentered" (the filmstrip of bipolar parameters), "nknobs" (its images).
//
// Sliders are dragged horizontally, right raises; knobs linearly, up or right raises.
//
// Threads: GUI thread only (values arrive through the editor's queued notifications). Locks:
// none of their own; the user control's snapshot is taken and restored through the editor model.
#include <memory>

#include "editor/ControlMessage.h"
#include "platform/gui/CControls.h"
#include "platform/gui/CView.h"

namespace morvo {

class EditorParameters;
class UserAssignBlock;

class SliderOrKnobBase : public CControl {
 public:
  SliderOrKnobBase(CControlListener* listener, long tag);

  CControl* getInner() const { return inner_; }

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;
  // -1 without an inner control.
  long onKeyDown(VstKeyCode& key) override;
  // False without an inner control. The wheel step is not passed on: the inner keeps its own.
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
  bool isDirty() const override;
  void setDirty(bool dirty = true) override;
  bool attached(CView* parent) override;
  bool removed(CView* parent) override;
  void setViewSize(const CRect& rect) override;
  void setMouseableArea(const CRect& rect) override;
  // Inside the view's rectangle, right and bottom edges included.
  bool hitTest(const CPoint& where) const override;
  // A ControlMessage goes to onControlMessage; anything else is answered with 0.
  long notify(CView* sender, const void* message) override;

  // Setters store here and pass on; getters answer from the inner control when there is one.
  void setValue(float v) override;
  float getValue() const override;
  void setMin(float v) override;
  float getMin() const override;
  void setMax(float v) override;
  float getMax() const override;
  void setOldValue(float v) override;
  float getOldValue() const override;
  void setDefaultValue(float v) override;
  float getDefaultValue() const override;
  void setTag(long tag) override;

  // Passes the message to the inner control; after the apply-skin message the inner's size and
  // mouseable area become this control's.
  virtual long onControlMessage(CView* sender, const ControlMessage& message);

 protected:
  ~SliderOrKnobBase() override;
  // Takes over the new control's reference; it gets this control's values.
  void setInner(CControl* inner);

 private:
  CControl* inner_ = nullptr;
};

class SliderOrKnob : public SliderOrKnobBase {
 public:
  SliderOrKnob(CControlListener* listener, long tag) : SliderOrKnobBase(listener, tag) {}

  // The apply-skin message first makes the inner control "mode" asks for (none for a mode
  // other than 0 and 1: the control then draws nothing and ignores the mouse).
  long onControlMessage(CView* sender, const ControlMessage& message) override;
};

// The kit's slider, dragged horizontally, with the skin's fill drawn from the left edge (or, for
// a bipolar parameter, from the middle) to the handle.
class SkinSlider : public CSlider {
 public:
  SkinSlider(CControlListener* listener, long tag);

  // The slider keeps references to both.
  virtual void setBitmaps(CBitmap* handle, CBitmap* fill);
  virtual void setBipolar(bool bipolar);
  bool isBipolar() const { return bipolar_; }
  virtual long onControlMessage(CView* sender, const ControlMessage& message);
  long notify(CView* sender, const void* message) override;
  // The kit's size, the mouseable area and the drawn size follow.
  void setViewSize(const CRect& rect) override;
  bool attached(CView* parent) override;

  int getHandleRange() const { return rangeHandle; }
  int getMinPos() const { return minPos; }
  // Where the fill ends (or, bipolar, meets the handle), in the control's own coordinates.
  int fillEnd() const;

 protected:
  ~SkinSlider() override;
  // The enclosing background under the control, then the fill.
  void drawSliderBackground(CDrawContext* offscreen) override;

 private:
  void askBipolar(EditorParameters* parameters);

  CBitmap* fill_ = nullptr;
  bool bipolar_ = false;
};

// The kit's filmstrip knob, with a second filmstrip for bipolar parameters.
class SkinKnob : public CAnimKnob {
 public:
  SkinKnob(CControlListener* listener, long tag);

  // The filmstrip of bipolar parameters while set (the ordinary one when the skin has none).
  virtual void setCentered(bool centered);
  bool isCentered() const { return centered_; }
  virtual long onControlMessage(CView* sender, const ControlMessage& message);
  long notify(CView* sender, const void* message) override;
  bool attached(CView* parent) override;

 protected:
  ~SkinKnob() override;

 private:
  void askBipolar(EditorParameters* parameters);

  bool centered_ = false;
  CBitmap* normalStrip_ = nullptr;
  CBitmap* centeredStrip_ = nullptr;
};

// Coarse or fine tuning of oscillator (tag − 2) mod 6: the right button shows that oscillator on
// the CM page's controls and opens the page at the pointer.
class PitchSliderOrKnob : public SliderOrKnob {
 public:
  PitchSliderOrKnob(CControlListener* listener, long tag) : SliderOrKnob(listener, tag) {}
  void mouse(CDrawContext* context, CPoint& where) override;
};

// A sequencer step's note: the right button opens the note menu on the step's note.
class SeqNoteSliderOrKnob : public SliderOrKnob {
 public:
  SeqNoteSliderOrKnob(CControlListener* listener, long tag) : SliderOrKnob(listener, tag) {}
  void mouse(CDrawContext* context, CPoint& where) override;
  // trunc((2v − 1) × 48) + 48, held to 0..96.
  static int noteOfValue(float value);
};

// One of the six user controls: the right button opens the assignment page, centred on the frame,
// showing this control, and keeps a snapshot of the assignments until the page closes: result 1
// (cancel) puts the snapshot back, any other result compacts the rows.
class MyUserControlSliderOrKnob : public SliderOrKnob {
 public:
  MyUserControlSliderOrKnob(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;
  bool hasSnapshot() const { return snapshot_ != nullptr; }

 protected:
  ~MyUserControlSliderOrKnob() override;

 private:
  std::unique_ptr<UserAssignBlock> snapshot_;
};

}  // namespace morvo
