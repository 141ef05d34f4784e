#pragma once
// The curve editor: shows and edits the breakpoint curves bound to it (the first by its tag, the
// rest by its layout line's "params"), one at a time, the selected one. The user drags points in
// time and level, drags a segment's curvature handle, adds points (right click on the
// background) and removes them (right click on a point), scrolls and zooms by dragging the
// background, and picks the shown curve from a menu of their names (a click in the names area).
// Control-click puts a point at the rest level or a segment back to straight.
// WaveshaperDisplayer is the same editor for the waveshaper curves, drawn dimmed while the shown
// curve is switched off.
//
// The view draws and hit-tests from copies of its blocks; every edit changes a copy of the bound
// block that the editor model hands back into the edit patch, then announces the block once: a
// drag is one edit, announced when the button is released; a click that changes something is
// announced at once. The views of the block, this one included, then hear code 0; while a press
// is handled the view keeps its window instead of refitting to the curve.
//
// The view's zoom, offset and selected curve are the oscillators' GUI state (ICurveViewState).
//
// Skin keys (code 2, after GridDisplay's): "bottomBitmap" (a strip under the plot that scrolls
// with it; one wider than the plot zooms the view to its width), "menuFont", "namesMenuX",
// "namesMenuY", "namesMenuWidth", "namesMenuHeight" (a width or height of 0 or less extends
// left of X or up from Y), "curveTopAxisColor", "curveBottomAxisColor" (the envelope editors
// draw them), "defaultOffsetPercent".
//
// Threads: GUI thread only. Locks: none of its own; the model takes the engine lock to copy a
// bound block out and to hand an edited copy back, never while the view's code runs.
#include <string>
#include <vector>

#include "editor/GridDisplay.h"
#include "editor/ViewInterfaces.h"

namespace morvo {

class BitmapFont;
class BreakpointCurve;
class Envelope;

class CurveSegmentDisplayer : public GridDisplay, public ICurveViewState {
 public:
  CurveSegmentDisplayer(CControlListener* listener, long tag);

  // What a press does, by where it lands. `where` is relative to the view's top-left corner.
  virtual void dragPoint(CDrawContext* context, const CPoint& where, int point);
  virtual void removePoint(CDrawContext* context, const CPoint& where, int point);
  virtual void dragCurvature(CDrawContext* context, const CPoint& where, int segment);
  // Nothing here.
  virtual void curvatureRightClick(CDrawContext* context, const CPoint& where, int segment);
  virtual void dragBackground(CDrawContext* context, const CPoint& where);
  // Here: adds a point at the press.
  virtual void backgroundRightClick(CDrawContext* context, const CPoint& where);
  // The point rules for points 0..n of the selected curve of n segments; here the inner points
  // move and go, and both ends keep their times.
  virtual bool canMovePointTime(int point) const;
  virtual bool canMovePointLevel(int point) const;
  virtual bool canRemovePoint(int point) const;
  // The level a control-click gives a point.
  virtual float restLevel() const;

