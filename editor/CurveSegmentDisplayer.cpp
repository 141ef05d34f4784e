/*
 * Edits and draws breakpoint curves held as data blocks. Bind messages add curves, and each
 * drawing reads the selected one into `shown`, paints it to the offscreen context and stores the
 * point and handle hit rectangles that later presses test against. A press goes from mouse through
 * curveMouse to handlePress, which picks a point drag, a curvature drag, a background scroll or
 * zoom, an insert or a removal. Each edit runs through changeSelected on a copy of the block and
 * is announced when it ends. WaveshaperDisplayer adds only the link between its value and the
 * shown curve's on/off flag.
 */
#include "editor/CurveSegmentDisplayer.h"

#include <algorithm>
#include <cmath>

#include "editor/BitmapFont.h"
#include "editor/EditorModel.h"
#include "editor/PopupMenu.h"
#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"
#include "patch/BlockTable.h"
#include "patch/blocks/BreakpointCurve.h"
#include "patch/blocks/Envelope.h"
#include "platform/gui/CControls.h"
#include "platform/gui/CFrame.h"

namespace morvo {

namespace {
// Rows per column of the names menu before it opens another column.
constexpr int kNamesPerColumn = 16;
// Zoom factor per vertical background-drag step upward; the downward step is its reciprocal
// (1/1.05), so one step up and one down cancel out.
constexpr float kZoomInStep = 1.05f;
constexpr float kZoomOutStep = 0.95238096f;
// Fade given to drawLine for style 1, the dashed style.
constexpr float kStyleOneFade = 0.15f;
// The overlay's side: right of the anchor while the mouse is near the view's left edge.
constexpr int kNearLeftEdge = 50;

// An index outside the list gives an empty rectangle, so callers never read past the stored hit
// rectangles.
CRect rectAt(const std::vector<CRect>& rects, int i) {
  return i >= 0 && i < int(rects.size()) ? rects[std::size_t(i)] : CRect();
}
}  // namespace

// The stored value picks the colours in drawCurveContent, and 1 means the enabled colours; the
// plain editor never changes it, so only WaveshaperDisplayer draws dimmed.
CurveSegmentDisplayer::CurveSegmentDisplayer(CControlListener* listener, long tag)
    : GridDisplay(listener, tag) {
  setValue(1.0f);
}

CurveSegmentDisplayer::~CurveSegmentDisplayer() = default;

BlockId CurveSegmentDisplayer::curveAt(int i) const {
  // An invalid BlockId for any index outside the bound list, so an out-of-range selected_ reads as
  // no curve.
  return i >= 0 && i < int(curves_.size()) ? curves_[std::size_t(i)] : BlockId();
}

const BreakpointCurve* CurveSegmentDisplayer::selectedCurve() const {
  EditorBlocks* blocks = getBlocks(this);
  return blocks ? blocks->read<BreakpointCurve>(selectedBlock()) : nullptr;
}

CRect CurveSegmentDisplayer::pointRect(int point) const { return rectAt(pointRects_, point); }
CRect CurveSegmentDisplayer::handleRect(int segment) const { return rectAt(handleRects_, segment); }

bool CurveSegmentDisplayer::takesInput() const {
  // Without a bound curve, geometry or mouse enabling, every press is ignored.
  return getMouseEnabled() && hasGeometry() && !curves_.empty();
}

void CurveSegmentDisplayer::selectCurve(int curve) {
  // Out-of-range indices are dropped, so selected_ always names a bound curve once one exists.
  if (curve < 0 || curve >= int(curves_.size())) return;
  // The overlay told of the curve shown before.
  if (curve != selected_) hideValue();
  selected_ = curve;
  setDirty(true);
}

// ---- Point rules

bool CurveSegmentDisplayer::canMovePointTime(int point) const {
  // Points run 0..count, one more than the segments. With 3 segments, points 1 and 2 may move in
  // time; point 0 and point 3, the curve's ends, may not.
  const BreakpointCurve* c = selectedCurve();
  return c && point > 0 && point < c->getCount();
}

// Every point, ends included, may change level in this editor.
bool CurveSegmentDisplayer::canMovePointLevel(int) const { return true; }

bool CurveSegmentDisplayer::canRemovePoint(int point) const {
  const BreakpointCurve* c = selectedCurve();
  return c && point > 0 && point < c->getCount();
}

// Zero here: a control-click on a point drops it to the bottom of the range.
float CurveSegmentDisplayer::restLevel() const { return 0.0f; }

// ---- Messages

void CurveSegmentDisplayer::bindCurve(BlockId curve, int capacity) {
  // Duplicates are not checked; binding the same block twice lists it twice in the names menu.
  curves_.push_back(curve);
  // The rectangles follow the largest capacity bound; a list that grows drops what pointed in.
  const std::size_t points = std::size_t(capacity) + 1;
  if (pointRects_.size() < points) {
    pointRects_.assign(points, CRect());
    handleRects_.assign(points - 1, CRect());
    // assign reallocates, so a pointer into the old list would dangle; the overlay anchor is
    // dropped with it.
    anchorRect_ = nullptr;
  }
  setDirty(true);
}

void CurveSegmentDisplayer::fit() {
  float end = 0.0f;
  // Zoom is the inverse of the visible time span: a curve 4 long gives zoom 0.25, so the whole
  // curve fills the plot width from the default offset.
  if (const BreakpointCurve* c = selectedCurve()) end = c->getTotalTime();
  setOffset(defaultOffset);
  setZoom(1.0f / end);
}

long CurveSegmentDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  // The base class handles its own skin keys and messages first, so plotW and the geometry are
  // known below.
  GridDisplay::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgApplySkin: {
      SkinLookup* skin = skinLookupOf(message);
      if (!skin) break;
      const std::string section = message.instanceName();
      bottomBitmap = skin->getBitmap(section, "bottomBitmap");
      namesFont = skin->getFont(section, "menuFont");
      skin->getColor(section, "curveTopAxisColor", topAxisColor);
      skin->getColor(section, "curveBottomAxisColor", bottomAxisColor);
      defaultOffset = float(skin->getInt(section, "defaultOffsetPercent")) * 0.01f;
      const int x = skinCoordinate(*skin, section, "namesMenuX");
      const int y = skinCoordinate(*skin, section, "namesMenuY");
      const int w = skinCoordinate(*skin, section, "namesMenuWidth");
      const int h = skinCoordinate(*skin, section, "namesMenuHeight");
      // A non-positive size extends the other way: x 100 and width -40 give left 60 and right 100.
      namesArea_ = CRect(w >= 1 ? x : x + w, h >= 1 ? y : y + h, w >= 1 ? x + w : x, h >= 1 ? y + h : y);
      // A strip at least as wide as the plot sets the zoom to their ratio: a 600-pixel strip over
      // a 400-pixel plot gives 1.5.
      if (bottomBitmap && hasGeometry() && float(bottomBitmap->getWidth()) >= plotW) {
        referenceZoom = float(bottomBitmap->getWidth()) / plotW;
        setZoom(referenceZoom);
      }
      break;
    }
    case kMsgBindBlock: {
      EditorBlocks* blocks = getBlocks(this);
      const BlockId id = blocks ? blocks->blockOfBindMessage(message) : BlockId();
      // Only blocks readable as a BreakpointCurve are bound; other bind messages are ignored here.
      if (const auto* curve = blocks ? blocks->read<BreakpointCurve>(id) : nullptr)
        bindCurve(id, curve->getCapacity());
      break;
    }
    case kMsgDataChanged:
      // refit_ is clear while a press is handled, so the edits a drag announces don't move the
      // window under the mouse.
      if (refit_) fit();
      setDirty(true);
      break;
    default: break;
  }
  return 0;
}

