/*
 * Draws and edits the 64 bars of the shown additive spectrum: levels above the plot's middle line,
 * phases below it, and two range markers on that line. Drawing reads the spectrum through the
 * editor model each time. A press is sent by its place to a marker drag, a bar drag or the
 * right-click command menu, and each drag polls the mouse until the left button is let go.
 * Drawing, hit tests and drags all use the same geometry (marginLeft + i * pitch_, middleY(),
 * halfHeight()), which the skin message sets. The drags set overlayHarmonic_ and
 * overlayShowsValue_ before they place and show the value box, and overlayText() reads those
 * fields back.
 */
#include "editor/AdditiveHarmonicsEditor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "editor/EditorModel.h"
#include "editor/HarmonicCommands.h"
#include "editor/PopupMenu.h"
#include "editor/SkinSettings.h"
#include "patch/blocks/AdditiveBlock.h"
#include "platform/gui/CControls.h"
#include "platform/os/CLocale.h"

namespace morvo {

namespace {
// The triangles of the markers span this many pixels across and 10 up and down.
constexpr int kMarkerWidth = 8;
// The height of the strip that anchorOverlayAt() places the value box against; it also bounds the
// strip's top so the strip stays inside the view.
constexpr int kAnchorSize = 5;
// Between the value box and the mouse, so the pointer does not hide it.
constexpr int kOverlayGap = 10;

// Values from a file may lie outside 0..1: the bars stay inside the plot.
float unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }
}  // namespace

AdditiveHarmonicsEditor::AdditiveHarmonicsEditor(CControlListener* listener, long tag)
    : WaveformDisplay(listener, tag) {
  // The base display's number format is replaced, so the value box always shows overlayText(),
  // whatever the last drag set.
  setValueFormatter([this](const FramedDisplay&) { return overlayText(); });
}

AdditiveHarmonicsEditor::~AdditiveHarmonicsEditor() = default;

// The shown value becomes a truncated percentage, so harmonic 5 at 0.456 gives "5:45"; 32 bytes
// hold two ints and the colon.
std::string AdditiveHarmonicsEditor::overlayText() const {
  char text[32];
  if (overlayShowsValue_)
    cformat(text, sizeof text, "%d:%d", overlayHarmonic_, int(getShownValue() * 100.0f));
  else
    cformat(text, sizeof text, "%d", overlayHarmonic_);
  return text;
}

// For example, (10, 10) or (3, 64) changes nothing, while (3, 20) moves both markers and asks for
// a redraw.
void AdditiveHarmonicsEditor::setMarkers(int a, int b) {
  if (a < 0 || a >= b || b >= kBars) return;
  markerA_ = a;
  markerB_ = b;
  setDirty(true);
}

// Integer halving: with marginTop 10 and plotH 101 the line is at y 60.
int AdditiveHarmonicsEditor::middleY() const { return marginTop + int(plotH) / 2; }

// Never below 1, because dragBars() divides by it.
int AdditiveHarmonicsEditor::halfHeight() const { return std::max(int(plotH) / 2, 1); }

// With pitch 4 and marginLeft 2, marker A on bar 3 and the line at 60 give the box (14, 55, 23,
// 65).
CRect AdditiveHarmonicsEditor::markerRect(bool b) const {
  const int x = marginLeft + (b ? markerB_ : markerA_) * pitch_;
  const int y = middleY();
  return CRect(x, y - 5, x + kMarkerWidth + 1, y + 5);
}

// Plain integer division rounds toward zero, so with pitch 4 both d = -1 and d = 3 would give bar
// 0. The second branch gives -1 for d = -1..-4 and -2 for d = -5.
int AdditiveHarmonicsEditor::barAt(int x) const {
  const int d = x - marginLeft;
  // Toward minus infinity: left of the first bar is no bar.
  return d >= 0 ? d / pitch_ : -1 - (-1 - d) / pitch_;
}

void AdditiveHarmonicsEditor::selectBlock(intptr_t blockNumber) {
  // The shown block changes and the view asks for a redraw.
  setShown(this, blockNumber);
  setDirty(true);
}

// ---- Drawing

