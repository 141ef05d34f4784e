#pragma once
// The kit's stock controls: a kick button (shows its second image while pressed) and an
// on/off button (toggles on a left click). Both draw one of two images stacked in their
// bitmap, colour-keyed when the view's transparency is on.
//
// Threads: GUI thread only. Locks: none.
#include "platform/gui/CView.h"

namespace morvo {

class CKickButton : public CControl {
 public:
  CKickButton(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
              CBitmap* background, const CPoint& offset = CPoint());

  // Image 0 for value 0, image 1 otherwise.
  void draw(CDrawContext* context) override;
  // Left button: value 1 and a report at once; while held the image follows whether the
  // pointer is inside; on release value 0 and one more report.
  void mouse(CDrawContext* context, CPoint& where) override;

 private:
  int heightOfOneImage_;
  CPoint offset_;
};

class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background);

  // The upper image for value 0, the lower one for any other value.
  void draw(CDrawContext* context) override;
  // Left click: a value whose integer part is 0 becomes 1, any other 0; reported.
  void mouse(CDrawContext* context, CPoint& where) override;
};

// What a mouse loop calls on each pass: the editor's idle stuff, or without an editor the
// frame's own event pump and redraw (with a short sleep, so loops do not spin a core).
void idleInMouseLoop(CFrame* frame);

}  // namespace morvo
