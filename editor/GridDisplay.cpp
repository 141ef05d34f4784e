/*
 * Turns times and levels into view pixels and back, and draws the grid into the offscreen.
 * updateLayout measures the plot inside the margins, caches the reciprocals the inverse mappings
 * multiply by, then calls the onLayoutChanged hook. setZoom and setOffset pass each wanted value
 * through the virtual clamp hooks before storing it and marking the view dirty. The skin message
 * first goes to FramedDisplay, then supplies the grid counts, the colours and the marker sizes.
 */
#include "editor/GridDisplay.h"

#include <algorithm>
#include <cmath>

#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"

namespace morvo {

namespace {
// 2^20 = 1048576: toPixel holds every pixel result within this, far inside the int range.
constexpr float kPixelLimit = float(1 << 20);
}

GridDisplay::GridDisplay(CControlListener* listener, long tag) : FramedDisplay(listener, tag) {
  // Inside the constructor this virtual call resolves to GridDisplay's own versions, so a
  // subclass's onLayoutChanged runs only on later updateLayout calls.
  updateLayout();
}

GridDisplay::~GridDisplay() = default;

// Subtracting the view's top-left gives the same coordinates that timeToX and levelToY produce.
CPoint GridDisplay::mouseNow(CDrawContext* context) const {
  CPoint p;
  context->getMouseLocation(p);
  return CPoint(p.h - size_.left, p.v - size_.top);
}

void GridDisplay::drawNow(CDrawContext* context) {
  if (context) draw(context);
}

// The negated comparisons also catch NaN, which fails the first test and maps to -1048576. For
// example, 3.7 gives 3, -3.7 gives -3 and 5e6 gives 1048576.
int GridDisplay::toPixel(float x) {
  if (!(x > -kPixelLimit)) return -int(kPixelLimit);
  if (!(x < kPixelLimit)) return int(kPixelLimit);
  return int(std::trunc(x));
}

// Example: with marginLeft 5, plotW 200, zoom 2 and offset 0.25, t = 0.5 gives 5 + 0.25 * 2 * 200
// = 105.
float GridDisplay::timeToXf(float t) const { return float(marginLeft) + (t - offset) * zoom * plotW; }
float GridDisplay::levelToYf(float v) const { return float(marginTop) + (1.0f - v) * plotH; }
int GridDisplay::timeToX(float t) const { return toPixel(timeToXf(t)); }
int GridDisplay::levelToY(float v) const { return toPixel(levelToYf(v)); }
// This is the inverse of timeToXf using the cached reciprocals. x = 105 with the numbers above
// gives 100 / 200 / 2 + 0.25 = 0.5.
float GridDisplay::xToTime(float x) const { return (x - float(marginLeft)) * invPlotW * invZoom + offset; }
float GridDisplay::yToLevel(float y) const { return 1.0f - (y - float(marginTop)) * invPlotH; }

// The requested zoom is ignored, so setZoom always lands on referenceZoom unless a subclass
// overrides this.
float GridDisplay::clampZoom(float) { return referenceZoom; }

// Example: zoom 4 gives invZoom 0.25 and limits t to [0, 0.75]. At zoom 0.5 the bound 1 - 2 = -1
// makes the result 0 for any t.
float GridDisplay::clampOffset(float t) { return std::max(0.0f, std::min(t, 1.0f - invZoom)); }

void GridDisplay::onLayoutChanged() {}

void GridDisplay::updateLayout() {
  // Margins larger than the view make these negative; hasGeometry() then reports false.
  plotW = float(size_.width() - marginLeft - marginRight);
  plotH = float(size_.height() - marginTop - marginBottom);
  // Sizes from the skin divide here: a plot under a pixel leaves the reciprocals finite, and
  // hasGeometry() keeps such a view from drawing or taking input.
  invPlotW = 1.0f / std::max(plotW, 1.0f);
  invPlotH = 1.0f / std::max(plotH, 1.0f);
  onLayoutChanged();
}

void GridDisplay::setZoom(float z) {
  const float clamped = clampZoom(z);
  // A zero or non-finite result from an overriding clampZoom would make invZoom infinite, so it is
  // dropped.
  if (!std::isfinite(clamped) || clamped <= 0.0f) return;
  zoom = clamped;
  invZoom = 1.0f / zoom;
  setDirty(true);
}

void GridDisplay::setOffset(float t) {
  const float clamped = clampOffset(t);
  if (!std::isfinite(clamped)) return;
  offset = clamped;
  setDirty(true);
}

void GridDisplay::setGrid(int nx, int ny) {
  gridX = nx;
  gridY = ny;
  // The nx lines span 0..1 in equal steps. nx = 5 gives 0.25 (lines at 0, 0.25, 0.5, 0.75, 1), nx
  // = 1 gives one line at 0 and nx = 0 none.
  gridStepX = 1.0f / float(std::max(nx - 1, 1));
  gridStepY = 1.0f / float(std::max(ny - 1, 1));
  setDirty(true);
}

void GridDisplay::drawGrid() {
  if (!offscreen || !hasGeometry()) return;
  COffscreenContext* off = offscreen.get();
  off->setFrameColor(gridColor);
  off->setLineStyle(kLineSolid);
  const int width = size_.width();
  const int height = size_.height();
  float level = 0.0f;
  // Levels run 0..1, so each horizontal line falls inside the plot. Level 0 is at the bottom, at
  // marginTop + plotH.
  for (int k = 0; k < gridY; ++k, level += gridStepY) {
    const int y = levelToY(level);
    // Up to and including the plot's right edge, where the last vertical line stands.
    off->moveTo(CPoint(marginLeft, y));
    off->lineTo(CPoint(width - marginRight + 1, y));
  }
  float time = 0.0f;
  for (int k = 0; k < gridX; ++k, time += gridStepX) {
    const int x = timeToX(time);
    // Zoom and offset can put times outside the visible window, so vertical lines are kept only
    // within the plot's columns.
    if (x < marginLeft || x > width - marginRight) continue;
    off->moveTo(CPoint(x, marginTop));
    off->lineTo(CPoint(x, height - marginBottom));
  }
}

void GridDisplay::drawContent(const CRect&) { drawGrid(); }

long GridDisplay::onControlMessage(CView* sender, const ControlMessage& message) {
  // The base reads its own keys and handles every other message first; this part only adds the
  // grid keys on the skin message.
  FramedDisplay::onControlMessage(sender, message);
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  // Line counts beyond the pixels any view has would only spin the drawing loops.
  setGrid(std::clamp(skin->getInt(section, "gridX"), 0, kMaxSurfaceSide),
          std::clamp(skin->getInt(section, "gridY"), 0, kMaxSurfaceSide));
  skin->getColor(section, "gridColor", gridColor);
  skin->getColor(section, "curveColor", curveColor);
  skin->getColor(section, "curveEndColor", curveEndColor);
  skin->getColor(section, "curveMiddleColor", curveMiddleColor);
  skin->getColor(section, "curveDisabledColor", curveDisabledColor);
  // Marker sizes from the skin are held to 0..64 pixels.
  squareMarkersSize = std::clamp(skin->getInt(section, "squareMarkersSize"), 0, 64);
  circleMarkersSize = std::clamp(skin->getInt(section, "circleMarkersSize"), 0, 64);
  return 0;
}

}  // namespace morvo