long WaveshaperDisplayer::onControlMessage(CView* sender, const ControlMessage& message) {
  CurveSegmentDisplayer::onControlMessage(sender, message);
  if (message.code == kMsgDataChanged) {
    bool on = false;
    // The flag is read after the base has handled the message, so the value, and with it the
    // colours, follows the curve as the patch holds it now.
    if (const BreakpointCurve* c = selectedCurve()) on = c->getEnabled() != 0;
    setValue(on ? 1.0f : 0.0f);
    setDirty(true);
  }
  return 0;
}

WaveshaperDisplayer::~WaveshaperDisplayer() = default;

// ---- Drawing

void CurveSegmentDisplayer::readShown() {
  const BreakpointCurve* c = selectedCurve();
  // Without a curve count is 0, so the loop below never dereferences the null pointer.
  shown.count = c ? c->getCount() : 0;
  shown.enabled = c ? c->getEnabled() : 0;
  shown.name = c ? c->getDisplayName() : "";
  shown.segments.resize(std::size_t(shown.count));
  for (int i = 0; i < shown.count; ++i) {
    const CurveSegment& s = c->getSegment(i);
    shown.segments[std::size_t(i)] = {s.startTime, s.duration,    s.startLevel, s.endLevel,
                                      s.power,     s.coefficient, s.curveValue};
  }
  // dynamic_cast of a null pointer gives null, so a missing curve also leaves the envelope fields
  // unset.
  const auto* env = dynamic_cast<const Envelope*>(c);
  shown.envelope = env != nullptr;
  if (!env) return;
  shown.loopStart = env->getLoopStart();
  shown.loopLength = env->getLoopLength();
  shown.tempoSync = env->getTempoSync();
  shown.level = env->getLevel();
  shown.factors.resize(std::size_t(shown.count));
  for (int i = 0; i < shown.count; ++i) shown.factors[std::size_t(i)] = env->getVelocityFactor(i);
}

