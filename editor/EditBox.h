#pragma once
// The pop-up text field every rename of the editor goes through, and the small interface a
// control offers it.
//
// EditBox::open puts a text field over the owner (or over a rectangle the caller gives), makes
// it the frame's modal view and gives it the focus with the old text selected, so typing
// replaces it. The edit ends with Return, Enter or Tab, with a click outside the field, when
// what it stands over changes (finish), or when the editor closes: its text (also an empty one)
// is then committed exactly once through
// EditableString::setText. Escape ends it without a commit (EditableString::cancelText), and
// the old text stays. Either way the field leaves the frame once the event that ended it has
// been handled. The frame owns the field while it lives.
//
// The field takes at most the control's getMaxLength characters, and only those the skin's
// bitmap fonts show (printable ASCII: a font holds glyphs for 32 up to 159, and past 126 only
// the skin's own marks), so what is typed is what the control stores and shows.
//
// Skin keys of the box's section: "width", "height" (replace the size when not 0), "font" (a kit
// font number), "foregroundColor", "borderColor", "backgroundColor".
//
// Threads: GUI thread only. Locks: none.
#include <cstddef>
#include <string>

#include "platform/gui/CTextEdit.h"

namespace morvo {

class EditableString {
 public:
  virtual ~EditableString() = default;
  // The skin section of the box; empty unless the control has one.
  virtual std::string getEditorSection() const { return std::string(); }
  // `index` is the value the caller gave the box (a program number for program renames).
  virtual std::string getText(int index) = 0;
  virtual void setText(const char* text, int index) = 0;
  // The longest text the control keeps.
  virtual std::size_t getMaxLength(int /*index*/) { return kMaxTextEditLength; }
  // The edit ended without a commit.
  virtual void cancelText(int /*index*/) {}
};

// The characters a rename may type or paste.
bool isSkinFontCharacter(unsigned char byte);

class EditBox : public CTextEdit, private CControlListener {
 public:
  // Opens a box for `editable` in the frame of `owner`. `rect` (frame coordinates) places it;
  // without one it covers the owner's own rectangle. The frame owns the box:
  // the result is only for looking at it, and none when the owner is in no frame.
  static EditBox* open(const std::string& section, EditableString* editable, CView* owner, const CRect* rect,
                       int index);

  // The box open in the frame now, or none.
  static EditBox* openIn(CFrame* frame);
  // Ends the edit as Return does, committing what is typed to what the box was opened for.
  // What the box stands over changed (a program change, a page switch, a list scrolled) and it
  // must not stay over something else.
  void finish();
  // The control the box was opened for; only for telling, never used.
  const CView* getOwner() const { return owner_; }

  // While modal the box hears every click, so that one outside it ends the edit.
  bool hitTest(const CPoint& where) const override;
  void mouse(CDrawContext* context, CPoint& where) override;
  bool removed(CView* parent) override;

 private:
  EditBox(EditableString* editable, int index);
  ~EditBox() override;
  // The text field reports the end of its edit here.
  void valueChanged(CDrawContext* context, CControl* control) override;
  void commitOnce();
  void leaveFrame();

  EditableString* editable_;
  int index_;
  const CView* owner_ = nullptr;
  CFrame* home_ = nullptr;
  bool committed_ = false;
  bool leaving_ = false;
};

}  // namespace morvo
