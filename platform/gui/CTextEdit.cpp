/*
 * A single-line text field whose text is kept as bytes in the stored code page, one byte per
 * character, and converted to UTF-8 only for measuring, drawing and the clipboard. A first left
 * click takes focus, which saves the text for Escape and selects it all. Keys, clicks and drags
 * then move `caret_` and `anchor_`, whose span is the selection, and `insert`/`eraseSelection`
 * edit `text_` within `maxLength_`. `draw` scrolls `scroll_` to keep the caret visible. `endEdit`
 * closes editing, restores the text if cancelled, and reports to the listener.
 */
#include "platform/gui/CTextEdit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/gui/CControls.h"
#include "platform/gui/CFrame.h"
#include "platform/vst2/StoredText.h"

namespace morvo {

namespace {

// Besides ASCII letters, digits and underscore, every byte from 0xC0 up counts as a word byte.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c >= 0xC0 || c == '_'; }

// 0 space, 1 word character, 2 anything else: a double click selects a run of one class.
int byteClass(unsigned char c) { return c == ' ' ? 0 : isWordByte(c) ? 1 : 2; }

// The character a host's virtual key types (the window system's keys carry it themselves), or 0.
int32_t typedCharacter(const VstKeyCode& key) {
  if (key.virt == kVirtKeySpace) return ' ';
  if (key.virt == kVirtKeyEquals) return '=';
  // Indexes the string by offset from kVirtKeyNumpad0, so kVirtKeyNumpad0 + 3 gives '3' and the
  // ten digits are followed by the operator keys up to kVirtKeyDivide.
  if (key.virt >= kVirtKeyNumpad0 && key.virt <= kVirtKeyDivide)
    return "0123456789*+,-./"[key.virt - kVirtKeyNumpad0];
  return 0;
}

}  // namespace

bool CTextEdit::printableStoredByte(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) return false;
  const uint32_t cp = storedByteToCodePoint(byte);
  // Besides control bytes and 0x7F, this refuses bytes that map to code points 0x80 to 0x9F.
  return cp < 0x80 || cp >= 0xA0;
}

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text,
                     CBitmap* background, int)
    : CControl(size, listener, tag, background) {
  setText(text);
}

void CTextEdit::setText(const char* text) {
  // strnlen stops at `maxLength_`, so a longer text is cut there; the caret then sits at the end
  // with no selection.
  text_ = text ? std::string(text, strnlen(text, maxLength_)) : std::string();
  caret_ = anchor_ = text_.size();
  setDirty(true);
}

void CTextEdit::getText(char* out) const {
  if (!out) return;
  // `out` must have room for the text plus its terminator, which is copied too.
  std::memcpy(out, text_.c_str(), text_.size() + 1);
}

void CTextEdit::setMaxLength(std::size_t n) {
  maxLength_ = std::min(n, kMaxTextEditLength);
  if (text_.size() > maxLength_) text_.resize(maxLength_);
  // Re-clamps caret and anchor, which may now lie past the shortened text.
  setSelection(anchor_, caret_);
}

void CTextEdit::setSelection(std::size_t anchor, std::size_t caret) {
  anchor_ = std::min(anchor, text_.size());
  caret_ = std::min(caret, text_.size());
  setDirty(true);
}

// ---- Drawing

CRect CTextEdit::innerRect() const { return CRect(size_.left + 4, size_.top, size_.right - 4, size_.bottom); }

int CTextEdit::textLeft(CDrawContext* context) {
  const CRect inner = innerRect();
  context->setFont(font_);
  const int w = context->getStringWidth(storedTextToUtf8(text_).c_str());
  if (w >= inner.width()) {
    // A text wider than the field may scroll until its end sits one pixel inside; for example, an
    // inner width of 100 and a text width of 150 allow a scroll of 0 to 51.
    scroll_ = std::clamp(scroll_, 0, w - inner.width() + 1);
    return inner.left - scroll_;
  }
  scroll_ = 0;
  return inner.left;
}

int CTextEdit::positionX(CDrawContext* context, std::size_t i) {
  context->setFont(font_);
  // Byte index `i` is a character boundary because the stored text has one byte per character.
  return textLeft(context) + context->getStringWidth(storedTextToUtf8(text_.substr(0, i)).c_str());
}