void AdditiveHarmonicsEditor::drawContent(const CRect&) {
  // With no offscreen buffer or geometry nothing is drawn. The grid comes first so that the bars
  // cover it.
  if (!offscreen || !hasGeometry()) return;
  drawGrid();
  COffscreenContext* off = offscreen.get();
  EditorBlocks* blocks = getBlocks(this);
  // Without a model, or when the shown block is not an AdditiveBlock, only the grid and the labels
  // appear.
  if (const auto* spectrum = blocks ? blocks->read<AdditiveBlock>(getShownBlock()) : nullptr) {
    std::array<float, kBars> levels;
    std::array<float, kBars> phases;
    // 64 floats are taken from each array of the spectrum.
    std::copy_n(spectrum->getAmplitudes(), kBars, levels.begin());
    std::copy_n(spectrum->getPhases(), kBars, phases.begin());
    const int yM = middleY();
    const float c = float(halfHeight());
    for (int i = 0; i < kBars; ++i) {
      const int x = marginLeft + i * pitch_;
      // unit() also turns NaN into 0, because NaN > 0 is false.
      const float g = unit(levels[std::size_t(i)]);
      const float p = unit(phases[std::size_t(i)]);
      // A zero bar is not drawn at all.
      if (g != 0.0f) {
        off->setFillColor(levelBarColor_);
        // The level bar runs from its top down to the line: with marginTop 10, c 50 and g 0.4 it
        // spans y 40..60.
        off->fillRect(CRect(x, int((1.0f - g) * c + float(marginTop)), x + barWidth_, yM));
      }
      if (p != 0.0f) {
        off->setFillColor(phaseBarColor_);
        // The phase bar hangs from the line: with the line at 60, c 50 and p 0.4 it reaches y 80.
        off->fillRect(CRect(x, yM, x + barWidth_, int(float(yM) + p * c)));
      }
    }
    // Both markers share one fill and outline. A's first point is five above the line and B's four
    // below, so the two triangles point opposite ways.
    off->setFillColor(markerBackground_);
    off->setFrameColor(markerForeground_);
    off->setLineStyle(kLineSolid);
    const int xA = marginLeft + markerA_ * pitch_;
    drawTriangle(off, xA + kMarkerWidth / 2, yM - 5, xA, yM + 4, xA + kMarkerWidth);
    const int xB = marginLeft + markerB_ * pitch_;
    drawTriangle(off, xB + kMarkerWidth / 2, yM + 4, xB, yM - 5, xB + kMarkerWidth);
  }
  // The labels are drawn even when no spectrum is shown; a step of 65 draws none, because f starts
  // past 64.
  if (gridTextStep_ > 0) {
    off->setFont(gridTextFont_);
    off->setFontColor(gridTextColor_);
    for (int f = gridTextStep_; f <= kBars; f += gridTextStep_) {
      char text[16];
      cformat(text, sizeof text, "%d", f);
      // The label box is 20 wide and centred on marginLeft - barWidth_/2 + f * pitch_: with step
      // 8, pitch 4, bar width 3 and marginLeft 10, label 8 spans x 31..51.
      const int left = marginLeft - barWidth_ / 2 - 10 + f * pitch_;
      off->drawString(text, CRect(left, gridTextY_, left + 20, gridTextY_ + 16), false, kCenterText);
    }
  }
}

// ---- Mouse

void AdditiveHarmonicsEditor::mouse(CDrawContext* context, CPoint& where) {
  // Presses do nothing while no block is shown; `where` is made relative to the view's own
  // top-left corner.
  if (!context || !getMouseEnabled() || !hasGeometry() || !getShownBlock().valid()) return;
  const CPoint p(where.h - size_.left, where.v - size_.top);
  const int buttons = context->getMouseButtons();
  // The right button wins when both buttons are held.
  if (buttons & kRButton) {
    openCommandMenu(p, buttons);
  } else if (buttons & kLButton) {
    // Markers are tested before the halves: their boxes reach 5 pixels past the line, so a press
    // there moves the marker rather than a bar.
    if (markerRect(false).pointInside(p)) {
      dragMarker(context, false);
    } else if (markerRect(true).pointInside(p)) {
      dragMarker(context, true);
    } else if (p.v < middleY() - 2) {
      dragBars(context, false);
    } else if (p.v > middleY() + 2) {
      dragBars(context, true);
    } else {
      hideValue();
    }
  }
}

