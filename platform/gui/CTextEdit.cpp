#include "platform/gui/CTextEdit.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/CFrame.h"

namespace morvo {

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text,
                     CBitmap* background, int)
    : CControl(size, listener, tag, background) {
  setText(text);
}

void CTextEdit::setText(const char* text) {
  text_ = text ? std::string(text, strnlen(text, maxLength_)) : std::string();
  setDirty(true);
}

void CTextEdit::setMaxLength(std::size_t length) {
  maxLength_ = std::min(length, kMaxTextEditLength);
  if (text_.size() > maxLength_) text_.resize(maxLength_);
  setDirty(true);
}

void CTextEdit::getText(char* out) const {
  if (!out) return;
  std::memcpy(out, text_.c_str(), text_.size() + 1);
}

void CTextEdit::draw(CDrawContext* context) {
  if (!transparent_) {
    context->setFillColor(backColor_);
    context->fillRect(size_);
  }
  if (background_) background_->draw(context, size_);
  context->setFrameColor(frameColor_);
  context->drawRect(CRect(size_.left, size_.top, size_.right - 1, size_.bottom - 1));
  context->setFont(font_);
  context->setFontColor(fontColor_);
  CRect inner(size_.left + 2, size_.top, size_.right - 2, size_.bottom);
  context->drawString(text_.c_str(), inner, false, align_);
  if (editing_) {
    // The caret after the text.
    const int w = context->getStringWidth(text_.c_str());
    int x = inner.left + w + 1;
    if (align_ == kCenterText)
      x = inner.left + (inner.width() + w) / 2 + 1;
    else if (align_ == kRightText)
      x = inner.right - 1;
    context->setFrameColor(fontColor_);
    context->moveTo(CPoint(x, size_.top + 2));
    context->lineTo(CPoint(x, size_.bottom - 2));
  }
  setDirty(false);
}

void CTextEdit::mouse(CDrawContext* context, CPoint&) {
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  if (editing_) return;
  if (CFrame* f = getFrame())
    f->setFocusView(this);
  else
    takeFocus();
}

void CTextEdit::takeFocus() {
  editing_ = true;
  setDirty(true);
}

void CTextEdit::looseFocus() {
  if (!editing_) return;
  editing_ = false;
  setDirty(true);
  // The listener may remove this field: keep it alive until the report is done.
  remember();
  if (CFrame* f = getFrame(); f && f->getFocusView() == this) f->setFocusView(nullptr);
  report(getFrame() ? getFrame()->getBackBufferContext() : nullptr);
  forget();
}

long CTextEdit::onKeyDown(VstKeyCode& key) {
  if (!editing_) return -1;
  switch (key.virt) {
    case kVirtKeyReturn:
    case kVirtKeyEnter:
    case kVirtKeyEscape:
    case kVirtKeyTab: looseFocus(); return 1;
    case kVirtKeyBack:
      if (!text_.empty()) text_.pop_back();
      setDirty(true);
      return 1;
    case 0:
      if (key.character >= 32 && key.character < 256 && key.character != 127) {
        if (text_.size() < maxLength_) text_.push_back(char(key.character));
        setDirty(true);
        return 1;
      }
      return -1;
    default: return -1;
  }
}

}  // namespace morvo