  void mouse(CDrawContext* context, CPoint& where) override;
  void drawContent(const CRect& rect) override;
  void blitToScreen(CDrawContext* context, const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // ICurveViewState.
  float getZoom() const override { return zoom; }
  float getOffset() const override { return offset; }
  int getSelectedCurve() const override { return selected_; }
  void setZoom(float z) override { GridDisplay::setZoom(z); }
  void setOffset(float t) override { GridDisplay::setOffset(t); }
  // Selects an attached curve; any other index changes nothing.
  void selectCurve(int curve) override;

  // The point whose marker holds `where` (view coordinates), or -1. Mode 0 (a press): the first
  // such point that may move, else the last one found. Mode 1: the first drawn marker whose
  // columns hold where.h, whatever its height.
  int hitTestPoint(const CPoint& where, int mode) const;

  int curveCount() const { return int(curves_.size()); }
  // The block of attached curve i, or none.
  BlockId curveAt(int i) const;
  BlockId selectedBlock() const { return curveAt(selected_); }
  BlockId describedBlock() const override { return selectedBlock(); }
  // A copy of the selected curve as the edit patch holds it now; none without one.
  const BreakpointCurve* selectedCurve() const;
  // The hit rectangles as the last drawing left them; empty for points and handles not drawn.
  CRect pointRect(int point) const;
  CRect handleRect(int segment) const;
  bool isRefitting() const { return refit_; }
  bool isGuideShown() const { return guideShown_; }

 protected:
  ~CurveSegmentDisplayer() override;

  // The selected curve as the last drawing read it.
  struct Segment {
    float startTime, duration, startLevel, endLevel, power, coefficient, curveValue;
  };
  struct Shown {
    int count = 0;
    int32_t enabled = 0;
    const char* name = "";
    std::vector<Segment> segments;
    // Envelopes only.
    bool envelope = false;
    int loopStart = 0;
    int loopLength = 0;
    int32_t tempoSync = 0;
    float level = 1.0f;
    std::vector<float> factors;
    // The time of point k (0..count).
    float pointTime(int k) const;
  };
  // Reads the selected curve into `shown`.
  void readShown();
  // The content of a curve view from `shown`: grid, segments, names, bottom strip, guide line.
  void drawCurveContent();
  // Draws one segment from (t0, v0) to (t1, v1) with a segment's shape. Markers and the handle
  // are drawn, and their rectangles stored, only where a rectangle is given. Style 0 draws the
  // line solid; style 1 every second piece, faded.
  void drawSegment(float t0, float v0, float t1, float v1, float power, const CColor& lineColour,
                   const CColor& markerColour, const CColor& handleColour, CRect* startRect, CRect* endRect,
                   CRect* handleRect, int style);
  // The level at fraction u (0..1) of a segment of this power, between v0 and v1.
  static float shapeAt(float power, float v0, float v1, float u);

  // Announces the selected curve's block as edited.
  void announce();
  // Announces the edit the value overlay shows (a drag, a control-click): the overlay stays.
  void announceShownValue();
  // A press as the plain curve editor takes it, with these buttons: the names menu, or the
  // points, handles and background. The refit flag is clear meanwhile and set again afterwards,
  // except after the names menu, whose choice keeps the window.
  void curveMouse(CDrawContext* context, const CPoint& where, int buttons);
  void setRefit(bool on) { refit_ = on; }
  // Keeps the overlay against a rectangle that the drawings update (null: none).
  void anchorValueAt(const CRect* rect);
  void setGuide(const CPoint& from, const CPoint& to);
  void hideGuide();
  bool takesInput() const;
  // Fits the window to the selected curve: the default offset, then its whole length.
  void fit();
  // Edits the selected curve of the edit patch through a copy (EditorModel::change: `f` may run
  // more than once); false without one.
  template <class T = BreakpointCurve, class F>
  bool changeSelected(F&& f) const {
    EditorBlocks* blocks = getBlocks(this);
    return blocks && blocks->change<T>(selectedBlock(), std::forward<F>(f));
  }

  Shown shown;
  float defaultOffset = 0.0f;
  float snapStep = 0.0f;
  float invSnapStep = 0.0f;
  CColor topAxisColor{120, 120, 120, 0};
  CColor bottomAxisColor{80, 80, 80, 0};
  // Owned by the skin caches, which outlive every view.
  BitmapFont* namesFont = nullptr;
  SkinBitmap* bottomBitmap = nullptr;

 private:
  void bindCurve(BlockId curve, int capacity);
  void namesMenu(const CPoint& where, int buttons);
  void handlePress(CDrawContext* context, const CPoint& where, int buttons);

  std::vector<BlockId> curves_;
  int selected_ = 0;
  std::vector<CRect> pointRects_;
  std::vector<CRect> handleRects_;
  CRect namesArea_;
  bool refit_ = true;
  bool guideShown_ = false;
  CPoint guideFrom_;
  CPoint guideTo_;
  const CRect* anchorRect_ = nullptr;
};

// The curve editor of the waveshaper curves: its value (and so its look) follows the shown
// curve's on/off flag.
class WaveshaperDisplayer : public CurveSegmentDisplayer {
 public:
  using CurveSegmentDisplayer::CurveSegmentDisplayer;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~WaveshaperDisplayer() override;
};

}  // namespace morvo