void AdditiveHarmonicsEditor::openCommandMenu(const CPoint& where, int buttons) {
  MenuItemList list;
  for (const char* name : kHarmonicCommandNames) list.add(name);
  PopupMenu menu;
  // The menu is given the point in frame coordinates; its answer is checked against
  // 1..kHarmonicCommandCount before any edit.
  const int chosen = menu.track(getFrame(), buttons, toFrameCoordinates(this, where), list);
  EditorBlocks* blocks = getBlocks(this);
  if (chosen < 1 || chosen > kHarmonicCommandCount || !blocks) return;
  // The markers are copied so that the edit lambda holds plain values.
  const int a = markerA_;
  const int b = markerB_;
  // The command changes the bars the overlay may tell of.
  hideValue();
  blocks->edit<AdditiveBlock>(getShownBlock(), [chosen, a, b](AdditiveBlock& spectrum) {
    applyHarmonicCommand(chosen, a, b, HarmonicArray(spectrum.getAmplitudes(), kBars),
                         HarmonicArray(spectrum.getPhases(), kBars));
  });
  setDirty(true);
}

void AdditiveHarmonicsEditor::anchorOverlayAt(const CPoint& p, int harmonic) {
  // Placed by the mouse alone, the box stood several bars away from the one it tells of.
  const int left = marginLeft + std::clamp(harmonic, 0, kBars - 1) * pitch_;
  // The strip's top is kept between 0 and the view height minus its size, and is 0 in a view
  // shorter than the strip.
  const int y = std::clamp(int(p.v), 0, std::max(size_.height() - kAnchorSize, 0));
  // At least 1 pixel wide, even for a skin with zero-width bars.
  setValueAnchor(CRect(left, y, left + std::max(barWidth_, 1), y + kAnchorSize));
  setValueCentred(true);
  // Centred over the strip and lifted kOverlayGap pixels above it.
  setValueOffset(0, -kOverlayGap);
}

// Each poll maps the pointer to a bar. A stays in 0..B-1 and B in A+1..63, and a poll that lands
// on the marker's own bar is skipped, so the view is redrawn only on a real move. With A 0 and B
// 10, dragging A to bar 12 is ignored.
void AdditiveHarmonicsEditor::dragMarker(CDrawContext* context, bool b) {
  while (context->getMouseButtons() & kLButton) {
    const CPoint m = mouseNow(context);
    const int h = barAt(m.h);
    bool moved = false;
    if (!b && h >= 0 && h < markerB_ && h != markerA_) {
      markerA_ = h;
      moved = true;
    } else if (b && h > markerA_ && h < kBars && h != markerB_) {
      markerB_ = h;
      moved = true;
    }
    if (moved) {
      // The overlay counts harmonics from 1.
      overlayHarmonic_ = h + 1;
      overlayShowsValue_ = false;
      anchorOverlayAt(m, h);
      drawNow(context);
    }
    // Runs on every poll, moved or not.
    idleInMouseLoop(getFrame());
  }
}

