/*
 * Skins and draws a text control. The apply-skin message reads the control's section of the skin
 * for alignment, font, size, position and colours, and marks the control dirty. Drawing fills the
 * background only when the skin named a "bgColor", then writes the text in the chosen font, colour
 * and alignment.
 */
#include "editor/StaticText.h"

#include "editor/SkinControl.h"
#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"

namespace morvo {

StaticText::StaticText(CControlListener* listener, long tag) : CControl(CRect(0, 0, 0, 0), listener, tag) {}

StaticText::~StaticText() = default;

long StaticText::notify(CView* sender, const void* message) {
  // A null message or a sender that is not a control-message sender is answered with 0 and never
  // reaches onControlMessage.
  if (!isControlMessageSender(sender) || !message) return 0;
  return onControlMessage(sender, *static_cast<const ControlMessage*>(message));
}

long StaticText::onControlMessage(CView*, const ControlMessage& message) {
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  align = skin->getInt(section, "align");
  font = skin->getInt(section, "font");
  const int width = skinCoordinate(*skin, section, "width");
  const int height = skinCoordinate(*skin, section, "height");
  applySkinOffset(this, *skin, section, CRect(0, 0, width, height));
  skin->getColor(section, "fgColor", fgColor);
  // getColor's result records whether the skin has a "bgColor"; draw fills the rectangle only when
  // it does.
  hasBackground = skin->getColor(section, "bgColor", bgColor);
  setDirty(true);
  return 0;
}

void StaticText::draw(CDrawContext* context) {
  if (context) {
    if (hasBackground) {
      context->setFillColor(bgColor);
      context->fillRect(size_);
    }
    context->setFont(font, 0, 0);
    context->setFontColor(fgColor);
    context->drawString(text.c_str(), size_, false, align);
  }
  // Runs even with a null context, so the dirty flag is cleared whether or not anything was drawn.
  setDirty(false);
}

}  // namespace morvo