float CurveSegmentDisplayer::Shown::pointTime(int k) const {
  if (count <= 0) return 0.0f;
  // A negative k reads point 0; k equal to count or beyond is the end of the last segment.
  if (k < count) return segments[std::size_t(std::max(k, 0))].startTime;
  const Segment& last = segments[std::size_t(count) - 1];
  return last.startTime + last.duration;
}

float CurveSegmentDisplayer::shapeAt(float power, float v0, float v1, float u) {
  // ((1 + u)^p - 1) / (2^p - 1), the shape the segment renders, written so that a power near 0
  // (where it tends to log2(1 + u)) stays exact.
  const double p = power;
  // The linear shape u is the fallback for a non-finite power or any overflow below.
  double f = u;
  if (std::isfinite(p)) {
    if (std::fabs(p) < 1e-9) {
      f = std::log2(1.0 + u);
    } else {
      // expm1 and log1p keep precision for small p·log terms. Power 1 at u 0.5 gives 0.5 (linear);
      // power 2 at u 0.5 gives (2.25 − 1) / (4 − 1) ≈ 0.417.
      const double d = std::expm1(p * std::log(2.0));
      const double n = std::expm1(p * std::log1p(double(u)));
      if (std::isfinite(d) && std::isfinite(n) && d != 0.0) f = n / d;
    }
  }
  if (!std::isfinite(f)) f = u;
  // The shape is clamped to 0..1 before mixing, so the level stays between v0 and v1.
  return float(double(v0) + std::clamp(f, 0.0, 1.0) * (double(v1) - double(v0)));
}

void CurveSegmentDisplayer::drawSegment(float t0, float v0, float t1, float v1, float power,
                                        const CColor& lineColour, const CColor& markerColour,
                                        const CColor& handleColour, CRect* startRect, CRect* endRect,
                                        CRect* handleRect, int style) {
  if (!offscreen) return;
  COffscreenContext* off = offscreen.get();
  const int width = size_.width();
  // Markers up to 4 pixels outside the plot margins are still drawn, so points on the plot's edge
  // stay visible.
  const int lowX = marginLeft - 4;
  const int highX = width - marginRight + 4;
  int s = squareMarkersSize;
  // Markers shrink as the view zooms out: size 4 becomes 3 below zoom 0.2 and 2 below 0.1, and
  // never goes below 2.
  if (zoom < 0.2f) --s;
  if (zoom < 0.1f) --s;
  s = std::max(s, 2);

  const int x0 = timeToX(t0);
  const int x1 = timeToX(t1);
  auto marker = [&](int x, float v, CRect* out) {
    if (!out) return;
    const int y = levelToY(v);
    *out = CRect(x - s, y - s, x + s + 1, y + s + 1);
    if (x < lowX || x > highX) return;
    off->setFrameColor(markerColour);
    off->drawRect(CRect(x - s, y - s, x + s, y + s));
  };
  marker(x0, v0, startRect);
  marker(x1, v1, endRect);

  // One point per pixel column over the visible part of the plot; a segment within one column
  // is a vertical step.
  const int columns = x1 - x0;
  const int first = std::max(x0, marginLeft);
  const int last = std::min(x1, width - marginRight);
  int piece = 0;
  bool havePrevious = false;
  float px = 0.0f;
  float py = 0.0f;
  auto plotTo = [&](float x, float y) {
    // Style 1 draws only even-numbered pieces, which makes a dashed, faded line.
    if (havePrevious && (style == 0 || piece % 2 == 0))
      drawLine(this, px, py, x, y, lineColour, style == 0 ? 0.0f : kStyleOneFade);
    if (havePrevious) ++piece;
    px = x;
    py = y;
    havePrevious = true;
  };
  // Both ends fall in one pixel column, so the segment is drawn as a vertical step from v0 to v1
  // at x0.
  if (columns <= 0) {
    if (x0 >= marginLeft && x0 <= width - marginRight) {
      plotTo(float(x0), levelToYf(v0));
      plotTo(float(x0), levelToYf(v1));
    }
  } else {
    for (int x = first; x <= last; ++x) {
      // u runs from the segment's start column to its end column, clipped to the plot: x0 at 100
      // and columns 10 give u 0.5 at x 105.
      const float u = float(x - x0) / float(columns);
      plotTo(float(x), levelToYf(shapeAt(power, v0, v1, u)));
    }
  }

  if (!handleRect) return;
  // The handle sits on the curve at the middle column: 10 columns put it at x0 + 5 with u 0.5.
  const int hx = x0 + columns / 2;
  const int hy = levelToY(shapeAt(power, v0, v1, columns > 0 ? float(columns / 2) / float(columns) : 0.0f));
  *handleRect = CRect(hx - 2, hy - 2, hx + 2, hy + 2);
  // As with the markers, the rectangle is kept even when the handle lies outside the drawn range.
  if (hx >= 0 && hx >= lowX && hx <= highX) {
    off->setFrameColor(handleColour);
    off->drawEllipse(*handleRect);
  }
}