void AdditiveHarmonicsEditor::dragBars(CDrawContext* context, bool phases) {
  const int yM = middleY();
  const float c = float(halfHeight());
  // The first poll counts as a new bar, so lastY's 0 is never used for a step.
  bool first = true;
  int lastBar = INT_MIN;
  int lastY = 0;
  while (context->getMouseButtons() & kLButton) {
    EditorBlocks* blocks = getBlocks(this);
    // Ends the drag if the model or the shown block goes away partway through.
    if (!blocks || !getShownBlock().valid()) break;
    const CPoint m = mouseNow(context);
    const int h = barAt(m.h);
    // The move since the last poll, whichever bar that poll was on.
    const int dy = m.v - lastY;
    const bool sameBar = !first && h == lastBar;
    first = false;
    lastBar = h;
    lastY = m.v;
    // The box follows the pointer even outside 0..63, where nothing is edited.
    anchorOverlayAt(m, h);
    // A poll that stays on the same bar with no vertical move changes nothing.
    if (h >= 0 && h < kBars && (!sameBar || dy != 0)) {
      bool changed = false;
      float value = 0.0f;
      blocks->change<AdditiveBlock>(getShownBlock(), [&](AdditiveBlock& spectrum) {
        float* values = phases ? spectrum.getPhases() : spectrum.getAmplitudes();
        const float old = values[h];
        if (!sameBar) {
          // A new bar jumps to the mouse.
          value = phases ? float(m.v - yM) / c : float(yM - m.v) / c;
        } else {
          // 3 pixels give 0.03, 6 give 0.12 and 10 give 0.4; the sign follows dy.
          float step = float(dy) * 0.01f;
          if (std::abs(dy) > 4) step *= 2.0f;
          if (std::abs(dy) > 8) step *= 2.0f;
          // Down lowers a level and raises a phase.
          value = phases ? old + step : old - step;
        }
        // Values are clamped after both kinds of move.
        value = std::clamp(value, 0.0f, 1.0f);
        if (phases)
          spectrum.setPhase(h, value);
        else
          spectrum.setAmplitude(h, value);
        // The test runs after the clamp, so pushing a bar past 0 or 1 counts as no change and is
        // not announced.
        changed = value != old;
      });
      overlayHarmonic_ = h + 1;
      overlayShowsValue_ = true;
      // The value is shown even when it did not change.
      showValue(value);
      if (changed) announceShownEdit(getShownBlock());
      drawNow(context);
    }
    idleInMouseLoop(getFrame());
  }
}

bool AdditiveHarmonicsEditor::onDrop(void** items, long count, long type, CPoint&) {
  // True is returned whether or not the drop was taken; the view is redrawn only when
  // dropIntoSpectrum() reports that it took it.
  if (dropIntoSpectrum(this, items, count, type)) setDirty(true);
  return true;
}

// ---- Messages

long AdditiveHarmonicsEditor::onControlMessage(CView* sender, const ControlMessage& message) {
  // The bars are drawn from the spectrum itself: no column buffer.
  GridDisplay::onControlMessage(sender, message);
  switch (message.code) {
    case kMsgApplySkin: {
      SkinLookup* skin = skinLookupOf(message);
      if (!skin) break;
      const std::string section = message.instanceName();
      // The skin's bar width and spacing are kept within the surface size.
      barWidth_ = std::clamp(skin->getInt(section, "barWidth"), 0, kMaxSurfaceSide);
      const int spacing = std::clamp(skin->getInt(section, "barSpacing"), -kMaxSurfaceSide, kMaxSurfaceSide);
      // The pitch divides the mouse position: a skin's 1-pixel bars without spacing still get 1.
      pitch_ = std::max(spacing + barWidth_ - 1, 1);
      skin->getColor(section, "gridTextColor", gridTextColor_);
      // Kept to the standard font numbers.
      gridTextFont_ = std::clamp(skin->getInt(section, "gridTextFont"), 0, int(kNumStandardFonts) - 1);
      // Kept to 0..65; 0 and 65 both draw no labels.
      gridTextStep_ = std::clamp(skin->getInt(section, "gridTextStep"), 0, kBars + 1);
      gridTextY_ = std::clamp(skin->getInt(section, "gridTextY"), -kMaxSurfaceSide, kMaxSurfaceSide);
      skin->getColor(section, "levelBarColor", levelBarColor_);
      skin->getColor(section, "phaseBarColor", phaseBarColor_);
      // The marker colours start as the grid text colour, and the two keys below then override
      // them where the skin names them, so the order of these lines matters.
      markerForeground_ = gridTextColor_;
      markerBackground_ = gridTextColor_;
      skin->getColor(section, "markerHandleForegroundColor", markerForeground_);
      skin->getColor(section, "markerHandleBackgroundColor", markerBackground_);
      break;
    }
    // message.second carries the block number.
    case kMsgSelectIndex: selectBlock(message.second); break;
    case kMsgDataChanged:
      // Only a change to the shown block asks for a redraw.
      if (getShownBlock().valid() && message.first == getShownBlock().number()) setDirty(true);
      break;
    default: break;
  }
  return 0;
}

}  // namespace morvo
