/*
 * Frames a plot inside skin margins and can float a small value box over it. showValue and
 * hideValue switch the box on and off, setValueAnchor and setValueOffset place it against a
 * rectangle, and each blitToScreen first draws the box into the offscreen image, then an optional
 * alpha bitmap, before the base class copies the result to the screen. The box hides when an index
 * is selected, or when the described block changes through an edit this display did not announce
 * itself. Skin messages set the margins, the value font and its colours, then lay the display out
 * again.
 */
#include "editor/FramedDisplay.h"

#include <algorithm>

#include "editor/EditorModel.h"
#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"
#include "platform/os/CLocale.h"

namespace morvo {

namespace {
// The value box's height in pixels, also used to keep it inside the plot.
constexpr int kValueBoxHeight = 12;
// The alpha passed to drawAlphaBlend for the overlay bitmap.
constexpr uint8_t kAlphaBitmapAlpha = 90;
}  // namespace

FramedDisplay::FramedDisplay(CControlListener* listener, long tag) : SkinControl(listener, tag) {
  // During construction this call always runs FramedDisplay's own version.
  updateLayout();
}

FramedDisplay::~FramedDisplay() = default;

void FramedDisplay::drawGrid() {}

void FramedDisplay::updateLayout() {}

void FramedDisplay::showValue(float value) {
  // Marks the view dirty so the next drawing shows the box.
  valueShown_ = true;
  shownValue_ = value;
  setDirty(true);
}

void FramedDisplay::hideValue() {
  // Already hidden: no repaint is requested.
  if (!valueShown_) return;
  valueShown_ = false;
  setDirty(true);
}

void FramedDisplay::setValueAnchor(const std::optional<CRect>& anchor) { valueAnchor_ = anchor; }

void FramedDisplay::setValueOffset(int dx, int dy) {
  valueDx_ = dx;
  valueDy_ = dy;
}

// The flag covers only this call, so a change message delivered during the announcement does not
// hide this display's own value.
void FramedDisplay::announceShownEdit(BlockId block) {
  EditorBlocks* blocks = getBlocks(this);
  if (!blocks || !block.valid()) return;
  announcingShownEdit_ = true;
  blocks->announce(block);
  announcingShownEdit_ = false;
}

std::string FramedDisplay::valueText() const {
  // A formatter, when set, replaces the default format. The default is a percentage with two
  // decimals: 0.4 gives "40.00".
  if (formatter_) return formatter_(*this);
  char text[32];
  cformat(text, sizeof text, "%03.2f", double(shownValue_) * 100.0);
  return text;
}

CRect FramedDisplay::valueArea() const {
  // The area's right and bottom are held at least at its left and top, so margins larger than the
  // view give an empty area, never an inverted one.
  return CRect(marginLeft, marginTop, std::max(size_.width() - marginRight, marginLeft),
               std::max(size_.height() - marginBottom, marginTop));
}

CRect FramedDisplay::placeValueBox(int boxWidth) const {
  const CRect area = valueArea();
  const int plotLeft = area.left;
  const int plotTop = area.top;
  const int plotRight = area.right;
  const int plotBottom = area.bottom;
  CRect box(0, 0, boxWidth, kValueBoxHeight);
  if (!valueAnchor_) {
    // Without an anchor the box sits in the plot's top-right corner, 2 pixels in.
    box.moveTo(plotRight - 2 - boxWidth, plotTop + 2);
  } else {
    // Against the anchor on the side the offsets give; where that side leaves the plot, on the
    // other side of the anchor. Worked out afresh from the same inputs at every drawing, so the
    // box stays where it is until the anchor or the offsets move.
    const CRect& a = *valueAnchor_;
    const int dx = valueDx_;
    const int dy = valueDy_;
    // A positive dx puts the box's left dx pixels past the anchor's left. Otherwise the box's
    // right edge lands dx pixels from it: dx = -2 ends the box 2 pixels left of the anchor.
    int left = dx > 0 ? a.left + dx : a.left + dx - boxWidth;
    if (valueCentred_)
      left = a.left + (a.width() - boxWidth) / 2;
    else if (dx > 0 && left + boxWidth > plotRight)
      left = a.left - dx - boxWidth;
    else if (dx <= 0 && left < plotLeft)
      left = a.right - dx;
    int top = dy > 0 ? a.top + dy : a.top + dy - kValueBoxHeight;
    if (dy > 0 && top + kValueBoxHeight > plotBottom)
      top = a.top - dy - kValueBoxHeight;
    else if (dy <= 0 && top < plotTop)
      top = a.bottom - dy;
    box.moveTo(left, top);
  }
  // Never out of the plot, however small the plot or odd the anchor.
  box.moveTo(std::max(std::min(int(box.left), plotRight - boxWidth), plotLeft),
             std::max(std::min(int(box.top), plotBottom - kValueBoxHeight), plotTop));
  return box;
}

void FramedDisplay::drawValueOverlay() {
  if (!valueShown_ || !offscreen) return;
  // An anchor that was not drawn (its point lies outside the visible window) shows no box.
  if (valueAnchor_ && valueAnchor_->isEmpty()) return;
  const std::string text = valueText();
  offscreen->setFont(valueFont);
  // Four pixels of padding around the text's width.
  const CRect box = placeValueBox(offscreen->getStringWidth(text.c_str()) + 4);
  // Keeps the rectangle of the last box drawn.
  valueBox_ = box;
  offscreen->setFillColor(valueBackground);
  offscreen->fillRect(box);
  offscreen->setFontColor(valueForeground);
  offscreen->drawString(text.c_str(), box, false, kCenterText);
}

void FramedDisplay::blitToScreen(CDrawContext* context, const CRect& rect) {
  // Drawn at every blit, so the box always lies over the finished content; the alpha bitmap then
  // goes over both.
  drawValueOverlay();
  if (alphaBitmap && offscreen)
    alphaBitmap->drawAlphaBlend(offscreen.get(), rect, CPoint(0, 0), kAlphaBitmapAlpha);
  SkinControl::blitToScreen(context, rect);
}

long FramedDisplay::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinControl::onControlMessage(sender, message);
  if (message.code == kMsgSelectIndex) {
    hideValue();
    return 0;
  }
  if (message.code == kMsgDataChanged) {
    const BlockId shown = describedBlock();
    // Only a change to the described block, made outside announceShownEdit, hides the value.
    if (!announcingShownEdit_ && shown.valid() && message.first == shown.number()) hideValue();
    return 0;
  }
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  // Negative sizes become 0 in the rectangle given to applySkinOffset.
  const int width = skinCoordinate(*skin, section, "width");
  const int height = skinCoordinate(*skin, section, "height");
  // The font number is clamped into the range of standard fonts.
  valueFont = std::clamp(skin->getInt(section, "dynamicValueFontSize"), 0, int(kNumStandardFonts) - 1);
  skin->getColor(section, "dynamicValueForeground", valueForeground);
  skin->getColor(section, "dynamicValueBackground", valueBackground);
  alphaBitmap = skin->getBitmap(section, "alphabitmap");
  marginLeft = skinCoordinate(*skin, section, "marginLeft");
  marginRight = skinCoordinate(*skin, section, "marginRight");
  marginTop = skinCoordinate(*skin, section, "marginTop");
  marginBottom = skinCoordinate(*skin, section, "marginBottom");
  applySkinOffset(this, *skin, section, CRect(0, 0, std::max(width, 0), std::max(height, 0)));
  updateLayout();
  setDirty(true);
  return 0;
}

}  // namespace morvo