void CurveSegmentDisplayer::drawCurveContent() {
  if (!offscreen) return;
  COffscreenContext* off = offscreen.get();
  drawGrid();
  // Cleared rectangles have no area, so points and handles left undrawn by this pass are never
  // hit.
  std::fill(pointRects_.begin(), pointRects_.end(), CRect());
  std::fill(handleRects_.begin(), handleRects_.end(), CRect());
  const bool enabled = getValue() != 0.0f;
  const CColor line = enabled ? curveColor : curveDisabledColor;
  const CColor markerColour = enabled ? curveEndColor : curveDisabledColor;
  const CColor handleColour = enabled ? curveMiddleColor : curveDisabledColor;
  const float windowEnd = offset + invZoom;
  // Segments beyond the bound capacity have no hit rectangles and are not drawn.
  const int n = std::min(shown.count, int(handleRects_.size()));
  for (int i = 0; i < n; ++i) {
    const Segment& g = shown.segments[std::size_t(i)];
    const float end = g.startTime + g.duration;
    // Only segments that overlap the window from offset to offset + invZoom are drawn.
    if (!(g.startTime <= windowEnd && end >= offset)) continue;
    CRect ignored;
    drawSegment(g.startTime, g.startLevel, end, g.endLevel, g.power, line, markerColour, handleColour,
                i == 0 ? &pointRects_[0] : &ignored, &pointRects_[std::size_t(i) + 1],
                &handleRects_[std::size_t(i)], 0);
  }
  // With a single curve there is no names menu, so its name is not drawn.
  if (curves_.size() > 1 && namesFont) {
    const std::string name = namesFont->fitText(shown.name, namesArea_.right - namesArea_.left);
    CRect drawn;
    namesFont->drawString(off, name.c_str(), namesArea_, drawn);
  }
  if (bottomBitmap && bottomBitmap->getWidth() > 0) {
    const int h = bottomBitmap->getHeight();
    const int w = std::min(bottomBitmap->getWidth(), toPixel(plotW));
    // The strip's source x follows the scroll in pixels, so it moves with the plot.
    const int from = toPixel(offset * zoom * plotW);
    bottomBitmap->draw(off, CRect(marginLeft, size_.height() - h, marginLeft + w, size_.height()),
                       CPoint(from, 0));
  }
  if (guideShown_) {
    off->setFrameColor(curveColor);
    off->setLineStyle(kLineSolid);
    off->moveTo(guideFrom_);
    off->lineTo(guideTo_);
  }
}

void CurveSegmentDisplayer::drawContent(const CRect&) {
  if (!hasGeometry()) return;
  readShown();
  drawCurveContent();
}

