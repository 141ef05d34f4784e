#include "platform/gui/CControls.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"

namespace morvo {

void idleInMouseLoop(CFrame* frame) {
  if (!frame) return;
  if (AEffGUIEditor* editor = frame->getEditor()) {
    editor->doIdleStuff();
    return;
  }
  frame->idle();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {
void drawImage(const CView& view, CBitmap* bitmap, CDrawContext* context, const CPoint& from) {
  if (!bitmap) return;
  if (view.getTransparency()) bitmap->drawTransparent(context, view.getViewSize(), from);
  else bitmap->draw(context, view.getViewSize(), from);
}
}  // namespace

CKickButton::CKickButton(const CRect& size, CControlListener* listener, long tag,
                         int heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage_(heightOfOneImage), offset_(offset) {}

void CKickButton::draw(CDrawContext* context) {
  CPoint from = offset_;
  if (value_ != 0.f) from.v += heightOfOneImage_;
  drawImage(*this, background_, context, from);
  setDirty(false);
}

void CKickButton::mouse(CDrawContext* context, CPoint& where) {
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  remember();
  beginEdit();
  value_ = 1.f;
  report(context);
  CPoint p = where;
  while (context->getMouseButtons() & kLButton) {
    // Only the picture follows the pointer: commands act when the button lets go.
    const bool inside = p.h >= size_.left && p.v >= size_.top && p.h <= size_.right && p.v <= size_.bottom;
    const float shown = inside ? 1.f : 0.f;
    if (shown != value_) {
      value_ = shown;
      setDirty(true);
    }
    idleInMouseLoop(getFrame());
    if (!getFrame()) break;
    context->getMouseLocation(p);
  }
  value_ = 0.f;
  setDirty(true);
  report(context);
  endEdit();
  forget();
}

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag,
                           CBitmap* background)
    : CControl(size, listener, tag, background) {}

void COnOffButton::draw(CDrawContext* context) {
  CPoint from(0, value_ != 0.f ? size_.height() : 0);
  drawImage(*this, background_, context, from);
  setDirty(false);
}

void COnOffButton::mouse(CDrawContext* context, CPoint&) {
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  value_ = std::trunc(value_) == 0.f ? 1.f : 0.f;
  setDirty(true);
  report(context);
}

}  // namespace morvo
