#pragma once
// The base of the editor's graph views: a skinned control with plot margins, a small value
// overlay (a boxed number placed against an anchor, shown while the user drags something) and an
// optional bitmap blended over the whole view. GridDisplay adds the plot; the curve, envelope,
// waveform and additive editors derive from that.
//
// Skin keys (code 2): "width", "height", "x", "y", "marginLeft", "marginRight", "marginTop",
// "marginBottom" (a missing margin is 0), "dynamicValueFontSize" (a kit font number),
// "dynamicValueForeground", "dynamicValueBackground", "alphabitmap".
//
// Threads: GUI thread only. Locks: none.
#include <functional>
#include <optional>
#include <string>

#include "editor/SkinControl.h"
#include "editor/ViewInterfaces.h"
#include "patch/Ids.h"

namespace morvo {

class SkinBitmap;

class FramedDisplay : public SkinControl, public IValueOverlayView {
 public:
  // Writes the overlay's text for the view (the value is view.getShownValue()).
  using ValueFormatter = std::function<std::string(const FramedDisplay& view)>;

  FramedDisplay(CControlListener* listener, long tag);

  // The background grid; nothing here.
  virtual void drawGrid();
  // Draws the overlay into the offscreen while it is shown.
  virtual void drawValueOverlay();
  // Recomputes what follows from the view size and the margins; nothing here.
  virtual void updateLayout();
  virtual void showValue(float value);
  void hideValue() override;
  // None places the overlay in the plot's top right corner.
  virtual void setValueAnchor(const std::optional<CRect>& anchor);
  virtual void setValueOffset(int dx, int dy);
  // Centred: the box stands centred over the anchor, the horizontal offset unused.
  void setValueCentred(bool centred) { valueCentred_ = centred; }
  // The block whose data the overlay shows; none here. A change of it that the view did not
  // announce as the edit the overlay shows (a program change, a load, a command, another view)
  // hides the overlay, as does a new selection (code 4).
  virtual BlockId describedBlock() const { return BlockId(); }

  // The overlay, then the alpha bitmap, then the copy to the screen.
  void blitToScreen(CDrawContext* context, const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // None gives "%03.2f" of the value times 100.
  void setValueFormatter(ValueFormatter formatter) { formatter_ = std::move(formatter); }
  bool isValueShown() const { return valueShown_; }
  float getShownValue() const { return shownValue_; }
  int getValueOffsetX() const { return valueDx_; }
  int getValueOffsetY() const { return valueDy_; }
  // Where the overlay box was drawn last (empty before the first drawing).
  const CRect& getValueBox() const { return valueBox_; }

  int getMarginLeft() const { return marginLeft; }
  int getMarginRight() const { return marginRight; }
  int getMarginTop() const { return marginTop; }
  int getMarginBottom() const { return marginBottom; }

 protected:
  ~FramedDisplay() override;
  // The text the overlay shows now.
  std::string valueText() const;
  // Where a box `boxWidth` wide goes: against the anchor as the offsets say, on the anchor's
  // other side where that would leave the plot, and always inside the plot. A function of the
  // anchor, the offsets and the geometry alone, so that the box never moves by itself.
  CRect placeValueBox(int boxWidth) const;
  // Where the box may stand: the plot, since the margins hold titles, buttons and rulers.
  virtual CRect valueArea() const;
  // Announces the edit the overlay shows: its own change notification leaves the overlay up.
  void announceShownEdit(BlockId block);

  int marginLeft = 5;
  int marginRight = 5;
  int marginTop = 15;
  int marginBottom = 5;
  int valueFont = kNormalFontSmall;
  CColor valueForeground{0, 0, 0, 0};
  CColor valueBackground{255, 255, 255, 0};
  // Owned by the skin bitmap cache, which outlives every view.
  SkinBitmap* alphaBitmap = nullptr;

 private:
  ValueFormatter formatter_;
  bool valueShown_ = false;
  bool announcingShownEdit_ = false;
  float shownValue_ = 0.0f;
  std::optional<CRect> valueAnchor_;
  int valueDx_ = 0;
  int valueDy_ = 0;
  bool valueCentred_ = false;
  CRect valueBox_;
};

}  // namespace morvo