void CurveSegmentDisplayer::blitToScreen(CDrawContext* context, const CRect& rect) {
  // The drawing may have moved the anchored rectangle, so the overlay is placed again before the
  // blit.
  if (anchorRect_) setValueAnchor(*anchorRect_);
  if (hasGeometry())
    FramedDisplay::blitToScreen(context, rect);
  else
    SkinControl::blitToScreen(context, rect);
}

// ---- Mouse

void CurveSegmentDisplayer::announce() {
  const BlockId block = selectedBlock();
  // A missing selection announces nothing.
  if (!block.valid()) return;
  if (EditorBlocks* blocks = getBlocks(this)) blocks->announce(block);
}

void CurveSegmentDisplayer::announceShownValue() { announceShownEdit(selectedBlock()); }

void CurveSegmentDisplayer::anchorValueAt(const CRect* rect) {
  anchorRect_ = rect;
  setValueAnchor(rect ? std::optional<CRect>(*rect) : std::nullopt);
}

void CurveSegmentDisplayer::setGuide(const CPoint& from, const CPoint& to) {
  guideShown_ = true;
  guideFrom_ = from;
  guideTo_ = to;
}

void CurveSegmentDisplayer::hideGuide() { guideShown_ = false; }

int CurveSegmentDisplayer::hitTestPoint(const CPoint& where, int mode) const {
  const BreakpointCurve* c = selectedCurve();
  if (!c) return -1;
  // n is capped at one less than the list size, so i ≤ n never reads past pointRects_.
  const int n = std::min(c->getCount(), int(pointRects_.size()) - 1);
  int found = -1;
  for (int i = 0; i <= n; ++i) {
    const CRect& r = pointRects_[std::size_t(i)];
    if (mode == 1) {
      // The height test skips cleared rectangles, whose height is 0; a drawn marker is at least 5
      // pixels high.
      if (r.height() >= 3 && where.h >= r.left && where.h < r.right) return i;
      continue;
    }
    if (!r.pointInside(where)) continue;
    // Where markers overlap, the first one that may move wins; otherwise the last one under the
    // mouse.
    if (canMovePointTime(i) || canMovePointLevel(i)) return i;
    found = i;
  }
  return found;
}

void CurveSegmentDisplayer::namesMenu(const CPoint& where, int buttons) {
  MenuItemList list(MenuSeparator::kNone);
  for (BlockId c : curves_) list.addLiteral(blockEntry(c).displayName);
  PopupMenu menu;
  menu.setItemsPerColumn(kNamesPerColumn);
  menu.currentItem = blockEntry(selectedBlock()).displayName;
  const int k = menu.track(getFrame(), buttons, toFrameCoordinates(this, where), list);
  // Menu results are 1-based; 0 or less means nothing was chosen.
  if (k <= 0) return;
  hideValue();
  selectCurve(k - 1);
}

void CurveSegmentDisplayer::mouse(CDrawContext* context, CPoint& where) {
  if (!context || !takesInput()) return;
  // The press goes on in view coordinates, with the buttons as the context reports them.
  curveMouse(context, CPoint(where.h - size_.left, where.v - size_.top), context->getMouseButtons());
}

void CurveSegmentDisplayer::curveMouse(CDrawContext* context, const CPoint& p, int buttons) {
  if (!takesInput()) return;
  // Left clear after the names menu, so the new curve keeps the current window until the next
  // press ends.
  refit_ = false;
  if (curves_.size() >= 2 && namesArea_.pointInside(p)) {
    namesMenu(p, buttons);
    return;
  }
  handlePress(context, p, buttons);
  refit_ = true;
}

