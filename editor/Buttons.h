#pragma once
// The bitmap buttons of the skin: a momentary button, an on/off button, and three on/off
// buttons with more to do: one that switches its oscillator's waveshaper, one that switches
// global tuning, and one with three states. Each takes its frames, stacked vertically, from the
// skin key "bitmap" (two frames; three for ThreeStatesButton) and its place from "x" and "y";
// without a bitmap a button stays empty and cannot be clicked. The momentary and the on/off
// button can be made unavailable (IAvailability): drawn dimmed, deaf to the mouse.
//
// Threads: GUI thread only (the editor applies values and messages there). Locks: none of their
// own; the patch is read and changed through the editor model.
#include "editor/ControlMessage.h"
#include "editor/ViewInterfaces.h"
#include "patch/Ids.h"
#include "platform/gui/CControls.h"

namespace morvo {

// 1 while the left button holds it down, 0 on release; each change is reported.
class KickButton : public CKickButton, public IAvailability {
 public:
  KickButton(CControlListener* listener, long tag);
  long notify(CView* sender, const void* message) override;
  virtual long onControlMessage(CView* sender, const ControlMessage& message);
  void draw(CDrawContext* context) override;
  void setAvailable(bool available) override;
  bool isAvailable() const override { return available_; }

 protected:
  ~KickButton() override;

 private:
  bool available_ = true;
};

// A left click toggles 0 and 1 and reports the new value.
class OnOffButton : public COnOffButton, public IAvailability {
 public:
  OnOffButton(CControlListener* listener, long tag);
  long notify(CView* sender, const void* message) override;
  void setValue(float value) override;
  virtual long onControlMessage(CView* sender, const ControlMessage& message);
  void draw(CDrawContext* context) override;
  void setAvailable(bool available) override;
  bool isAvailable() const override { return available_; }

 protected:
  ~OnOffButton() override;
  // Code 2 with `frames` images in the bitmap; false when the skin gives none.
  bool applySkin(const ControlMessage& message, int frames);

 private:
  bool available_ = true;
};

// Bound to an oscillator's waveshaper curve: shows and sets whether the curve is enabled.
class WaveshaperOnOffButton : public OnOffButton {
 public:
  WaveshaperOnOffButton(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~WaveshaperOnOffButton() override;

 private:
  BlockId block;
};

// Shows and sets whether the synthesizer plays from the global tuning scale; a change is
// announced as a change of the bound block (the tuning scale), whose callback rebuilds the
// note frequencies.
class GlobalTuningButton : public OnOffButton {
 public:
  GlobalTuningButton(CControlListener* listener, long tag);
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~GlobalTuningButton() override;

 private:
  BlockId block;
};

// Values 0, 0.5 and 1, stepped by each left click (1 goes back to 0), one frame each.
class ThreeStatesButton : public OnOffButton {
 public:
  ThreeStatesButton(CControlListener* listener, long tag);
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~ThreeStatesButton() override;
};

}  // namespace morvo
