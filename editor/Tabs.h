#pragma once
// The page tabs (kTagTabs): one tab per page of the tab strip, each with an LED. A click
// selects a tab (the editor then shows its page); a click on an oscillator tab's LED switches
// that oscillator on or off; dragging an oscillator tab onto another copies the oscillator's
// settings, and likewise for the two filter tabs; the right button opens the program menu.
//
// Tab i is the editor's page i: 0 the bank page, 1-6 the oscillators, 7 and 8 the filters, then
// the additive, sequencer, effects and information pages.
//
// Skin keys (code 2): "ntabs", "background" (four copies of the strip stacked: normal, LED on,
// selected, selected with LED on; the control is one copy tall), "tabsWidth", "tabsHeight",
// "x1", "y1" .. "xN", "yN" (each tab's corner in the control), "ledWidth", "ledHeight", "ledX",
// "ledY" (the LED's rectangle, relative to a tab's corner), "x", "y".
//
// Threads: GUI thread only. Locks: none of its own; an LED click edits through the editor model.
#include <cstdint>
#include <vector>

#include "editor/DragSource.h"
#include "editor/SkinControl.h"
#include "editor/ViewInterfaces.h"

namespace morvo {

class SkinBitmap;

class Tabs : public SkinControl, public DragSource, public ITabsView {
 public:
  // More tabs than any skin needs would only cost memory.
  static constexpr int kMaxTabs = 256;

  Tabs(CControlListener* listener, long tag);

  void mouse(CDrawContext* context, CPoint& where) override;
  bool onDrop(void** items, long count, long type, CPoint& where) override;
  void drawContent(const CRect& rect) override;
  long onControlMessage(CView* sender, const ControlMessage& message) override;

  // The oscillator and filter tabs can be dragged, onto a tab of their own kind.
  virtual bool canDragTab(int tab) const;
  virtual bool canDropOn(int tab) const;

  // ITabsView: no report to the listener; LEDs of tabs the control does not have are ignored.
  void selectTab(int tab) override;
  int getSelectedTab() const override { return selectedTab; }
  void setLed(int tab, bool on) override;

  // DragSource: a tab, the one being dragged.
  int getKind() const override { return kDragTab; }
  int getIndex() const override { return draggedTab; }

  int getTabCount() const { return int(tabRects.size()); }
  bool isLedOn(int tab) const { return tab >= 0 && tab < int(leds.size()) && leds[std::size_t(tab)] != 0; }
  const CRect& getLedRect() const { return ledRect; }
  // The first tab whose rectangle holds the point (the control's own coordinates, edges
  // included), or -1.
  int tabAt(const CPoint& local) const;

 protected:
  ~Tabs() override;

 private:
  void toggleOscillator(int tab);

  int selectedTab = 0;
  std::vector<uint8_t> leds;
  std::vector<CRect> tabRects;
  CRect ledRect;
  SkinBitmap* background = nullptr;
  int draggedTab = -1;
};

}  // namespace morvo
