#pragma once
// The skinned label: a text drawn with a skin bitmap font on a skin bitmap, in a normal or a
// disabled look. The base of the value displays, the menu buttons and the scroll lists; bound
// to kTagPresetName it is the current program's name display, which the editor labels through
// ILabelView.
//
// Skin keys (code 2): "width", "height", "hspace", "vspace" (the text's inset), "background",
// "backgroundDisabled", "font", "fontDisabled", "uppercase", "label", "hasLabel" (with no
// "label": the long name of the parameter the view is bound to), "x", "y".
//
// Threads: GUI thread only. Locks: none.
#include <string>

#include "editor/SkinControl.h"
#include "editor/ViewInterfaces.h"

namespace morvo {

class BitmapFont;
class SkinBitmap;

enum LabelLook : int { kLookNormal = 0, kLookDisabled = 1 };

class SkinLabel : public SkinControl, public ILabelView {
 public:
  SkinLabel(CControlListener* listener, long tag);

  // Upper-cases a..z when the skin asks for it; marks the label dirty.
  void setLabel(const char* text) override;
  const std::string& getLabel() const { return label; }
  int getLook() const { return look; }
  void setLook(int newLook);

  // The look's bitmap from its corner, then the label in the look's font inside textRect.
  void drawContent(const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

 protected:
  ~SkinLabel() override;
  BitmapFont* currentFont() const { return look == kLookDisabled ? fontDisabled : font; }
  SkinBitmap* currentBackground() const { return look == kLookDisabled ? backgroundDisabled : background; }
  // The box the label stays in: textRect, less what the view draws beside it.
  virtual CRect labelBox() { return textRect; }
  // `text` in the look's font from box's left edge, fitted to the box (BitmapFont::fitText).
  void drawFitted(const std::string& text, const CRect& box);

  int look = kLookNormal;
  // Owned by the skin caches, which outlive every view.
  BitmapFont* font = nullptr;
  BitmapFont* fontDisabled = nullptr;
  SkinBitmap* background = nullptr;
  SkinBitmap* backgroundDisabled = nullptr;
  std::string label;
  bool uppercase = false;
  CRect textRect;
};

// A skin integer meant as a position or size, held where rectangle arithmetic cannot overflow.
int skinCoordinate(SkinLookup& skin, const std::string& section, const std::string& key);

}  // namespace morvo
