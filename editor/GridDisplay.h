#pragma once
// A FramedDisplay with a plot: time runs across (the visible window is [offset,
// offset + 1/zoom]) and level 0..1 up, inside the margins, over a grid of gridX by gridY lines.
// A time t sits at x = marginLeft + (t - offset) * zoom * w and a level v at
// y = marginTop + (1 - v) * h, both truncated to whole pixels, in the view's own coordinates
// (w and h are the plot's width and height).
//
// A plot less than a pixel wide or high has no usable geometry: the view then draws no content
// and its subclasses take no input.
//
// Skin keys (code 2, after FramedDisplay's): "gridX", "gridY" (line counts; 1 draws a single
// line at time 0 or level 0, 0 none), "gridColor", "curveColor", "curveEndColor",
// "curveMiddleColor", "curveDisabledColor", "squareMarkersSize", "circleMarkersSize".
//
// Threads: GUI thread only. Locks: none.
#include "editor/FramedDisplay.h"

namespace morvo {

class GridDisplay : public FramedDisplay {
 public:
  GridDisplay(CControlListener* listener, long tag);

  // The zoom to use for a wanted zoom; here always the reference zoom.
  virtual float clampZoom(float zoom);
  // The offset to use: here t limited to [0, 1 - 1/zoom], 0 when that is below 0.
  virtual float clampOffset(float offset);
  // Called at the end of updateLayout; nothing here.
  virtual void onLayoutChanged();

  void updateLayout() override;
  void drawGrid() override;
  // The grid alone.
  void drawContent(const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // zoom = clampZoom(z) (a non-finite z changes nothing); marks dirty.
  void setZoom(float zoom);
  // offset = clampOffset(t) (a non-finite t changes nothing); marks dirty.
  void setOffset(float offset);
  void setGrid(int nx, int ny);

  float getZoom() const { return zoom; }
  float getOffset() const { return offset; }
  float getReferenceZoom() const { return referenceZoom; }
  float plotWidth() const { return plotW; }
  float plotHeight() const { return plotH; }
  bool hasGeometry() const { return plotW >= 1.0f && plotH >= 1.0f; }

  // The mappings, in the view's own coordinates. The pixel forms are truncated toward zero and
  // held far enough inside the int range that stored times of any size cannot overflow them.
  float timeToXf(float t) const;
  float levelToYf(float v) const;
  int timeToX(float t) const;
  int levelToY(float v) const;
  float xToTime(float x) const;
  float yToLevel(float y) const;

 protected:
  ~GridDisplay() override;
  // A float pixel position as a whole pixel, toward zero, within +-2^20.
  static int toPixel(float x);
  // The mouse now, relative to the view (for drag loops that poll the pointer).
  CPoint mouseNow(CDrawContext* context) const;
  // Draws the view at once into the context the press came with.
  void drawNow(CDrawContext* context);

  float plotW = 0.0f;
  float plotH = 0.0f;
  float invPlotW = 1.0f;
  float invPlotH = 1.0f;
  float zoom = 1.0f;
  float invZoom = 1.0f;
  float referenceZoom = 1.0f;
  float offset = 0.0f;
  int gridX = 5;
  int gridY = 5;
  float gridStepX = 0.25f;
  float gridStepY = 0.25f;
  CColor gridColor{80, 80, 80, 0};
  CColor curveColor{255, 255, 255, 0};
  CColor curveEndColor{255, 255, 255, 0};
  CColor curveMiddleColor{160, 160, 160, 0};
  CColor curveDisabledColor{100, 100, 100, 0};
  int squareMarkersSize = 3;
  int circleMarkersSize = 3;
};

}  // namespace morvo
