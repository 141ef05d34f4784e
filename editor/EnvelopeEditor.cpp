/*
 * Builds the envelope editors on top of the curve editor. They draw the sustain loop, one time
 * handle per segment, a level bar and a sync button under and beside the curve. A mouse press goes
 * to these parts first and then to the curve editor, and a right click on the background opens a
 * menu of whole-envelope commands. Skin messages set colours and sizes, then layOutLevelBar places
 * the bar and the button. drawContent rewrites the loop and time-handle rectangles that mouse
 * later hit-tests, so each press uses the rectangles of the last drawing. Edits pass through
 * changeSelected, and all except the level drag are announced.
 */
#include "editor/EnvelopeEditor.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "editor/EditorModel.h"
#include "editor/PopupMenu.h"
#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"
#include "patch/blocks/Envelope.h"
#include "platform/gui/CControls.h"
#include "platform/gui/CFrame.h"
#include "platform/os/CLocale.h"

namespace morvo {

namespace {

// Items in one popup column before the menu starts another.
constexpr int kMenuPerColumn = 16;
// A handle whose left edge is at or left of this x, in pixels, gets its value box on its right
// side.
constexpr int kNearLeftEdge = 50;
// Caps the unsynced ruler at 100 ticks, however far the view is zoomed out.
constexpr int kMaxUnsyncedTicks = 100;
// Far more than a view can show: the ruler of a very long envelope zoomed far out stays cheap.
constexpr int kMaxSyncedTicks = 2000;
// Time left between one duplicated point and the next, so no inserted point falls on the time of
// the point before it.
constexpr float kDuplicateGap = 0.0001f;

// The menu's commands, in menu order; "Paste Env" only while the clipboard holds an envelope.
constexpr const char* kAddPoint = "Add Point";
constexpr const char* kRemoveSegment = "Remove Segment";
constexpr const char* kFit = "Fit";
constexpr const char* kStretch200 = "Stretch 200%";
constexpr const char* kStretch150 = "Stretch 150%";
constexpr const char* kStretch67 = "Stretch 66.7%";
constexpr const char* kStretch50 = "Stretch 50%";
constexpr const char* kDuplicateSustain = "Duplicate Sustain";
constexpr const char* kCopyEnv = "Copy Env";
constexpr const char* kPasteEnv = "Paste Env";
constexpr const char* kLoadEnv = "Load Env";
constexpr const char* kSaveEnv = "Save Env";

// A function-local static, built on first use; assigning a new envelope deletes the one held
// before.
std::unique_ptr<Envelope>& clipboardSlot() {
  static std::unique_ptr<Envelope> slot;
  return slot;
}

}  // namespace

// timeHandles_ stays empty until the first bind that has a selected curve.
EnvelopeEditor::EnvelopeEditor(CControlListener* listener, long tag) : CurveSegmentDisplayer(listener, tag) {}

// Every editor's end empties the clipboard: it lives until the first envelope editor of the
// process closes.
EnvelopeEditor::~EnvelopeEditor() { clipboardSlot().reset(); }

// A non-owning pointer, which dangles after the next Copy Env or after any editor is destroyed.
const Envelope* EnvelopeEditor::clipboard() { return clipboardSlot().get(); }

// Null when nothing is selected or when the selected curve is not an Envelope.
const Envelope* EnvelopeEditor::selectedEnvelope() const {
  return dynamic_cast<const Envelope*>(selectedCurve());
}

// Out-of-range indexes, including every index before the first bind, give an empty rectangle,
// which hits nothing.
CRect EnvelopeEditor::timeHandle(int segment) const {
  return segment >= 0 && segment < int(timeHandles_.size()) ? timeHandles_[std::size_t(segment)] : CRect();
}

// The base editors do nothing here, so their Load Env and Save Env menu items have no effect.
void EnvelopeEditor::saveEnvelope() {}
void EnvelopeEditor::loadEnvelope() {}

// ---- Limits and rules

float EnvelopeEditor::clampZoom(float z) { return std::clamp(z, 0.001f, 100.0f); }

// The limit is twice the total time, truncated: a total of 3.7 gives 7, so 9 becomes 7 and -1
// becomes 0. With no curve, or a non-finite total, the offset is held at 0.
float EnvelopeEditor::clampOffset(float t) {
  float end = 0.0f;
  if (const BreakpointCurve* c = selectedCurve()) end = c->getTotalTime();
  const float limit = std::isfinite(end) ? std::trunc(2.0f * end) : 0.0f;
  return std::max(0.0f, std::min(t, limit));
}

// Only point 0 is refused; every other index passes, even one past the count.
bool EnvelopeEditor::canMovePointTime(int point) const { return point != 0; }

// A curve of count segments has points 0 to count, so this allows only the inner points 1 to
// count-1.
bool EnvelopeEditor::canMovePointLevel(int point) const {
  const BreakpointCurve* c = selectedCurve();
  return c && point > 0 && point < c->getCount();
}

// The same inner-point rule as for levels: the first and last points always stay.
bool EnvelopeEditor::canRemovePoint(int point) const {
  const BreakpointCurve* c = selectedCurve();
  return c && point > 0 && point < c->getCount();
}

float EnvelopeEditor::restLevel() const { return 0.0f; }

// Curve 0 keeps the base rule; for every other curve any point's level may move.
bool OscEnvDisplayer::canMovePointLevel(int point) const {
  return getSelectedCurve() == 0 ? EnvelopeEditor::canMovePointLevel(point) : true;
}

float OscEnvDisplayer::restLevel() const { return getSelectedCurve() == 0 ? 0.0f : 0.5f; }

// Both end points may move as well.
bool FilterEnvDisplayer::canMovePointLevel(int) const { return true; }

EnvDisplayer::~EnvDisplayer() = default;
OscEnvDisplayer::~OscEnvDisplayer() = default;
FilterEnvDisplayer::~FilterEnvDisplayer() = default;

// ---- Files

void EnvDisplayer::saveEnvelope() {
  // Without a files service or a selected envelope, no dialog opens.
  EditorFiles* files = getFiles(this);
  if (!files || !selectedEnvelope()) return;
  // The frame's outer window becomes the dialog's parent; a view outside a frame passes null.
  CFrame* frame = getFrame();
  files->saveEnvelopeDialog(frame ? reinterpret_cast<void*>(frame->getOuterWindow()) : nullptr,
                            selectedBlock());
}

// The dialog loads into the selected block itself, not into a copy held here.
void EnvDisplayer::loadEnvelope() {
  EditorFiles* files = getFiles(this);
  if (!files || !selectedEnvelope()) return;
  CFrame* frame = getFrame();
  files->loadEnvelopeDialog(frame ? reinterpret_cast<void*>(frame->getOuterWindow()) : nullptr,
                            selectedBlock());
}

// ---- Messages and layout

void EnvelopeEditor::layOutLevelBar() {
  // The bar is scrollbarWidth wide and runs from the top margin to the bottom margin.
  const int width = size_.width();
  const int top = marginTop;
  const int bottom = size_.height() - marginBottom;
  // A scrollbarPosition of 0 puts the bar at the left edge; any other value puts it one pixel in
  // from the right edge.
  if (scrollbarPosition == 0)
    levelBar_ = CRect(0, top, scrollbarWidth, bottom);
  else
    levelBar_ = CRect(width - 1 - scrollbarWidth, top, width - 1, bottom);
  // The handle is inset by half the width difference on all four sides: a bar 12 wide with a
  // handle 6 wide gives an inset of 3.
  const int inset = (scrollbarWidth - handleWidth) / 2;
  levelHandle_ =
      CRect(levelBar_.left + inset, levelBar_.top + inset, levelBar_.right - inset, levelBar_.bottom - inset);
  // With scrollbarWidth 0 (the default) the bar is empty, and drawing and hit tests skip both the
  // bar and its handle.
  if (levelBar_.isEmpty()) levelBar_ = levelHandle_ = CRect();
  // The button exists only with a bitmap. It is as tall as half the bitmap, because the two frames
  // are stacked, and sits 2 pixels from the top against the right margin.
  syncButton_ = CRect();
  if (syncBitmap && syncBitmap->getWidth() > 0) {
    const int right = width - marginRight;
    syncButton_ = CRect(right - syncBitmap->getWidth(), 2, right, 2 + syncBitmap->getHeight() / 2);
  }
}

// Margins or size have changed, so the bar and the button are placed again.
void EnvelopeEditor::onLayoutChanged() { layOutLevelBar(); }

long EnvelopeEditor::onControlMessage(CView* sender, const ControlMessage& message) {
  // Only envelopes: a curve bound here by mistake is left alone.
  if (message.code == kMsgBindBlock) {
    // Any other block type is refused before the base class sees the bind.
    if (!boundBlockOf<Envelope>(this, message).valid()) return 0;
    CurveSegmentDisplayer::onControlMessage(sender, message);
    // Sized once to capacity + 1 so every possible segment has a slot; later binds keep this size.
    if (timeHandles_.empty())
      if (const BreakpointCurve* c = selectedCurve())
        timeHandles_.assign(std::size_t(c->getCapacity()) + 1, CRect());
    return 0;
  }
  // Every other message reaches the base class first, so the curve editor's skin keys are applied
  // before these.
  CurveSegmentDisplayer::onControlMessage(sender, message);
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  skin->getColor(section, "gridTextColor", gridTextColor);
  // The font number is clamped into the range of standard fonts.
  gridTextFont = std::clamp(skin->getInt(section, "gridTextFont"), 0, int(kNumStandardFonts) - 1);
  syncBitmap = skin->getBitmap(section, "syncBitmap");
  skin->getColor(section, "sustainAreaBackgroundColor", sustainAreaColor);
  skin->getColor(section, "sustainHandleBackgroundColor", sustainHandleBack);
  skin->getColor(section, "sustainHandleForegroundColor", sustainHandleFore);
  skin->getColor(section, "timeHandleBackgroundColor", timeHandleBack);
  skin->getColor(section, "timeHandleForegroundColor", timeHandleFore);
  // A negative skin width becomes 0, which hides the level bar.
  scrollbarWidth = std::clamp(skinCoordinate(*skin, section, "scrollbarWidth"), 0, kMaxSurfaceSide);
  // Not clamped: only zero versus non-zero matters, in layOutLevelBar.
  scrollbarPosition = skin->getInt(section, "scrollbarPosition");
  skin->getColor(section, "scrollbarColor", scrollbarColor);
  skin->getColor(section, "handleColor", handleColor);
  handleWidth = std::clamp(skinCoordinate(*skin, section, "handleWidth"), 0, kMaxSurfaceSide);
  // The widths and the bitmap may have changed, so the layout is redone.
  layOutLevelBar();
  return 0;
}

// ---- Drawing

std::vector<EnvelopeEditor::RulerTick> EnvelopeEditor::rulerTicks(bool synced) const {
  std::vector<RulerTick> ticks;
  // The window's edges are truncated to tenths of a second: 1.27 becomes 1.2.
  const float tA = std::trunc(xToTime(0.0f) * 10.0f) / 10.0f;
  const float tB = std::trunc(xToTime(float(size_.width())) * 10.0f) / 10.0f;
  // A non-finite edge, for example from a broken zoom, gives an empty ruler.
  if (!std::isfinite(tA) || !std::isfinite(tB)) return ticks;
  char text[32];
  if (!synced) {
    // The tick spacing grows with invZoom: invZoom 2.4 gives n = 3 and a step of 0.15. The value
    // is capped at 1e6 before the cast.
    const int n = int(std::min(std::trunc(invZoom), 1e6f)) + 1;
    const float step = 0.05f * float(n);
    // With n = 1 every tick after the first is labelled; otherwise every second tick is.
    const int e = n > 1 ? 2 : 1;
    float t = tA;
    for (int k = 0; k < kMaxUnsyncedTicks && t <= tB; ++k, t += step) {
      RulerTick tick{t, timeToX(t), {}};
      // Tick 0 sits at the window's left edge and never gets a label.
      if (k >= 1 && k % e == 0) {
        cformat(text, sizeof text, "%0.2f", double(t));
        tick.label = text;
      }
      ticks.push_back(std::move(tick));
    }
    return ticks;
  }
  // Ticks per beat: zoom 0.6 gives 8, 0.3 gives 4, 0.2 gives 2, and anything at or below 0.125
  // gives 1.
  const int d = zoom > 0.5f ? 8 : zoom > 0.25f ? 4 : zoom > 0.125f ? 2 : 1;
  const float beat = envelopeBeatLength > 0.0f ? envelopeBeatLength : 0.5f;
  // A beat of 0.5 with d = 8 gives s = 0.25. A beat length of zero or less falls back to 0.5.
  const float s = 1.0f / (beat * float(d));
  // Tick indexes are kept in double so the division and the count stay exact for long envelopes.
  const double first = std::trunc(double(tA) / double(s));
  // No more than kMaxSyncedTicks ticks, counted from the first.
  const double last = std::min(std::trunc(double(tB) / double(s)), first + kMaxSyncedTicks - 1);
  float t = float(first) * s;
  for (double i = first; i <= last; i += 1.0, t += s) {
    RulerTick tick{t, timeToX(t), {}};
    const long long index = static_cast<long long>(i);
    // Even indexes are labelled as index over d: index 6 with d = 4 gives "6/4".
    if (index % 2 == 0) {
      cformat(text, sizeof text, "%lld/%d", index, d);
      tick.label = text;
    }
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

void EnvelopeEditor::drawGrid() {
  // Does nothing until an offscreen image and geometry exist.
  if (!offscreen || !hasGeometry()) return;
  COffscreenContext* off = offscreen.get();
  const int width = size_.width();
  const int yT = marginTop;
  // yB is the plot's bottom edge, plotH converted to pixels below the top margin.
  const int yB = marginTop + toPixel(plotH);
  off->setLineStyle(kLineSolid);
  off->setFrameColor(gridColor);
  // A horizontal line at the plot's middle height.
  off->moveTo(CPoint(0, (yT + yB) / 2));
  off->lineTo(CPoint(width, (yT + yB) / 2));
  off->setFont(gridTextFont);
  off->setFontColor(gridTextColor);
  // The loop handles hang 10 pixels below the plot, over the top of the labels: where the
  // bottom margin has room, the labels sit up to 4 pixels lower, clear of them.
  const int labelTop = yB + 6 + std::clamp(marginBottom - 18, 0, 4);
  for (const RulerTick& tick : rulerTicks(shown.tempoSync != 0)) {
    // Ticks in the left or right margin are skipped.
    if (tick.x < marginLeft || tick.x >= width - marginRight) continue;
    off->setFrameColor(gridColor);
    off->moveTo(CPoint(tick.x, yB + 6));
    off->lineTo(CPoint(tick.x, yT));
    if (!tick.label.empty())
      off->drawString(tick.label.c_str(), CRect(tick.x - 14, labelTop, tick.x + 14, labelTop + 12), false,
                      kCenterText);
  }
}

void EnvelopeEditor::drawContent(const CRect&) {
  if (!offscreen || !hasGeometry()) return;
  // Refreshes the shown snapshot of the envelope before anything is drawn.
  readShown();
  if (!shown.envelope) return;
  COffscreenContext* off = offscreen.get();
  const int width = size_.width();
  const int left = marginLeft;
  const int right = width - marginRight;
  const int top = marginTop;
  const int bottom = size_.height() - marginBottom;
  const int n = shown.count;
  // Allows 4 pixels of slack so a triangle half past the plot's edge is still drawn.
  auto xVisible = [&](int x) { return x >= left - 4 && x <= right + 4; };

  // Axes.
  off->setLineStyle(kLineSolid);
  off->setFrameColor(bottomAxisColor);
  off->moveTo(CPoint(left, bottom));
  off->lineTo(CPoint(right, bottom));
  off->setFrameColor(topAxisColor);
  off->moveTo(CPoint(left, top));
  off->lineTo(CPoint(right, top));

  // The sustain loop. Its ends are points of the envelope, their indexes held within the points
  // in use; with no loop both stand at the point the loop would start at.
  const int loopFirst = std::clamp(shown.loopStart, 0, n);
  const int loopEnd =
      shown.loopLength > 0 ? std::clamp(shown.loopStart + shown.loopLength, loopFirst, n) : loopFirst;
  const int xs = timeToX(shown.pointTime(loopFirst));
  const int xe = timeToX(shown.pointTime(loopEnd));
  if (loopEnd > loopFirst) {
    // Between the axes, which stay drawn over the whole plot.
    off->setFillColor(sustainAreaColor);
    off->fillRect(CRect(std::max(xs, left), top + 1, std::min(xe, right), bottom));
    // What the envelope plays each time the loop comes round: the loop's first segment from
    // the loop's end level.
    const Segment& g = shown.segments[std::size_t(loopFirst)];
    // loopEnd is at least 1 here because it exceeds loopFirst, so the index loopEnd - 1 is valid.
    const float loopEndLevel = shown.segments[std::size_t(loopEnd) - 1].endLevel;
    // Spans the first loop segment's time, but starts from the loop end's level, so the jump made
    // at wrap-around is visible.
    drawSegment(g.startTime, loopEndLevel, g.startTime + g.duration, g.endLevel, g.power, curveColor,
                curveColor, curveColor, nullptr, nullptr, nullptr, 1);
  }
  off->setFillColor(sustainHandleBack);
  off->setFrameColor(sustainHandleFore);
  // The rectangles are set even when the triangle is off screen, because mouse hit-tests them on
  // the next press.
  loopStartHandle_ = CRect(xs - 3, bottom + 2, xs + 4, bottom + 10);
  loopEndHandle_ = CRect(xe - 3, bottom + 2, xe + 4, bottom + 10);
  if (xVisible(xs)) drawTriangle(off, xs, bottom, xs - 4, bottom + 10, xs + 4);
  if (xVisible(xe)) drawTriangle(off, xe, bottom, xe - 4, bottom + 9, xe + 4);

  // Time handles.
  std::fill(timeHandles_.begin(), timeHandles_.end(), CRect());
  off->setFillColor(timeHandleBack);
  off->setFrameColor(timeHandleFore);
  for (int i = 0; i < std::min(n, int(timeHandles_.size())); ++i) {
    const Segment& g = shown.segments[std::size_t(i)];
    // The handle sits at startTime + factor × duration: a segment starting at 1.0 and lasting 0.5,
    // with factor 0.4, puts it at 1.2.
    const int x = timeToX(g.startTime + shown.factors[std::size_t(i)] * g.duration);
    timeHandles_[std::size_t(i)] = CRect(x - 3, bottom - 9, x + 4, bottom - 1);
    if (xVisible(x)) drawTriangle(off, x, bottom, x - 4, bottom - 9, x + 4);
  }

  // The curve is drawn over the loop shading and the handles.
  drawCurveContent();

  if (!syncButton_.isEmpty())
    syncBitmap->draw(off, syncButton_, CPoint(0, shown.tempoSync != 0 ? syncBitmap->getHeight() / 2 : 0));

  if (!levelBar_.isEmpty()) {
    off->setFillColor(scrollbarColor);
    off->fillRect(levelBar_);
    const int t = levelHandle_.top;
    const int b = levelHandle_.bottom;
    // A NaN level draws as 0; other values are held within 0 to 1.
    const float level = std::isfinite(shown.level) ? std::clamp(shown.level, 0.0f, 1.0f) : 0.0f;
    // A handle from 10 to 110 at level 0.25 gives a top of 10 + floor(99 × 0.75) = 84.
    const int drawnTop = t + int(std::floor(float(b - t - 1) * (1.0f - level)));
    // During a level drag the value box is anchored to this rectangle.
    levelDrawn_ = CRect(levelHandle_.left, drawnTop, levelHandle_.right, b);
    off->setFillColor(handleColor);
    off->fillRect(levelDrawn_);
  }
}

// ---- Mouse

void EnvelopeEditor::mouse(CDrawContext* context, CPoint& where) {
  // Nothing happens without a context, or while the view takes no input.
  if (!context || !takesInput()) return;
  setRefit(false);
  // The press is converted to the view's own coordinates, the space every stored rectangle uses.
  const CPoint p(where.h - size_.left, where.v - size_.top);
  const int buttons = context->getMouseButtons();
  if (buttons & kLButton) {
    // The level bar is checked first, then the sync button; everything else falls to the handles
    // below.
    if (levelBar_.pointInside(p)) {
      dragLevel(context);
    } else if (!syncButton_.pointInside(p)) {
      const BreakpointCurve* selected = selectedCurve();
      const int n = selected ? selected->getCount() : 0;
      // A time handle drags only when the left button is the only button bit set; the first hit in
      // index order wins.
      if (buttons == kLButton)
        for (int i = 0; i < std::min(n, int(timeHandles_.size())); ++i)
          if (timeHandles_[std::size_t(i)].pointInside(p)) {
            dragTimeHandle(context, i);
            break;
          }
      // Time handles sit above the bottom axis and loop handles below it, so one press never
      // starts both kinds of drag.
      const bool start = loopStartHandle_.pointInside(p);
      const bool end = loopEndHandle_.pointInside(p);
      if ((start || end) && buttons == kLButton) dragSustainHandles(context, p, start, end);
    } else {
      // Toggles tempo sync between 0 and 1, announces the change and redraws at once.
      changeSelected<Envelope>([](Envelope& env) { env.setTempoSync(env.getTempoSync() != 0 ? 0 : 1); });
      announce();
      drawNow(context);
    }
  }
  {
    const Envelope* env = selectedEnvelope();
    const bool synced = env && env->getTempoSync() != 0;
    const float beat = envelopeBeatLength > 0.0f ? envelopeBeatLength : 0.5f;
    // Recomputed on every press from the envelope's current sync state: with a beat of 0.5 the
    // step is 0.0625 and its inverse 16. When unsynced both are 0.
    snapStep = synced ? 0.03125f / beat : 0.0f;
    invSnapStep = synced ? 1.0f / snapStep : 0.0f;
  }
  // What none of the above took, the curve editor takes, with the buttons as they are now: a
  // press still held may go on to drag a point or the background.
  curveMouse(context, p, context->getMouseButtons());
}

void EnvelopeEditor::dragLevel(CDrawContext* context) {
  // The anchor is the rectangle itself, which drawContent rewrites on each drawing, so the box
  // follows the handle's top.
  anchorValueAt(&levelDrawn_);
  // A bar near the left edge shows its value box right of the handle; elsewhere the box goes to
  // the handle's left.
  const int dx = levelHandle_.left <= kNearLeftEdge ? handleWidth + 2 : -2;
  // Polls the buttons until the left button is released, idling the frame on each pass.
  while (context->getMouseButtons() & kLButton) {
    const CPoint m = mouseNow(context);
    const float level = std::clamp(yToLevel(float(m.v)), 0.0f, 1.0f);
    // The voices read the level at note-on: it is not announced.
    changeSelected<Envelope>([level](Envelope& env) { env.setLevel(level); });
    showValue(level);
    // At level 0.8 or above the box drops below the anchor's top instead of sitting above it,
    // which keeps it inside the plot.
    setValueOffset(dx, level >= 0.8f ? 6 : -2);
    drawNow(context);
    idleInMouseLoop(getFrame());
  }
}

void EnvelopeEditor::dragTimeHandle(CDrawContext* context, int segment) {
  anchorValueAt(&timeHandles_[std::size_t(segment)]);
  bool changed = false;
  // The drag ends as soon as any other button joins the left button or the left button is
  // released.
  while (context->getMouseButtons() == kLButton) {
    const CPoint m = mouseNow(context);
    const float t = xToTime(float(m.h));
    float factor = 0.0f;
    bool lost = true;
    changeSelected<Envelope>([&](Envelope& env) {
      // If the segment no longer exists, lost stays true and the loop below ends the drag.
      if (segment >= env.getCount()) return;
      lost = false;
      const CurveSegment& g = env.getSegment(segment);
      // A segment of no length: the whole of it right of its start, none left of it.
      factor = g.duration > 0.0f ? (t - g.startTime) / g.duration : (t > g.startTime ? 1.0f : 0.0f);
      factor = std::isfinite(factor) ? std::clamp(factor, 0.0f, 1.0f) : 0.0f;
      // Writes only when the value differs; changed decides whether one announcement is made after
      // release.
      if (env.getVelocityFactor(segment) != factor) {
        env.setVelocityFactor(segment, factor);
        changed = true;
      }
    });
    if (lost) break;
    showValue(factor);
    setValueOffset(m.h <= kNearLeftEdge ? 6 : -2, -2);
    drawNow(context);
    idleInMouseLoop(getFrame());
  }
  if (changed) announceShownValue();
}

void EnvelopeEditor::dragSustainHandles(CDrawContext* context, const CPoint& where, bool start, bool end) {
  // Both ends on one point: the first move decides which moves.
  bool decided = !(start && end);
  bool moveEnd = end && !start;
  // The guide line is drawn at the handles' middle height.
  const int middle = (loopStartHandle_.top + loopStartHandle_.bottom) / 2;
  int lastX = where.h;
  bool changed = false;
  while (context->getMouseButtons() & kLButton) {
    const CPoint m = mouseNow(context);
    // Only horizontal motion counts; the frame idles either way.
    if (m.h != lastX) {
      setGuide(CPoint(where.h, middle), CPoint(m.h, middle));
      if (!decided) {
        moveEnd = m.h > lastX;
        decided = true;
      }
      lastX = m.h;
      // The point under the pointer's x, or -1 when there is none.
      const int p = hitTestPoint(CPoint(m.h, 0), 1);
      if (p != -1)
        changeSelected<Envelope>([&](Envelope& env) {
          const int n = env.getCount();
          const int loopStart = env.getLoopStart();
          const int loopLength = env.getLoopLength();
          if (moveEnd) {
            // The end may move only to a point at or after the loop start and below the count.
            // Start 1 with p = 3 gives length 2.
            if (p >= loopStart && p < n) env.setLoop(loopStart, p - loopStart);
          } else if (p >= 0 && p - loopStart <= loopLength) {
            // The start moves while the loop end stays fixed. Start 1, length 2 and p = 2 give
            // setLoop(2, 1); a p past the loop end is refused.
            env.setLoop(p, loopLength - (p - loopStart));
          }
          // Compares against what the envelope holds after setLoop, so a setting that was refused
          // does not count as a change.
          changed |= env.getLoopStart() != loopStart || env.getLoopLength() != loopLength;
        });
      drawNow(context);
    }
    idleInMouseLoop(getFrame());
  }
  hideGuide();
  // One announcement after release, not one per move.
  if (changed) announce();
  drawNow(context);
}

// ---- The context menu

void EnvelopeEditor::backgroundRightClick(CDrawContext* context, const CPoint& where) {
  MenuItemList list(MenuSeparator::kNone);
  for (const char* item : {kAddPoint, kRemoveSegment, kFit, "-", kStretch200, kStretch150, kStretch67,
                           kStretch50, kDuplicateSustain, "-", kCopyEnv})
    list.add(item);
  // Paste Env is listed only while the clipboard holds an envelope. command matches items by text,
  // so the shifted positions do not matter.
  if (clipboard()) list.add(kPasteEnv);
  for (const char* item : {"-", kLoadEnv, kSaveEnv}) list.add(item);
  PopupMenu menu;
  menu.setItemsPerColumn(kMenuPerColumn);
  // The right button is added to the buttons currently held.
  const int buttons = context ? context->getMouseButtons() | kRButton : kRButton;
  const int k = menu.track(getFrame(), buttons, toFrameCoordinates(this, where), list);
  // track returns a 1-based item number, and 0 when nothing is chosen.
  if (k > 0) command(list.text(k - 1), where, context);
}

// Records the first point's level and the last point's level, and whether this editor's rules lock
// each of them.
EnvelopeEditor::KeptEnds EnvelopeEditor::noteEnds(const BreakpointCurve& c) const {
  const int n = c.getCount();
  return {c.getSegment(0).startLevel, c.getSegment(n - 1).endLevel, !canMovePointLevel(0),
          !canMovePointLevel(n)};
}

// Puts back only the locked ends, and writes only when a level differs.
void EnvelopeEditor::restoreEnds(BreakpointCurve& c, const KeptEnds& ends) {
  const int n = c.getCount();
  if (ends.keepFirst && c.getSegment(0).startLevel != ends.first) c.setStartLevel(0, ends.first);
  if (ends.keepLast && c.getSegment(n - 1).endLevel != ends.last) c.setEndLevel(n - 1, ends.last);
}

void EnvelopeEditor::stretch(float factor) {
  changeSelected([factor](BreakpointCurve& c) {
    // Scales every segment's duration by the same factor; 0.6666667 undoes 150%.
    for (int i = 0; i < c.getCount(); ++i) c.setDuration(i, c.getSegment(i).duration * factor);
  });
  announce();
}

void EnvelopeEditor::duplicateSustain() {
  changeSelected<Envelope>([](Envelope& e) {
    Envelope* env = &e;
    const int s = env->getLoopStart();
    const int m = env->getLoopLength();
    if (m > 0) {
      // All copies or none: a point that cannot go in puts the envelope back as it was.
      Envelope before("copy", "copy", env->getCapacity(), env->getCount(), 0);
      before.copyFrom(*env);
      // The first copy starts just after the loop's end: a loop starting at 1.0 and lasting 0.5
      // gives 1.5001.
      float t = env->getLoopStartTime() + env->getLoopDuration() + kDuplicateGap;
      for (int k = 0; k < m; ++k) {
        const CurveSegment& source = env->getSegment(s + k);
        // Duration and curve are read before insertPoint changes the envelope.
        const float duration = source.duration;
        const float curveValue = source.curveValue;
        // Inserts a point with the source segment's end level; -1 means it could not go in.
        const int j = env->insertPoint(t, source.endLevel);
        if (j == -1) {
          env->copyFrom(before);
          break;
        }
        env->setDuration(j, duration);
        env->setCurve(j, curveValue);
        const CurveSegment& copy = env->getSegment(j);
        // The next copy starts at this copy's end, plus the gap.
        t = copy.startTime + copy.duration + kDuplicateGap;
      }
    }
  });
  announce();
}

void EnvelopeEditor::command(const std::string& item, const CPoint& where, CDrawContext* context) {
  if (item == kAddPoint) {
    // Passes the click to the curve editor's own right-click handling.
    CurveSegmentDisplayer::backgroundRightClick(context, where);
  } else if (item == kRemoveSegment) {
    // The time under the point where the menu was opened.
    const float t = xToTime(float(where.h));
    bool removed = false;
    changeSelected([&](BreakpointCurve& c) {
      for (int o = 0; o < c.getCount() && !removed; ++o) {
        const CurveSegment& g = c.getSegment(o);
        // Segment o ends at point o + 1, so a segment whose end point may not be removed is passed
        // over; only the first match is removed.
        if (g.startTime <= t && t <= g.startTime + g.duration && canRemovePoint(o + 1)) {
          c.removePoint(o);
          removed = true;
        }
      }
    });
    if (removed) announce();
  } else if (item == kFit) {
    // Fits the view to the envelope and redraws at once.
    fit();
    drawNow(context);
  } else if (item == kStretch200) {
    stretch(2.0f);
  } else if (item == kStretch150) {
    stretch(1.5f);
  } else if (item == kStretch67) {
    stretch(0.6666667f);
  } else if (item == kStretch50) {
    stretch(0.5f);
  } else if (item == kDuplicateSustain) {
    duplicateSustain();
  } else if (item == kCopyEnv) {
    const Envelope* env = selectedEnvelope();
    if (!env) return;
    // A deep copy with the same capacity and count, which replaces any envelope held before.
    clipboardSlot() = std::make_unique<Envelope>("copy", "copy", env->getCapacity(), env->getCount(), 0);
    clipboardSlot()->copyFrom(*env);
  } else if (item == kPasteEnv) {
    if (!clipboard()) return;
    // The pasted envelope keeps the end levels this editor locks.
    changeSelected<Envelope>([this](Envelope& env) {
      const KeptEnds ends = noteEnds(env);
      env.copyFrom(*clipboard());
      restoreEnds(env, ends);
    });
    setDirty(true);
    announce();
    drawNow(context);
  } else if (item == kLoadEnv) {
    // The ends are recorded before the dialog. A cancelled load leaves them equal, so restoreEnds
    // then writes nothing.
    const BreakpointCurve* before = selectedCurve();
    if (!before) return;
    const KeptEnds ends = noteEnds(*before);
    // The dialog reads the file outside the engine lock and loads it under it.
    loadEnvelope();
    changeSelected([&ends](BreakpointCurve& c) { restoreEnds(c, ends); });
    announce();
  } else if (item == kSaveEnv) {
    saveEnvelope();
  }
}

}  // namespace morvo
