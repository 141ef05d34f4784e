#pragma once
// A one-line text field drawn in the frame (no window of its own). It edits while it has the
// frame's focus: printable keys insert at the end, Backspace deletes, Return, Enter, Escape
// and Tab end the edit, as does losing the focus. Ending an edit reports to the listener once.
//
// Threads: GUI thread only. Locks: none.
#include <string>

#include "platform/gui/CView.h"

namespace morvo {

inline constexpr std::size_t kMaxTextEditLength = 255;

class CTextEdit : public CControl {
 public:
  CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = "",
            CBitmap* background = nullptr, int style = 0);

  // At most the maximum length of characters are kept.
  void setText(const char* text);
  // The most bytes the text may hold (kMaxTextEditLength at most, and at first): what the text
  // goes into holds no more, and typing stops there rather than losing the end unseen.
  void setMaxLength(std::size_t length);
  std::size_t getMaxLength() const { return maxLength_; }
  const std::string& getText() const { return text_; }
  void getText(char* out) const;  // out holds kMaxTextEditLength + 1 bytes

  void setFont(int font) { font_ = font; }
  void setFontColor(const CColor& c) { fontColor_ = c; }
  void setFrameColor(const CColor& c) { frameColor_ = c; }
  void setBackColor(const CColor& c) { backColor_ = c; }
  void setHoriAlign(int align) { align_ = align; }

  bool isEditing() const { return editing_; }

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;
  long onKeyDown(VstKeyCode& key) override;
  // Starts editing (the frame's focus arrives).
  void takeFocus() override;
  // Ends editing and reports once; nothing when not editing.
  void looseFocus() override;

 private:
  std::string text_;
  std::size_t maxLength_ = kMaxTextEditLength;
  int font_ = kNormalFontSmall;
  int align_ = kLeftText;
  CColor fontColor_ = kWhiteCColor;
  CColor frameColor_ = kWhiteCColor;
  CColor backColor_ = kBlackCColor;
  bool editing_ = false;
};

}  // namespace morvo