void CurveSegmentDisplayer::handlePress(CDrawContext* context, const CPoint& p, int buttons) {
  if (!takesInput()) return;
  if (buttons & kLButton) {
    const int point = hitTestPoint(p, 0);
    const BreakpointCurve* selected = selectedCurve();
    const int n = selected ? selected->getCount() : 0;
    if (point < 0) {
      // Handles are tested only when no point was hit, so a point wins where the two overlap.
      int handle = -1;
      for (int i = 0; i < std::min(n, int(handleRects_.size())) && handle < 0; ++i)
        if (handleRects_[std::size_t(i)].pointInside(p)) handle = i;
      if (handle < 0) {
        dragBackground(context, p);
      } else if (buttons & kControl) {
        // A control-click sets the curve value to 0.5, which the header gives as a straight
        // segment.
        changeSelected([handle](BreakpointCurve& c) { c.setCurve(handle, 0.5f); });
        anchorValueAt(&handleRects_[std::size_t(handle)]);
        showValue(0.5f);
        setDirty(true);
        announceShownValue();
      } else {
        dragCurvature(context, p, handle);
      }
    } else if (buttons & kControl) {
      // The rest level, whatever the point rules say.
      const float level = restLevel();
      changeSelected([point, level](BreakpointCurve& c) {
        // The last point, index count, is the end level of the last segment; any other is the
        // start level of its own segment.
        if (point == c.getCount())
          c.setEndLevel(point - 1, level);
        else
          c.setStartLevel(point, level);
      });
      anchorValueAt(&pointRects_[std::size_t(point)]);
      showValue(level);
      setDirty(true);
      announceShownValue();
    } else {
      dragPoint(context, p, point);
    }
  } else if (buttons & kRButton) {
    const int point = hitTestPoint(p, 0);
    if (point >= 0) {
      removePoint(context, p, point);
    } else {
      int handle = -1;
      for (int i = 0; i < int(handleRects_.size()) && handle < 0; ++i)
        if (handleRects_[std::size_t(i)].pointInside(p)) handle = i;
      if (handle >= 0)
        curvatureRightClick(context, p, handle);
      else
        backgroundRightClick(context, p);
    }
    // Right-click edits are drawn at once, before the button is released.
    drawNow(context);
  }
}

void CurveSegmentDisplayer::dragPoint(CDrawContext* context, const CPoint& where, int a) {
  if (a < 0 || a >= int(pointRects_.size())) return;
  anchorValueAt(&pointRects_[std::size_t(a)]);
  float t = 0.0f;
  {
    const BreakpointCurve* c = selectedCurve();
    if (!c || a > c->getCount()) return;
    // t is the point's time, kept through the drag as the unsnapped target the mouse steps add to.
    t = a == 0 ? c->getSegment(0).startTime : c->getSegment(a - 1).startTime + c->getSegment(a - 1).duration;
  }
  CPoint last = where;
  bool changed = false;
  for (;;) {
    // The loop polls the mouse until the left button is released; each pass applies the movement
    // since the previous one.
    const int buttons = context->getMouseButtons();
    if (!(buttons & kLButton)) break;
    const CPoint m = mouseNow(context);
    const int dx = m.h - last.h;
    const int dy = m.v - last.v;
    last = m;
    const bool shift = (buttons & kShift) != 0;
    bool moved = false;
    bool lost = false;
    float shownLevel = -1.0f;
    // Worked out before the edit, which may run more than once.
    const bool moveTime = dx != 0 && canMovePointTime(a);
    float timeStep = 0.0f;
    if (moveTime) {
      // Pixels become time by plotW · zoom pixels per time unit: plotW 400 and zoom 0.25 give 100,
      // so dx 5 moves 0.05; shift without snapping makes it ten times finer.
      timeStep = float(dx) / (plotW * zoom);
      if (shift && snapStep == 0.0f) timeStep *= 0.1f;
    }
    const float movedTo = t + timeStep;
    changeSelected([&](BreakpointCurve& curve) {
      BreakpointCurve* c = &curve;
      const int n = c->getCount();
      if (a > n) {
        // moveTime needs a > 0, so segment a − 1 exists here.
        lost = true;  // the curve lost the point meanwhile (a program change)
        return;
      }
      if (moveTime) {
        t = movedTo;
        const CurveSegment& before = c->getSegment(a - 1);
        const float now = before.startTime + before.duration;
        float delta = timeStep;
        // With snapping, the point goes to the snap multiple at or below the target: snapStep 0.25
        // and target 1.3 give 1.25, so from 1.2 the delta is 0.05.
        if (snapStep != 0.0f && !shift) delta = snapStep * std::trunc(movedTo * invSnapStep) - now;
        c->movePoint(a - 1, delta);
        const CurveSegment& after = c->getSegment(a - 1);
        const int x = timeToX(after.startTime + after.duration);
        setGuide(CPoint(x, marginTop), CPoint(x, size_.height() - marginBottom));
        moved = true;
      }
      if (dy != 0 && canMovePointLevel(a)) {
        const float current = a == n ? c->getSegment(n - 1).endLevel : c->getSegment(a).startLevel;
        // Screen y grows downward, so dragging down lowers the level; invPlotH turns pixels into
        // level units.
        float step = float(dy) * invPlotH;
        if (shift) step *= 0.1f;
        const float level = std::clamp(current - step, 0.0f, 1.0f);
        if (a == n)
          c->setEndLevel(n - 1, level);
        else
          c->setStartLevel(a, level);
        shownLevel = level;
        moved = true;
      }
    });
    if (lost) break;
    if (shownLevel >= 0.0f) {
      showValue(shownLevel);
      // The overlay goes right of the anchor near the view's left edge and moves vertically for
      // levels above 0.8.
      setValueOffset(m.h <= kNearLeftEdge ? 6 : -2, shownLevel > 0.8f ? 4 : -2);
    }
    if (moved) {
      changed = true;
      drawNow(context);
    }
    idleInMouseLoop(getFrame());
  }
  hideGuide();
  // The whole drag is announced once, at release.
  if (changed) announceShownValue();
  drawNow(context);
}

