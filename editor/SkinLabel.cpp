/*
 * Implements the skinned label. The apply-skin message reads the view's size, text inset, bitmaps,
 * fonts and text from its skin section, and then places the view. Drawing paints the current
 * look's bitmap, then the label fitted into its text box. setLook switches between the normal and
 * the disabled bitmap and font, and redraws only on a real change.
 */
#include "editor/SkinLabel.h"

#include <algorithm>

#include "editor/BitmapFont.h"
#include "editor/EditorTags.h"
#include "editor/SkinSettings.h"
#include "patch/ParameterTable.h"
#include "platform/gui/AEffGUIEditor.h"

namespace morvo {

// Clamping keeps sums such as width minus hspace within int range.
int skinCoordinate(SkinLookup& skin, const std::string& section, const std::string& key) {
  return std::clamp(skin.getInt(section, key), -kMaxSurfaceSide, kMaxSurfaceSide);
}

SkinLabel::SkinLabel(CControlListener* listener, long tag) : SkinControl(listener, tag) {}

SkinLabel::~SkinLabel() = default;

void SkinLabel::setLabel(const char* text) {
  label = text ? text : "";
  // Upper-casing, of ASCII a..z only, happens when the text is set, so a label set before the skin
  // turned it on keeps its case.
  if (uppercase)
    for (char& c : label)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  setDirty(true);
}

void SkinLabel::setLook(int newLook) {
  if (newLook == look) return;
  look = newLook;
  setDirty(true);
}

void SkinLabel::drawContent(const CRect& rect) {
  if (!offscreen) return;
  if (SkinBitmap* bitmap = currentBackground()) bitmap->draw(offscreen.get(), rect, CPoint(0, 0));
  drawFitted(label, labelBox());
}

void SkinLabel::drawFitted(const std::string& text, const CRect& box) {
  BitmapFont* f = currentFont();
  // Nothing is drawn without a font or for an empty text; the text is fitted to the box's width.
  if (!f || !offscreen || text.empty()) return;
  const std::string shown = f->fitText(text, box.right - box.left);
  CRect drawn;
  f->drawString(offscreen.get(), shown.c_str(), box, drawn, int(shown.size()));
}

long SkinLabel::onControlMessage(CView*, const ControlMessage& message) {
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  const int hspace = skinCoordinate(*skin, section, "hspace");
  const int vspace = skinCoordinate(*skin, section, "vspace");
  const int width = skinCoordinate(*skin, section, "width");
  const int height = skinCoordinate(*skin, section, "height");
  background = skin->getBitmap(section, "background");
  backgroundDisabled = skin->getBitmap(section, "backgroundDisabled");
  font = skin->getFont(section, "font");
  fontDisabled = skin->getFont(section, "fontDisabled");
  uppercase = skin->getInt(section, "uppercase") != 0;
  const std::string text = skin->getString(section, "label");
  // A non-empty "label" comes first. Otherwise the bound parameter's name is used only when
  // "hasLabel" is set and the tag names a valid parameter. With neither, the earlier label stays.
  if (!text.empty()) {
    setLabel(text.c_str());
  } else if (const ParamId id = ParamId::fromTag(int32_t(getTag()));
             skin->getInt(section, "hasLabel") != 0 && id.valid()) {
    // The view is in no frame yet: the model is the one of the message's editor.
    EditorParameters* parameters = getParameters(message);
    // Without a model the parameter table's long name is used.
    const char* name = parameters ? parameters->parameterLongName(id) : parameterInfo(id).longName;
    setLabel(name);
  }
  // For example, width 100, height 20, hspace 4 and vspace 2 give the text box (4, 2, 96, 18) in
  // the view's own coordinates.
  textRect = CRect(hspace, vspace, width - hspace, height - vspace);
  applySkinOffset(this, *skin, section, CRect(0, 0, width, height));
  setDirty(true);
  return 0;
}

}  // namespace morvo