std::size_t CTextEdit::positionAt(CDrawContext* context, int x) {
  // The boundary nearest to x.
  const int left = textLeft(context);
  context->setFont(font_);
  std::size_t best = 0;
  int bestDistance = -1;
  // Measures every prefix, so the cost grows with the length squared. The strict `<` keeps the
  // earlier boundary on a tie: boundaries at 10 and 16 with x = 13 give the one at 10.
  for (std::size_t i = 0; i <= text_.size(); ++i) {
    const int d = std::abs(left + context->getStringWidth(storedTextToUtf8(text_.substr(0, i)).c_str()) - x);
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void CTextEdit::draw(CDrawContext* context) {
  if (!transparent_) {
    context->setFillColor(backColor_);
    context->fillRect(size_);
  }
  if (background_) background_->draw(context, size_);
  context->setFrameColor(frameColor_);
  context->drawRect(CRect(size_.left, size_.top, size_.right - 1, size_.bottom - 1));

  const CRect inner = innerRect();
  if (editing_) {
    // Keep the caret inside the field: scroll the text by as much as it left it.
    const int caretX = positionX(context, caret_);
    // Done before `textLeft`, which then clamps the result. For example, a caret at 130 with
    // `inner.right` at 110 adds 21 to `scroll_`.
    if (caretX > inner.right - 1) scroll_ += caretX - (inner.right - 1);
    if (caretX < inner.left) scroll_ -= inner.left - caretX;
  }
  const CRect oldClip = context->getClipRect();
  context->setClipRect(inner.intersect(oldClip));
  context->setFont(font_);
  const int left = textLeft(context);
  const std::string shown = storedTextToUtf8(text_);
  context->setFontColor(fontColor_);
  // The right edge grows with `scroll_` so that the text is not cut short; the clip rect bounds
  // what is drawn.
  context->drawString(shown.c_str(), CRect(left, inner.top, inner.right + scroll_ + 1, inner.bottom), false,
                      kLeftText);
  if (editing_ && hasSelection()) {
    // The selection in the text's colours swapped.
    const int x0 = positionX(context, getSelectionStart());
    const int x1 = positionX(context, getSelectionEnd());
    const CRect band(x0, inner.top + 2, x1, inner.bottom - 2);
    context->setFillColor(fontColor_);
    context->fillRect(band);
    // The second pass draws the same text clipped to the band, so only the selected part shows in
    // the swapped colour.
    context->setClipRect(band.intersect(inner).intersect(oldClip));
    context->setFontColor(backColor_);
    context->drawString(shown.c_str(), CRect(left, inner.top, inner.right + scroll_ + 1, inner.bottom), false,
                        kLeftText);
  } else if (editing_) {
    const int x = positionX(context, caret_);
    context->setFrameColor(fontColor_);
    context->moveTo(CPoint(x, size_.top + 2));
    context->lineTo(CPoint(x, size_.bottom - 2));
  }
  context->setClipRect(oldClip);
  setDirty(false);
}

// ---- Pointer

void CTextEdit::mouse(CDrawContext* context, CPoint& where) {
  // Only the left button acts. A click on a field that is not editing only gives it focus, and its
  // selection stays the whole text.
  if (!mouseEnabled_ || !(context->getMouseButtons() & kLButton)) return;
  if (!editing_) {
    if (CFrame* f = getFrame())
      f->setFocusView(this);
    else
      takeFocus();
    return;
  }
  CFrame* frame = getFrame();
  // Another window may have taken the focus meanwhile: a click in the field takes it back.
  if (frame) frame->holdKeyboard(this);
  const std::size_t at = positionAt(context, where.h);
  // A double click selects a word, and a triple or later click selects everything.
  if (frame && frame->getClickCount() == 2) {
    selectWordAt(at);
    return;
  }
  if (frame && frame->getClickCount() >= 3) {
    setSelection(0, text_.size());
    return;
  }
  moveCaret(at, (context->getMouseButtons() & kShift) != 0);
  // A drag moves the caret and keeps the anchor: the selection follows the pointer.
  remember();
  while (frame && (context->getMouseButtons() & kLButton)) {
    CPoint p;
    context->getMouseLocation(p);
    const std::size_t to = positionAt(context, p.h);
    if (to != caret_) setSelection(anchor_, to);
    idleInMouseLoop(frame);
    // Stops dragging if the field left its frame while the loop idled.
    if (!getFrame()) break;
  }
  forget();
}

// For example, "ab cd" clicked at 5 takes i = 4 ('d'), then widens to [3, 5) and selects "cd".
void CTextEdit::selectWordAt(std::size_t at) {
  if (text_.empty()) return;
  // The character right of the click, or left of it at the end.
  std::size_t i = std::min(at, text_.size() - 1);
  const int kind = byteClass(static_cast<unsigned char>(text_[i]));
  std::size_t from = i, to = i + 1;
  while (from > 0 && byteClass(static_cast<unsigned char>(text_[from - 1])) == kind) --from;
  while (to < text_.size() && byteClass(static_cast<unsigned char>(text_[to])) == kind) ++to;
  setSelection(from, to);
}

// ---- Focus

void CTextEdit::takeFocus() {
  editing_ = true;
  cancelled_ = false;
  // Saved so that Escape can restore it in `endEdit`.
  original_ = text_;
  scroll_ = 0;
  setSelection(0, text_.size());
  if (CFrame* f = getFrame()) f->holdKeyboard(this);
}

void CTextEdit::looseFocus() { endEdit(false); }

void CTextEdit::cancelEdit() { endEdit(true); }

void CTextEdit::endEdit(bool cancelled) {
  // A second call does nothing, so the listener gets one report per edit.
  if (!editing_) return;
  editing_ = false;
  cancelled_ = cancelled;
  if (cancelled) text_ = original_;
  // Editing ends with no selection and the caret at the end.
  caret_ = anchor_ = text_.size();
  scroll_ = 0;
  setDirty(true);
  // The listener may remove this field: keep it alive until the report is done.
  remember();
  if (CFrame* f = getFrame()) f->releaseKeyboard(this);
  if (CFrame* f = getFrame(); f && f->getFocusView() == this) f->setFocusView(nullptr);
  report(getFrame() ? getFrame()->getBackBufferContext() : nullptr);
  forget();
}

// ---- Keys

void CTextEdit::moveCaret(std::size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  // With `extend`, the anchor stays and the selection runs from it to the new caret.
  if (!extend) anchor_ = caret_;
  setDirty(true);
}

void CTextEdit::eraseSelection() {
  const std::size_t from = getSelectionStart();
  // With no selection the span is empty, and this only collapses the anchor onto the caret.
  text_.erase(from, getSelectionEnd() - from);
  caret_ = anchor_ = from;
  setDirty(true);
}

void CTextEdit::insert(const std::string& bytes) {
  eraseSelection();
  std::string accepted;
  for (const char c : bytes)
    if (filter_(static_cast<unsigned char>(c)) && text_.size() + accepted.size() < maxLength_)
      accepted.push_back(c);
  text_.insert(caret_, accepted);
  caret_ = anchor_ = caret_ + accepted.size();
  setDirty(true);
}

void CTextEdit::copySelection() {
  CFrame* frame = getFrame();
  if (!frame || !hasSelection()) return;
  const std::size_t from = getSelectionStart();
  frame->setClipboardText(storedTextToUtf8(text_.substr(from, getSelectionEnd() - from)));
}

void CTextEdit::paste() {
  CFrame* frame = getFrame();
  std::string utf8;
  if (!frame || !frame->getClipboardText(utf8)) return;
  // Line breaks and tabs of a longer text become spaces; what the code page lacks, and what
  // else the filter refuses, is left out.
  std::string stored = utf8ToStoredText(utf8, '\0');
  std::string oneLine;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    // A CR-LF pair becomes one space: the CR is skipped and the LF turns into a space, so "a\r\nb"
    // gives "a b".
    if (c == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
    oneLine.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
  }
  insert(oneLine);
}

long CTextEdit::onKeyDown(VstKeyCode& key) {
  // Returns 1 when the key was used and -1 to pass it on.
  if (!editing_) return -1;
  const bool shift = (key.modifier & kKeyShift) != 0;
  const bool control = (key.modifier & (kKeyCommand | kKeyControl)) != 0;
  switch (key.virt) {
    case kVirtKeyReturn:
    case kVirtKeyEnter:
    // Return, Enter and Tab commit the edit; Escape below cancels it.
    case kVirtKeyTab: looseFocus(); return 1;
    case kVirtKeyEscape: cancelEdit(); return 1;
    case kVirtKeyLeft:
      // Without Shift, an arrow collapses a selection to its edge instead of moving.
      if (hasSelection() && !shift)
        moveCaret(getSelectionStart(), false);
      else
        moveCaret(caret_ > 0 ? caret_ - 1 : 0, shift);
      return 1;
    case kVirtKeyRight:
      if (hasSelection() && !shift)
        moveCaret(getSelectionEnd(), false);
      else
        moveCaret(caret_ + 1, shift);
      return 1;
    case kVirtKeyHome: moveCaret(0, shift); return 1;
    case kVirtKeyEnd: moveCaret(text_.size(), shift); return 1;
    case kVirtKeyUp:
    case kVirtKeyDown: return 1;  // one line: nothing above or below
    case kVirtKeyBack:
      // Backspace and Delete with no selection first widen it to the one byte beside the caret.
      if (!hasSelection() && caret_ > 0) anchor_ = caret_ - 1;
      eraseSelection();
      return 1;
    case kVirtKeyDelete:
      if (!hasSelection() && caret_ < text_.size()) anchor_ = caret_ + 1;
      eraseSelection();
      return 1;
    // No virtual key: the character comes in `key.character`.
    case 0: break;
    default:
      // A virtual key that types nothing is passed on.
      if (!typedCharacter(key)) return -1;
      break;
  }
  int32_t c = key.character ? key.character : typedCharacter(key);
  if (control) {
    // Some hosts send the control code of the letter.
    if (c >= 1 && c <= 26) c += 'a' - 1;
    switch (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) {
      case 'a': setSelection(0, text_.size()); return 1;
      case 'c': copySelection(); return 1;
      case 'x':
        copySelection();
        eraseSelection();
        return 1;
      case 'v': paste(); return 1;
      default: return -1;
    }
  }
  if (c < 0x20) return -1;
  // The character is a code point (the window system's keys give Latin-1, which is one).
  unsigned char byte = 0;
  // A character the code page cannot store is used up without inserting anything.
  if (!codePointToStoredByte(uint32_t(c), byte)) return 1;
  insert(std::string(1, char(byte)));
  return 1;
}

}  // namespace morvo
