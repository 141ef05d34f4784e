#include "editor/FramedDisplay.h"

#include <algorithm>

#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"
#include "platform/os/CLocale.h"

namespace morvo {

namespace {
constexpr int kValueBoxHeight = 12;
constexpr uint8_t kAlphaBitmapAlpha = 90;
}  // namespace

FramedDisplay::FramedDisplay(CControlListener* listener, long tag) : SkinControl(listener, tag) {
  updateLayout();
}

FramedDisplay::~FramedDisplay() = default;

void FramedDisplay::drawGrid() {}

void FramedDisplay::updateLayout() {}

void FramedDisplay::showValue(float value) {
  valueShown_ = true;
  shownValue_ = value;
  setDirty(true);
}

void FramedDisplay::hideValue() {
  if (!valueShown_) return;
  valueShown_ = false;
  setDirty(true);
}

void FramedDisplay::setValueAnchor(const std::optional<CRect>& anchor) { valueAnchor_ = anchor; }

void FramedDisplay::setValueOffset(int dx, int dy) {
  valueDx_ = dx;
  valueDy_ = dy;
}

std::string FramedDisplay::valueText() const {
  if (formatter_) return formatter_(*this);
  char text[32];
  cformat(text, sizeof text, "%03.2f", double(shownValue_) * 100.0);
  return text;
}

void FramedDisplay::drawValueOverlay() {
  if (!valueShown_ || !offscreen) return;
  const std::string text = valueText();
  offscreen->setFont(valueFont);
  const int boxWidth = offscreen->getStringWidth(text.c_str()) + 4;
  CRect box(0, 0, boxWidth, kValueBoxHeight);
  if (valueAnchor_) {
    const CRect& a = *valueAnchor_;
    const int left = valueDx_ > 0 ? a.left + valueDx_ : a.left + valueDx_ - boxWidth;
    const int top = valueDy_ > 0 ? a.top + valueDy_ : a.top + valueDy_ - kValueBoxHeight;
    box.moveTo(left, top);
    // Near the top or the left of the plot the box would leave it: the next drawing flips to
    // the other side of the anchor.
    if (box.top < marginTop - 4)
      valueDy_ = -valueDy_;
    else if (box.left < marginLeft)
      valueDx_ = -valueDx_;
  } else {
    const int bottom = std::max(2 + kValueBoxHeight, marginTop - 4);
    box.moveTo(size_.width() - marginRight - boxWidth, 2 + (bottom - 2 - kValueBoxHeight) / 2);
  }
  valueBox_ = box;
  offscreen->setFillColor(valueBackground);
  offscreen->fillRect(box);
  offscreen->setFontColor(valueForeground);
  offscreen->drawString(text.c_str(), box, false, kCenterText);
}

void FramedDisplay::blitToScreen(CDrawContext* context, const CRect& rect) {
  drawValueOverlay();
  if (alphaBitmap && offscreen)
    alphaBitmap->drawAlphaBlend(offscreen.get(), rect, CPoint(0, 0), kAlphaBitmapAlpha);
  SkinControl::blitToScreen(context, rect);
}

long FramedDisplay::onControlMessage(CView* sender, const ControlMessage& message) {
  SkinControl::onControlMessage(sender, message);
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  const int width = skinCoordinate(*skin, section, "width");
  const int height = skinCoordinate(*skin, section, "height");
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