void CurveSegmentDisplayer::dragCurvature(CDrawContext* context, const CPoint& where, int a) {
  if (a < 0 || a >= int(handleRects_.size())) return;
  anchorValueAt(&handleRects_[std::size_t(a)]);
  CPoint last = where;
  bool changed = false;
  for (;;) {
    const int buttons = context->getMouseButtons();
    if (!(buttons & kLButton)) break;
    const CPoint m = mouseNow(context);
    const int dy = m.v - last.v;
    last = m;
    if (dy != 0) {
      float value = 0.0f;
      bool lost = false;
      changeSelected([&](BreakpointCurve& c) {
        if (a >= c.getCount()) {
          lost = true;
          return;
        }
        // Shift nudges the value by 0.0001 per move, up raising it; without shift it follows the
        // mouse's level.
        if (buttons & kShift)
          value = c.getSegment(a).curveValue + (dy < 0 ? 0.0001f : -0.0001f);
        else
          value = yToLevel(float(m.v));
        value = std::clamp(value, 0.0f, 1.0f);
        c.setCurve(a, value);
      });
      if (lost) break;
      changed = true;
      showValue(value);
      setValueOffset(m.h <= kNearLeftEdge ? 6 : -2, value > 0.5f ? 4 : -2);
      drawNow(context);
    }
    idleInMouseLoop(getFrame());
  }
  // As with points, one announcement per drag.
  if (changed) announceShownValue();
}

void CurveSegmentDisplayer::dragBackground(CDrawContext* context, const CPoint& where) {
  hideValue();
  CPoint last = where;
  // Any modifier ends the drag.
  while (context->getMouseButtons() == kLButton) {
    const CPoint m = mouseNow(context);
    const int dx = m.h - last.h;
    const int dy = m.v - last.v;
    last = m;
    // Moves of one pixel or less are ignored. Horizontal wins over vertical: dragging right
    // scrolls back in time by dx / (zoom · plotW).
    if (dx > 1 || dx < -1) {
      setOffset(offset - float(dx) / (zoom * plotW));
      drawNow(context);
    } else if (dy > 1 || dy < -1) {
      // Up zooms in by 1.05 per step and down zooms out by the reciprocal, whatever the distance.
      setZoom(zoom * (dy < 0 ? kZoomInStep : kZoomOutStep));
      drawNow(context);
    }
    idleInMouseLoop(getFrame());
  }
}

void CurveSegmentDisplayer::backgroundRightClick(CDrawContext*, const CPoint& where) {
  const float v = yToLevel(float(where.v));
  // The negated test also rejects a NaN level; only presses inside the 0..1 level range add a
  // point.
  if (!(v >= 0.0f && v <= 1.0f)) return;
  int inserted = -1;
  const float t = xToTime(float(where.h));
  changeSelected([&](BreakpointCurve& c) { inserted = c.insertPoint(t, v); });
  // insertPoint returning -1 leaves the curve unannounced.
  if (inserted != -1) announce();
}

void CurveSegmentDisplayer::removePoint(CDrawContext*, const CPoint&, int point) {
  bool removed = false;
  changeSelected([&](BreakpointCurve& c) {
    // The rule is checked inside the edit, against the curve the edit sees; the segment index
    // passed on is point − 1.
    if (!canRemovePoint(point)) return;
    c.removePoint(point - 1);
    removed = true;
  });
  if (removed) announce();
}

// Nothing in this editor; the method is virtual for editors that give this click a use.
void CurveSegmentDisplayer::curvatureRightClick(CDrawContext*, const CPoint&, int) {}

}  // namespace morvo
