#include "editor/EditBox.h"

#include <algorithm>
#include <new>

#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"

namespace morvo {

bool isSkinFontCharacter(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

EditBox* EditBox::open(const std::string& section, EditableString* editable, CView* owner, const CRect* rect,
                       int index) {
  CFrame* frame = owner ? owner->getFrame() : nullptr;
  if (!frame || !editable) return nullptr;
  auto* skin = dynamic_cast<SkinLookup*>(frame->getEditor());

  CRect r;
  if (rect) {
    r = *rect;
  } else {
    // The owner's rectangle lies in its page; the box lies in the frame, on the owner's own
    // field: grown past it, it would cover the panel headings and controls around it.
    const CRect& o = owner->getViewSize();
    const CPoint corner = owner->localToFrame(CPoint(o.left, o.top));
    r = CRect(corner.h, corner.v, corner.h + o.width(), corner.v + o.height());
  }
  if (skin) {
    const int width = std::clamp(skinCoordinate(*skin, section, "width"), 0, kMaxSurfaceSide);
    const int height = std::clamp(skinCoordinate(*skin, section, "height"), 0, kMaxSurfaceSide);
    if (width != 0) r.right = r.left + width;
    if (height != 0) r.bottom = r.top + height;
  }

  auto* box = new (std::nothrow) EditBox(editable, index);
  if (!box) return nullptr;
  box->setViewSize(r);
  box->setMouseableArea(r);
  box->setTransparency(false);
  if (skin) {
    box->setFont(skin->getInt(section, "font"));
    CColor colour = kWhiteCColor;
    if (skin->getColor(section, "foregroundColor", colour)) box->setFontColor(colour);
    colour = kWhiteCColor;
    if (skin->getColor(section, "borderColor", colour)) box->setFrameColor(colour);
    colour = kBlackCColor;
    if (skin->getColor(section, "backgroundColor", colour)) box->setBackColor(colour);
  }
  box->setCharacterFilter(isSkinFontCharacter);
  box->setMaxLength(editable->getMaxLength(index));
  box->setText(editable->getText(index).c_str());
  frame->addView(box);
  box->home_ = frame;
  box->owner_ = owner;
  // Refused while a popup page is modal: the box then still edits, it only does not hold the
  // input.
  frame->setModalView(box);
  frame->setFocusView(box);
  return box;
}

EditBox::EditBox(EditableString* editable, int index)
    : CTextEdit(CRect(0, 0, 0, 0), this, -1), editable_(editable), index_(index) {}

EditBox::~EditBox() = default;

EditBox* EditBox::openIn(CFrame* frame) {
  if (!frame) return nullptr;
  if (auto* box = dynamic_cast<EditBox*>(frame->getModalView()); box && !box->leaving_) return box;
  // Opened while a popup page was modal, the box is a child of the frame without holding it.
  for (CView* view : frame->children())
    if (auto* box = dynamic_cast<EditBox*>(view); box && !box->leaving_) return box;
  return nullptr;
}

void EditBox::finish() {
  if (leaving_) return;
  if (isEditing())
    looseFocus();  // reports to valueChanged, which commits and leaves
  else
    valueChanged(nullptr, this);
}

bool EditBox::hitTest(const CPoint& where) const {
  if (home_ && home_->getModalView() == this) return true;
  return CTextEdit::hitTest(where);
}

void EditBox::mouse(CDrawContext* context, CPoint& where) {
  if (!getViewSize().pointInside(where)) {
    if (isEditing())
      looseFocus();
    else
      valueChanged(context, this);
    return;
  }
  CTextEdit::mouse(context, where);
}

void EditBox::valueChanged(CDrawContext*, CControl*) {
  if (wasCancelled()) {
    if (!committed_ && editable_) editable_->cancelText(index_);
    committed_ = true;
  }
  commitOnce();
  leaveFrame();
}

void EditBox::commitOnce() {
  if (committed_) return;
  committed_ = true;
  if (editable_) editable_->setText(getText().c_str(), index_);
}

// Leaves the frame now but is deleted only after the event being handled, which may be one
// of the box's own.
void EditBox::leaveFrame() {
  if (leaving_ || !home_) return;
  leaving_ = true;
  CFrame* frame = home_;
  if (frame->getModalView() == this)
    frame->setModalView(nullptr);
  else if (frame->isChild(this))
    frame->removeView(this, false);
  frame->releaseLater(this);
}

bool EditBox::removed(CView* parent) {
  const bool r = CTextEdit::removed(parent);
  // Taken out by someone else: the editor closing clears the modal view, which ends the edit
  // (the frame's own end releases the box itself, so nothing is left to do then).
  if (!leaving_ && home_ && parent == home_ && home_->getNbReference() > 0) {
    leaving_ = true;
    commitOnce();
    home_->releaseLater(this);
  }
  return r;
}

}  // namespace morvo
