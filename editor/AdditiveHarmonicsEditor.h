#pragma once
// The harmonics editor: the 64 levels (bars up from the plot's middle line) and phases (bars down
// from it) of the additive spectrum its page selects, two range markers A (pointing up) and B
// (pointing down) on the middle line, and harmonic numbers along the bottom.
// - A left press above the middle line edits levels, one below it phases, for the whole drag: a
//   bar first jumps to the mouse; further vertical moves on the same bar step it by 0.01 per
//   pixel, doubled beyond 4 pixels a poll and doubled again beyond 8. Every step is announced
//   at once, so the sound and the cycle view follow the drag.
// - A left press on a marker drags it along the bars; A stays below B.
// - A right click opens the 28 range commands (editor/HarmonicCommands.h) for the harmonics A..B.
// - Files dropped on it go into the spectrum as on the additive waveform view.
// The mouse maps through the geometry the drawing uses: bar i spans marginLeft + i * pitch and
// the levels and phases fill the plot's halves, so the bar under the mouse is the one edited.
//
// Skin keys (code 2, after GridDisplay's): "barWidth", "barSpacing" (the bar pitch is
// barSpacing + barWidth - 1, at least 1), "gridTextColor", "gridTextFont" (a kit font number),
// "gridTextStep" (a label every so many harmonics; none for 0 or less), "gridTextY" (the
// labels' top), "levelBarColor", "phaseBarColor", "markerHandleForegroundColor" and
// "markerHandleBackgroundColor" (outline and fill of the markers; both gridTextColor when
// missing).
//
// Threads: GUI thread only. Locks: none of its own; the spectrum is read for a drawing, and an
// edit written into it, through the editor model (never while the mouse is polled).
#include <string>

#include "editor/WaveformDisplay.h"

namespace morvo {

class AdditiveHarmonicsEditor : public WaveformDisplay, public AdditiveSpectrumView {
 public:
  static constexpr int kBars = 64;

  AdditiveHarmonicsEditor(CControlListener* listener, long tag);

  // Shows the spectrum of that block number (none for a number that names no spectrum).
  virtual void selectBlock(intptr_t blockNumber);
  void mouse(CDrawContext* context, CPoint& where) override;
  bool onDrop(void** items, long count, long type, CPoint& where) override;
  // The grid, the bars and markers of the shown spectrum, the harmonic numbers.
  void drawContent(const CRect& rect) override;
  // Code 4 selects; code 0 for the shown block redraws.
  long onControlMessage(CView* sender, const ControlMessage& message) override;
  BlockId describedBlock() const override { return getShownBlock(); }
  // The whole view: the box stands beside the mouse, and the margins hold no title.
  CRect valueArea() const override { return CRect(0, 0, size_.width(), size_.height()); }

  int markerA() const { return markerA_; }
  int markerB() const { return markerB_; }
  // Markers at harmonic indexes a < b (anything else changes nothing).
  void setMarkers(int a, int b);
  int barPitch() const { return pitch_; }
  // The plot's middle line, in the view's coordinates, and the height a level or phase of 1
  // reaches from it.
  int middleY() const;
  int halfHeight() const;
  // The rectangle a press on marker A (or B) hits, in the view's coordinates.
  CRect markerRect(bool b) const;
  // The harmonic index of the bar (with the gap after it) under x, in the view's coordinates;
  // it may lie outside 0..63.
  int barAt(int x) const;
  // What the overlay shows: "harmonic:value percent" while a bar is edited, the harmonic alone
  // after a marker moved.
  std::string overlayText() const;

 protected:
  ~AdditiveHarmonicsEditor() override;

 private:
  void openCommandMenu(const CPoint& where, int buttons);
  void dragMarker(CDrawContext* context, bool b);
  void dragBars(CDrawContext* context, bool phases);
  // The overlay stands over the bar of the harmonic it tells of (0..63), above the mouse at p,
  // or below it where the plot leaves no room above.
  void anchorOverlayAt(const CPoint& p, int harmonic);

  int markerA_ = 0;
  int markerB_ = kBars - 1;
  int barWidth_ = 0;
  int pitch_ = 1;
  CColor gridTextColor_{160, 160, 160, 0};
  int gridTextFont_ = kNormalFontVerySmall;
  int gridTextStep_ = 0;
  int gridTextY_ = 0;
  CColor levelBarColor_{230, 220, 120, 0};
  CColor phaseBarColor_{120, 150, 180, 0};
  CColor markerForeground_{160, 160, 160, 0};
  CColor markerBackground_{160, 160, 160, 0};
  // What the overlay shows: harmonic number, and its value too while a bar is edited.
  int overlayHarmonic_ = 0;
  bool overlayShowsValue_ = false;
};

}  // namespace morvo
