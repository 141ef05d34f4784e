#pragma once
// A plain text in one of the kit's standard fonts over an optional filled background. Nothing
// in the editor gives it a text, so a skin uses it for its background colour only.
//
// Skin keys (code 2): "align" (0 left, 1 centre, 2 right), "font" (a kit font number), "width",
// "height", "x", "y", "fgColor", "bgColor" (the rectangle is filled only when it is given).
//
// Threads: GUI thread only. Locks: none.
#include <string>

#include "editor/ControlMessage.h"
#include "platform/gui/CView.h"

namespace morvo {

class StaticText : public CControl {
 public:
  StaticText(CControlListener* listener, long tag);
  void draw(CDrawContext* context) override;
  long notify(CView* sender, const void* message) override;
  virtual long onControlMessage(CView* sender, const ControlMessage& message);

  const std::string& getText() const { return text; }
  bool getHasBackground() const { return hasBackground; }

 protected:
  ~StaticText() override;

 private:
  std::string text;
  int align = kLeftText;
  int font = kSystemFont;
  CColor fgColor = kWhiteCColor;
  CColor bgColor = kBlackCColor;
  bool hasBackground = false;
};

}  // namespace morvo
