/*
 * Draws the standalone dialogs' controls with cairo on the kit context's surface, and handles
 * their mouse and keys. Measuring and drawing share one font setup: a 1×1 scratch context gives
 * text widths and the dialog units, and drawDialogText places each line by those widths, so what
 * is measured matches what is drawn. Every cairo drawing opens a SurfaceCairo, which marks the
 * context dirty, clips to its surface clip and flushes the surface when it goes out of scope. View
 * coordinates get the context's offset added. Each draw clears the view's dirty flag at its end,
 * and setters and added items set it again.
 */
#include "standalone/DialogControls.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gui/CControls.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CMenu.h"

namespace morvo {

namespace {

using namespace dialog_colours;

// Both the measuring context and every drawing context go through this, so widths agree with what
// is drawn.
void selectDialogFont(cairo_t* cr) {
  cairo_select_font_face(cr, kDialogFontFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kDialogFontPixels);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// A cairo context on the kit context's surface, clipped to its clip rectangle; coordinates
// given to it are surface coordinates (add the kit context's offset).
class SurfaceCairo {
 public:
  // Drawing is clipped to the kit context's surface clip, so strokes cannot land outside the area
  // the kit draws into.
  explicit SurfaceCairo(CDrawContext* context) : surface_(context->getSurface()) {
    context->markDirty();
    cr_ = cairo_create(surface_);
    const CRect clip = context->surfaceClip();
    cairo_rectangle(cr_, clip.left, clip.top, clip.width(), clip.height());
    cairo_clip(cr_);
  }
  // The cairo context is destroyed first, so the flush comes after all drawing.
  ~SurfaceCairo() {
    cairo_destroy(cr_);
    cairo_surface_flush(surface_);
  }
  SurfaceCairo(const SurfaceCairo&) = delete;
  SurfaceCairo& operator=(const SurfaceCairo&) = delete;
  cairo_t* get() const { return cr_; }
  void colour(const CColor& c) const {
    // Kit channels run from 0 to 255 and cairo's from 0 to 1, so 51 becomes 0.2.
    cairo_set_source_rgb(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// A scratch context for measuring text.
cairo_t* measuringContext() {
  // Made on first use and kept for the program's life. Only extents are asked of it, so one pixel
  // is enough.
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  static cairo_t* cr = [] {
    cairo_t* c = cairo_create(surface);
    selectDialogFont(c);
    return c;
  }();
  return cr;
}

// Pulls right and bottom in by one for drawRect, so (0,0,10,10) becomes (0,0,9,9).
CRect frameRect(const CRect& r) { return CRect(r.left, r.top, r.right - 1, r.bottom - 1); }

void fill(CDrawContext* c, const CRect& r, const CColor& colour) {
  c->setFillColor(colour);
  c->fillRect(r);
}

void outline(CDrawContext* c, const CRect& r, const CColor& colour) {
  c->setFrameColor(colour);
  c->drawRect(frameRect(r));
}

// The small downward chevron of a drop-down list, centred in `r` (view coordinates).
void drawChevron(CDrawContext* context, const CRect& r, const CColor& colour) {
  SurfaceCairo cairo(context);
  cairo_t* cr = cairo.get();
  const CPoint o = context->getOffset();
  // Centre in surface coordinates. For r spanning x 100 to 117, cx is offset.h + 108.5.
  const double cx = o.h + (r.left + r.right) / 2.0;
  const double cy = o.v + (r.top + r.bottom) / 2.0;
  cairo_set_line_width(cr, 1.3);
  // A V 7 pixels wide, 3.5 pixels either side of the centre, whose point is 3.5 pixels below its
  // ends.
  cairo_move_to(cr, cx - 3.5, cy - 1.5);
  cairo_line_to(cr, cx, cy + 2.0);
  cairo_line_to(cr, cx + 3.5, cy - 1.5);
  cairo.colour(colour);
  cairo_stroke(cr);
}

}  // namespace

const DialogUnits& dialogUnits() {
  static const DialogUnits units = [] {
    DialogUnits u;
    cairo_t* cr = measuringContext();
    cairo_text_extents_t text;
    // The width is averaged over 52 letters, and (advance + 26) / 52 rounds to nearest. An advance
    // of 338 gives 7. std::max keeps both bases at 1 or more, so unit conversions never collapse
    // to zero.
    cairo_text_extents(cr, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &text);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // The system's own rounding of the average width.
    u.baseX = std::max(1, (int(std::lround(text.x_advance)) + 26) / 52);
    u.baseY = std::max(1, int(std::lround(font.height)));
    return u;
  }();
  return units;
}

int dialogTextWidth(const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(measuringContext(), text.c_str(), &e);
  // The advance is used rather than the ink extent, so trailing spaces count.
  return int(std::lround(e.x_advance));
}

void drawDialogText(CDrawContext* context, const std::string& text, const CRect& rect, int align,
                    const CColor& colour, bool ellipsis) {
  // Empty text or an empty rectangle draws nothing and creates no cairo context.
  if (text.empty() || rect.isEmpty()) return;
  std::string shown = text;
  // Characters are dropped from the end until the text plus "..." fits, then trailing spaces go
  // too. A narrow field may show "Output 12" as "Output...". If nothing fits, only "..." is left.
  if (ellipsis && dialogTextWidth(shown) > rect.width()) {
    while (!shown.empty() && dialogTextWidth(shown + "...") > rect.width()) shown.pop_back();
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    shown += "...";
  }
  SurfaceCairo cairo(context);
  cairo_t* cr = cairo.get();
  selectDialogFont(cr);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // Measured again after shortening, so alignment uses the text actually drawn.
  const int width = dialogTextWidth(shown);
  const CPoint o = context->getOffset();
  double x = o.h + rect.left;
  if (align == kCenterText)
    x = o.h + rect.left + (rect.width() - width) / 2;
  else if (align == kRightText)
    x = o.h + rect.right - width;
  // The baseline centres ascent over descent. With height 20, ascent 10 and descent 3, it is top +
  // floor(13.5) = top + 13.
  const double y = o.v + rect.top + std::floor((rect.height() + fe.ascent - fe.descent) / 2.0);
  cairo_move_to(cr, std::floor(x), y);
  cairo.colour(colour);
  cairo_show_text(cr, shown.c_str());
}

// ---- DialogFace

void DialogFace::addGroup(const CRect& rect, const std::string& title) {
  items_.push_back({rect, title, true});
  setDirty(true);
}

void DialogFace::addLabel(const CRect& rect, const std::string& text) {
  items_.push_back({rect, text, false});
  setDirty(true);
}

void DialogFace::draw(CDrawContext* context) {
  fill(context, size_, kFace);
  const int lineHeight = dialogUnits().baseY;
  for (const Item& item : items_) {
    if (!item.group) {
      // A label may be wider than its rectangle (the font is wider than the one the dialog
      // was laid out for): it runs on to the right, where the layout leaves room.
      CRect r = item.rect;
      r.right = std::max(r.right, r.left + dialogTextWidth(item.text) + 1);
      drawDialogText(context, item.text, r, kLeftText, kText);
      continue;
    }
    // The frame's top line runs through the middle of the title.
    const CRect& g = item.rect;
    // The frame starts half a text line down: with baseY 13, that is top + 6.
    const int lineY = g.top + lineHeight / 2;
    outline(context, CRect(g.left, lineY, g.right, g.bottom), kGroupLine);
    // The white frame is offset one pixel right and down for an etched edge. The second grey pass
    // puts grey back wherever the white crossed the first.
    outline(context, CRect(g.left + 1, lineY + 1, g.right + 1, g.bottom + 1), kWhiteCColor);
    outline(context, CRect(g.left, lineY, g.right, g.bottom), kGroupLine);
    // The title starts 4 horizontal dialog units in: with baseX 7, that is (28 + 2) / 4 = 7
    // pixels.
    const int textLeft = g.left + dialogUnits().x(4);
    const int textWidth = dialogTextWidth(item.text);
    // A face-coloured patch, 3 pixels wider on each side than the title, erases the frame line
    // under it.
    fill(context, CRect(textLeft - 3, g.top, textLeft + textWidth + 3, lineY + 3), kFace);
    drawDialogText(context, item.text, CRect(textLeft, g.top, textLeft + textWidth + 1, g.top + lineHeight),
                   kLeftText, kText);
  }
  setDirty(false);
}

// ---- DropDownList

DropDownList::DropDownList(const CRect& size, std::vector<std::string> entries, int selection)
    : CView(size), entries_(std::move(entries)), selection_(-1) {
  // Going through setSelection turns an out-of-range starting index into -1.
  setSelection(selection);
}

void DropDownList::setSelection(int index) {
  selection_ = index >= 0 && index < int(entries_.size()) ? index : -1;
  setDirty(true);
}

void DropDownList::draw(CDrawContext* context) {
  fill(context, size_, kField);
  outline(context, size_, kBorder);
  // The arrow area is at most 17 pixels wide and at most half the list: a 20-pixel list gets 10.
  const int arrowWidth = std::min(size_.width() / 2, 17);
  const CRect arrow(size_.right - arrowWidth, size_.top + 1, size_.right - 1, size_.bottom - 1);
  drawChevron(context, arrow, kText);
  if (selection_ >= 0) {
    const CRect text(size_.left + 4, size_.top, arrow.left - 2, size_.bottom);
    drawDialogText(context, entries_[std::size_t(selection_)], text, kLeftText, kText, true);
  }
  setDirty(false);
}

void DropDownList::mouse(CDrawContext* context, CPoint&) {
  // Only the left button opens the menu, and an empty list opens nothing.
  if (!(context->getMouseButtons() & kLButton) || entries_.empty()) return;
  CMenu menu;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    menu.append(int(i) == selection_ ? kMenuChecked : 0, int(i) + 1, entries_[i]);
  // The menu opens at the list's bottom-left corner, converted to frame coordinates.
  const CPoint below = localToFrame(CPoint(size_.left, size_.bottom));
  const int chosen = menu.track(getFrame(), below, kLButton);
  if (chosen > 0) setSelection(chosen - 1);
}

// ---- CheckBox

void CheckBox::draw(CDrawContext* context) {
  fill(context, size_, kFace);
  const int side = 13;
  // The 13-pixel box is centred vertically: a 20-pixel-high view puts it at top + 3.
  const int top = size_.top + (size_.height() - side) / 2;
  const CRect box(size_.left, top, size_.left + side, top + side);
  fill(context, box, kField);
  outline(context, box, CColor{51, 51, 51, 0});
  if (checked_) {
    SurfaceCairo cairo(context);
    cairo_t* cr = cairo.get();
    const CPoint o = context->getOffset();
    const double x = o.h + box.left, y = o.v + box.top;
    cairo_set_line_width(cr, 1.8);
    cairo_move_to(cr, x + 3.0, y + 6.5);
    cairo_line_to(cr, x + 5.5, y + 9.5);
    cairo_line_to(cr, x + 10.0, y + 3.5);
    cairo.colour(kText);
    cairo_stroke(cr);
  }
  drawDialogText(context, label_, CRect(box.right + 5, size_.top, size_.right, size_.bottom), kLeftText,
                 kText);
  setDirty(false);
}

void CheckBox::mouse(CDrawContext* context, CPoint&) {
  // setChecked marks the view dirty, so the toggled tick is drawn on the next pass.
  if (context->getMouseButtons() & kLButton) setChecked(!checked_);
}

// ---- PushButton

void PushButton::draw(CDrawContext* context) {
  fill(context, size_, pressed_ ? kPressed : kButton);
  // The default button gets a second, inner ring in the focus colour.
  outline(context, size_, pressed_ || default_ ? kFocus : kButtonBorder);
  if (default_) {
    CRect inner = size_;
    inner.left += 1;
    inner.top += 1;
    inner.right -= 1;
    inner.bottom -= 1;
    outline(context, inner, kFocus);
  }
  drawDialogText(context, label_, size_, kCenterText, kText);
  setDirty(false);
}

void PushButton::mouse(CDrawContext* context, CPoint&) {
  if (!(context->getMouseButtons() & kLButton)) return;
  // Held: shown pressed while the pointer is over it; released over it: acts.
  bool inside = true;
  // Each pass repaints only when inside has changed, and it reads the buttons before the pointer.
  // The position seen last before release decides, so dragging off and releasing does nothing.
  // idleInMouseLoop lets the frame draw while the button is held.
  for (;;) {
    if (pressed_ != inside) {
      pressed_ = inside;
      setDirty(true);
    }
    if (!(context->getMouseButtons() & kLButton)) break;
    CPoint p;
    context->getMouseLocation(p);
    inside = size_.pointInside(p);
    idleInMouseLoop(getFrame());
  }
  // The button is drawn unpressed before press() runs its action.
  pressed_ = false;
  setDirty(true);
  if (inside) press();
}

// ---- NumberField

NumberField::NumberField(const CRect& size, const std::string& text, bool decimalPoint,
                         std::function<void()> onEnter, std::function<void()> onEscape)
    : CTextEdit(size, nullptr, 0, text.c_str()),
      decimalPoint_(decimalPoint),
      onEnter_(std::move(onEnter)),
      onEscape_(std::move(onEscape)) {}

void NumberField::draw(CDrawContext* context) {
  fill(context, size_, kField);
  outline(context, size_, isEditing() ? kFocus : kBorder);
  const CRect inner(size_.left + 4, size_.top, size_.right - 3, size_.bottom);
  drawDialogText(context, getText(), inner, kLeftText, kText);
  if (isEditing()) {
    // The caret sits one pixel past the text and stops at the inner right edge when the text is
    // wider.
    const int x = std::min(inner.left + dialogTextWidth(getText()) + 1, inner.right);
    context->setFrameColor(kText);
    context->moveTo(CPoint(x, size_.top + 3));
    context->lineTo(CPoint(x, size_.bottom - 3));
  }
  setDirty(false);
}

long NumberField::onKeyDown(VstKeyCode& key) {
  // Returns -1 when not editing, the value DialogKeys also gives for keys it leaves alone.
  if (!isEditing()) return -1;
  if (key.virt == kVirtKeyReturn || key.virt == kVirtKeyEnter || key.virt == kVirtKeyEscape) {
    const bool enter = key.virt != kVirtKeyEscape;
    // Focus is given up before the callback runs, so the callback sees the edit already ended.
    looseFocus();
    if (enter && onEnter_) onEnter_();
    if (!enter && onEscape_) onEscape_();
    return 1;
  }
  // Only plain characters are filtered; virtual keys such as arrows and Backspace reach CTextEdit.
  // A point is refused when decimalPoint_ is off or the text already has one, so "1.5" takes no
  // second point.
  if (key.virt == 0 && key.character != 0) {
    const int c = key.character;
    const bool digit = c >= '0' && c <= '9';
    const bool point = c == '.' && decimalPoint_ && getText().find('.') == std::string::npos;
    if (!digit && !point) return 1;  // taken, and refused
  }
  return CTextEdit::onKeyDown(key);
}

// ---- DialogKeys

long DialogKeys::onKeyDown(VstKeyCode& key) {
  // Return, Enter and Escape are taken even when no callback is set.
  if (key.virt == kVirtKeyReturn || key.virt == kVirtKeyEnter) {
    if (onEnter_) onEnter_();
    return 1;
  }
  if (key.virt == kVirtKeyEscape) {
    if (onEscape_) onEscape_();
    return 1;
  }
  return -1;
}

}  // namespace morvo
