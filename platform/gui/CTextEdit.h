#pragma once
// A one-line text field drawn in the frame (no window of its own), edited as a desktop text
// field is while it has the frame's focus. Taking the focus selects the whole text, so typing
// replaces it. Keys: Left, Right, Home and End move the caret (with Shift they extend the
// selection); Backspace and Delete remove the selection or the character before or after the
// caret; Ctrl+A selects all; Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste through the
// desktop clipboard. The pointer places the caret, a drag selects, a double click selects a
// word. Return, Enter and Tab end the edit, as does losing the focus; Escape ends it too but
// puts back the text the edit began with (wasCancelled() then tells so). Ending an edit
// reports to the listener once. While it edits, the field holds its frame's keyboard
// (CFrame::holdKeyboard), so typing reaches it wherever the pointer is. Keys a host forwards
// arrive as the host's virtual keys; those that type a character (space, the keypad) type it.
//
// The text is held in stored bytes (platform/vst2/StoredText.h), one byte a character; typing
// and pasting insert only the characters the field's filter accepts, and never more than its
// maximum length.
//
// Threads: GUI thread only. Locks: none.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gui/CView.h"

namespace morvo {

inline constexpr std::size_t kMaxTextEditLength = 255;

// Modifier bits of a key (VstKeyCode::modifier).
inline constexpr uint8_t kKeyShift = 1;
inline constexpr uint8_t kKeyAlt = 2;
inline constexpr uint8_t kKeyCommand = 4;  // Control on this desktop
inline constexpr uint8_t kKeyControl = 8;

class CTextEdit : public CControl {
 public:
  // Which stored bytes typing and pasting may insert.
  using CharacterFilter = bool (*)(unsigned char byte);
  // Printable characters of the stored code page: every byte from 0x20 on but 0x7F and the
  // five that Windows-1252 leaves undefined.
  static bool printableStoredByte(unsigned char byte);

  CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = "",
            CBitmap* background = nullptr, int style = 0);

  // Replaces the text (cut at the maximum length); the caret goes to its end.
  void setText(const char* text);
  const std::string& getText() const { return text_; }
  void getText(char* out) const;  // out holds kMaxTextEditLength + 1 bytes

  // At most kMaxTextEditLength; a longer text already held is cut.
  void setMaxLength(std::size_t n);
  std::size_t getMaxLength() const { return maxLength_; }
  void setCharacterFilter(CharacterFilter filter) { filter_ = filter ? filter : printableStoredByte; }

  void setFont(int font) { font_ = font; }
  void setFontColor(const CColor& c) { fontColor_ = c; }
  void setFrameColor(const CColor& c) { frameColor_ = c; }
  void setBackColor(const CColor& c) { backColor_ = c; }

  bool isEditing() const { return editing_; }
  // Whether the last edit ended with Escape.
  bool wasCancelled() const { return cancelled_; }
  // The caret and the selection, as byte positions 0..size; the selection runs between the
  // anchor and the caret.
  std::size_t getCaret() const { return caret_; }
  std::size_t getSelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
  std::size_t getSelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
  void setSelection(std::size_t anchor, std::size_t caret);

  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;
  long onKeyDown(VstKeyCode& key) override;
  // Starts editing (the frame's focus arrives) with the whole text selected.
  void takeFocus() override;
  // Ends editing and reports once; nothing when not editing.
  void looseFocus() override;
  // Ends editing with the text it began with, and reports once; nothing when not editing.
  void cancelEdit();

 private:
  void endEdit(bool cancelled);
  bool hasSelection() const { return caret_ != anchor_; }
  void moveCaret(std::size_t to, bool extend);
  // Replaces the selection with `bytes` (those the filter accepts, as many as fit).
  void insert(const std::string& bytes);
  void eraseSelection();
  void copySelection();
  void paste();
  // The word (a run of letters and digits, or of other non-spaces) around position `at`.
  void selectWordAt(std::size_t at);
  // The x of the text's first character, and of position i, in view coordinates.
  int textLeft(CDrawContext* context);
  int positionX(CDrawContext* context, std::size_t i);
  std::size_t positionAt(CDrawContext* context, int x);
  CRect innerRect() const;

  std::string text_;
  std::string original_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::size_t maxLength_ = kMaxTextEditLength;
  CharacterFilter filter_ = printableStoredByte;
  int scroll_ = 0;  // pixels the text is moved left so the caret stays in view
  int font_ = kNormalFontSmall;
  CColor fontColor_ = kWhiteCColor;
  CColor frameColor_ = kWhiteCColor;
  CColor backColor_ = kBlackCColor;
  bool editing_ = false;
  bool cancelled_ = false;
};

}  // namespace morvo
