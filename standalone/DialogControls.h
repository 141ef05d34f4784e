#pragma once
// The controls of the standalone program's dialogs, drawn with the GUI kit: a face with group
// boxes and labels, drop-down lists, a check box, push buttons and number fields. Their text
// is set in DejaVu Sans, and dialogs are laid out in dialog units of that font: a quarter of
// its average character width across, an eighth of its height down.
//
// Threads: GUI thread only. Locks: none.
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/CTextEdit.h"
#include "platform/gui/CView.h"

namespace morvo {

// The dialog font: DejaVu Sans at 11 pixels, which is 8 points on a 96-dot-per-inch screen.
inline constexpr const char* kDialogFontFace = "DejaVu Sans";
inline constexpr double kDialogFontPixels = 11.0;

// Dialog units of the dialog font, and their conversion to pixels (rounded to nearest).
struct DialogUnits {
  int baseX = 7;   // average character width in pixels
  int baseY = 13;  // character height in pixels
  int x(int units) const { return (units * baseX + 2) / 4; }
  int y(int units) const { return (units * baseY + 4) / 8; }
  CRect rect(int left, int top, int width, int height) const {
    return CRect(x(left), y(top), x(left + width), y(top + height));
  }
};

// Measured once from the font.
const DialogUnits& dialogUnits();
int dialogTextWidth(const std::string& text);
// Draws one line in the dialog font inside `rect` (view coordinates of `context`), vertically
// centred; a text too wide for the rectangle ends in "..." when `ellipsis` is set.
void drawDialogText(CDrawContext* context, const std::string& text, const CRect& rect, int align,
                    const CColor& colour, bool ellipsis = false);

namespace dialog_colours {
inline constexpr CColor kFace{240, 240, 240, 0};
inline constexpr CColor kText{20, 20, 20, 0};
inline constexpr CColor kGreyText{130, 130, 130, 0};
inline constexpr CColor kField{255, 255, 255, 0};
inline constexpr CColor kBorder{150, 150, 150, 0};
inline constexpr CColor kFocus{0, 120, 215, 0};
inline constexpr CColor kButton{225, 225, 225, 0};
inline constexpr CColor kButtonBorder{173, 173, 173, 0};
inline constexpr CColor kPressed{204, 228, 247, 0};
inline constexpr CColor kGroupLine{205, 205, 205, 0};
}  // namespace dialog_colours

// The dialog's background with its group boxes and labels.
class DialogFace : public CView {
 public:
  explicit DialogFace(const CRect& size) : CView(size) {}
  void addGroup(const CRect& rect, const std::string& title);
  void addLabel(const CRect& rect, const std::string& text);
  void draw(CDrawContext* context) override;

 private:
  struct Item {
    CRect rect;
    std::string text;
    bool group;
  };
  std::vector<Item> items_;
};

// A list that shows its selected entry and opens as a menu of all entries on a click. The
// selection is -1 when nothing is selected (an index outside the list selects nothing).
class DropDownList : public CView {
 public:
  DropDownList(const CRect& size, std::vector<std::string> entries, int selection);
  int getSelection() const { return selection_; }
  void setSelection(int index);
  const std::vector<std::string>& entries() const { return entries_; }
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;

 private:
  std::vector<std::string> entries_;
  int selection_;
};

class CheckBox : public CView {
 public:
  CheckBox(const CRect& size, std::string label, bool checked)
      : CView(size), label_(std::move(label)), checked_(checked) {}
  bool isChecked() const { return checked_; }
  void setChecked(bool on) {
    checked_ = on;
    setDirty(true);
  }
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;

 private:
  std::string label_;
  bool checked_;
};

// Acts when the left button is released over it; the default button of a dialog is drawn
// with the focus colour and answers Return.
class PushButton : public CView {
 public:
  PushButton(const CRect& size, std::string label, bool isDefault, std::function<void()> action)
      : CView(size), label_(std::move(label)), default_(isDefault), action_(std::move(action)) {}
  void press() {
    if (action_) action_();
  }
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;

 private:
  std::string label_;
  bool default_;
  bool pressed_ = false;
  std::function<void()> action_;
};

// A text field that takes digits only (and, when asked, one decimal point). Return and Enter
// end the edit and run `onEnter`, Escape ends it and runs `onEscape`, as a dialog's keys would.
class NumberField : public CTextEdit {
 public:
  NumberField(const CRect& size, const std::string& text, bool decimalPoint, std::function<void()> onEnter,
              std::function<void()> onEscape);
  void draw(CDrawContext* context) override;
  long onKeyDown(VstKeyCode& key) override;

 private:
  bool decimalPoint_;
  std::function<void()> onEnter_;
  std::function<void()> onEscape_;
};

// Return and Escape for a dialog while no field has the keys.
class DialogKeys : public CView {
 public:
  DialogKeys(std::function<void()> onEnter, std::function<void()> onEscape)
      : CView(CRect()), onEnter_(std::move(onEnter)), onEscape_(std::move(onEscape)) {
    setMouseEnabled(false);
  }
  long onKeyDown(VstKeyCode& key) override;
  void draw(CDrawContext*) override { setDirty(false); }

 private:
  std::function<void()> onEnter_;
  std::function<void()> onEscape_;
};

}  // namespace morvo
