#pragma once
// What the editor asks of particular views, beyond the control messages every view gets. The
// editor finds "the first control bound to" a tag and reaches it through these interfaces with
// a dynamic_cast, so a skin that binds some other class there is ignored rather than misread.
// A view class implements the interface that matches its role:
// - the page tabs (kTagTabs): ITabsView;
// - the current program's name display (kTagPresetName): ILabelView;
// - the curve and envelope editors of the oscillators' OSCn_ENV, OSCn_KS, OSCn_VS blocks, whose
//   zoom, offset and selected curve travel in the chunk: ICurveViewState;
// - the CM page's frequency-ratio and fixed-pitch displays (kTagRatioDisplay, kTagPitchDisplay):
// IRestorableView,
//   and the fixed-pitch display also IFixedPitchView;
// - the additive view the additive page's file commands act on (kTagAdditiveView): IAdditiveView;
// - every graph view with a value overlay, which a page switch hides: IValueOverlayView;
// - the standalone program's Setup and Record controls (kTagSetup, kTagRecord), shown unavailable
//   in a plug-in host: IAvailability.
//
// Threads: GUI thread only. Locks: none.
#include "patch/Ids.h"

namespace morvo {

class ITabsView {
 public:
  virtual ~ITabsView() = default;
  // Shows tab `tab` as selected (13 selects none) without reporting to the listener.
  virtual void selectTab(int tab) = 0;
  virtual int getSelectedTab() const = 0;
  // Lights or darkens a tab's LED; tabs the control does not have are ignored.
  virtual void setLed(int tab, bool on) = 0;
};

class ILabelView {
 public:
  virtual ~ILabelView() = default;
  virtual void setLabel(const char* text) = 0;
};

class ICurveViewState {
 public:
  virtual ~ICurveViewState() = default;
  virtual float getZoom() const = 0;
  virtual float getOffset() const = 0;
  virtual int getSelectedCurve() const = 0;
  // Each setter limits the value to what the view can show.
  virtual void setZoom(float zoom) = 0;
  virtual void setOffset(float offset) = 0;
  // A curve the view does not have is ignored.
  virtual void selectCurve(int curve) = 0;
};

class IRestorableView {
 public:
  virtual ~IRestorableView() = default;
  // Puts back what the view remembered when the popup page opened.
  virtual void restore() = 0;
};

class IFixedPitchView {
 public:
  virtual ~IFixedPitchView() = default;
  // The shown oscillator's fixed-pitch flag becomes (value not 0).
  virtual void setFixedEnabled(float value) = 0;
};

class IAdditiveView {
 public:
  virtual ~IAdditiveView() = default;
  // The spectrum shown (ADDITIVE_SETTINGS1..6), or none.
  virtual BlockId getShownBlock() const = 0;
};

class IValueOverlayView {
 public:
  virtual ~IValueOverlayView() = default;
  // Takes down the boxed value a drag left up.
  virtual void hideValue() = 0;
};

class IAvailability {
 public:
  virtual ~IAvailability() = default;
  // An unavailable control is drawn dimmed and ignores the mouse.
  virtual void setAvailable(bool available) = 0;
  virtual bool isAvailable() const = 0;
};

// The envelope time of one beat, for the envelope editors' rulers and snapping.
extern float envelopeBeatLength;
// The editor calls it on opening and when the host's tempo changes. One beat is always 0.5:
// the voices scale a synced envelope's times by the tempo, so the editor's ruler does not.
void setEnvelopeBeatLength(float tempo);

}  // namespace morvo
