#pragma once
// The waveform views: a plot that keeps one value per pixel column of the view (0 at the bottom
// of the plot, 1 at its top) and draws them as a line, bright while the control value is exactly
// 1 and dimmed otherwise. A left click alone flips the value and reports it.
// - OscWaveformDisplayer (kTagFirstOscWaveform + k for oscillators k = 0..5, bound with "params" to the
//   oscillator's shape block and then its waveshaper curve) shows one period of what the
//   oscillator plays at note 48, through its waveshaper while that is on, and switches the
//   oscillator on and off.
// - AdditiveWaveformEditor shows one cycle of the additive spectrum its page selects (code 4,
//   second = the block number) and takes ".wav" files (analysed into the spectrum) and ".add"
//   files (loaded into it) dropped on it.
// The additive views answer the editor's file commands as the view of kTagAdditiveView (IAdditiveView).
//
// Skin keys: those of GridDisplay.
//
// Threads: GUI thread only; every message reaches the views there (the editor applies at idle
// what other threads announced). Locks: none of their own; what a view shows is copied out of the
// synthesizer, and an edit written, through the editor model.
#include <vector>

#include "editor/GridDisplay.h"
#include "editor/ViewInterfaces.h"

namespace morvo {

class WaveformDisplay : public GridDisplay {
 public:
  WaveformDisplay(CControlListener* listener, long tag);

  // The grid, then the columns as a line.
  void drawContent(const CRect& rect) override;
  // A left click alone flips the value between 1 and 0, redraws and reports it.
  void mouse(CDrawContext* context, CPoint& where) override;
  // Code 2 sizes the column buffer to the view's width.
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  const std::vector<float>& columns() const { return columns_; }

 protected:
  ~WaveformDisplay() override;
  // The mouse is the view's (and the press is the left button alone): flips the value.
  bool toggleOnClick(CDrawContext* context);
  std::vector<float> columns_;
};

class OscWaveformDisplayer : public WaveformDisplay {
 public:
  OscWaveformDisplayer(CControlListener* listener, long tag);

  // The toggle; then, after any press, the oscillator is off while the value is 0.
  void mouse(CDrawContext* context, CPoint& where) override;
  // Code 3: the first block becomes the shape, later ones the waveshaper curve. Code 0 (any of
  // them) renders the wave again.
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // 0..5 for its tag kTagFirstOscWaveform + k, -1 for any other tag.
  int oscillator() const;
  // Samples the oscillator's wave into the columns; the value follows its on/off flag.
  void render();

 protected:
  ~OscWaveformDisplayer() override;

 private:
  BlockId shape_;
  BlockId shaper_;
  bool shapeBound_ = false;
};

// Both additive views: the spectrum shown, chosen by block number.
class AdditiveSpectrumView : public IAdditiveView {
 public:
  BlockId getShownBlock() const override { return shownId_; }

 protected:
  // The edit patch's spectrum of that number, or none for a number that names no spectrum.
  void setShown(const CView* view, intptr_t blockNumber);
  // A file dropped on the view: the first name of a file drop is analysed (".wav") or loaded
  // (".add") into the shown spectrum, in any letter case; any other name shows "unrecognized
  // file type". Ignored while no spectrum is shown; other drops are taken and ignored. True when
  // the spectrum was changed.
  bool dropIntoSpectrum(const CView* view, void** items, long count, long type);

 private:
  BlockId shownId_;
};

class AdditiveWaveformEditor : public WaveformDisplay, public AdditiveSpectrumView {
 public:
  AdditiveWaveformEditor(CControlListener* listener, long tag);

  // Shows the spectrum of that block number (none for a number that names no spectrum) and
  // renders its cycle.
  virtual void selectBlock(intptr_t blockNumber);
  bool onDrop(void** items, long count, long type, CPoint& where) override;
  // Code 4 selects; code 0 for the shown block renders again.
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~AdditiveWaveformEditor() override;

 private:
  void render();
};

}  // namespace morvo
