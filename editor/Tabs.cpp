/*
 * Handles the tab strip control. A skin message sets the tab rectangles, the LED rectangle and the
 * strip bitmap. Drawing paints only the tabs that are selected or lit. A right click opens the
 * program menu. A left click becomes one of three things: a drag of an oscillator or filter tab,
 * an LED click that flips an oscillator's disabled flag through the editor blocks, or a selection
 * that is reported to the listener. `draggedTab` is set only while `dragRow` runs, so `onDrop` and
 * `getIndex` see the carried tab only during that drag.
 */
#include "editor/Tabs.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "editor/EditorModel.h"
#include "editor/EditorTags.h"
#include "editor/PopupMenu.h"
#include "editor/SkinLabel.h"
#include "editor/SkinSettings.h"
#include "patch/BlockTable.h"
#include "patch/blocks/StringBlock.h"

namespace morvo {

namespace {

// Tab index ranges used by dragging, dropping and LED clicks: oscillators are tabs 1 to 6 and
// filters are tabs 7 and 8.
constexpr int kFirstOscillatorTab = 1;
constexpr int kLastOscillatorTab = 6;
constexpr int kFirstFilterTab = 7;
constexpr int kLastFilterTab = 8;

// All four edges count as inside, so a point on an edge shared by two tabs goes to the
// lower-numbered tab in `tabAt`.
bool holds(const CRect& r, const CPoint& p) {
  return p.h >= r.left && p.h <= r.right && p.v >= r.top && p.v <= r.bottom;
}

}  // namespace

Tabs::Tabs(CControlListener* listener, long tag) : SkinControl(listener, tag) {}

Tabs::~Tabs() = default;

long Tabs::onControlMessage(CView*, const ControlMessage& message) {
  if (message.code != kMsgApplySkin) return 0;
  SkinLookup* skin = skinLookupOf(message);
  if (!skin) return 0;
  const std::string section = message.instanceName();
  // A missing or non-positive count returns before anything is assigned, so the previous skin's
  // tabs and LEDs stay in place.
  const int ntabs = std::min(skin->getInt(section, "ntabs"), kMaxTabs);
  if (ntabs <= 0) return 0;
  leds.assign(std::size_t(ntabs), 0);
  tabRects.assign(std::size_t(ntabs), CRect());
  background = skin->getBitmap(section, "background");
  // With no bitmap, the tab rectangles stay empty and `drawContent` draws nothing.
  if (!background) return 0;
  // The control is sized to one quarter of the bitmap's height, which is one copy of the strip.
  applySkinOffset(this, *skin, section, CRect(0, 0, background->getWidth(), background->getHeight() / 4));
  const int w = skinCoordinate(*skin, section, "tabsWidth");
  const int h = skinCoordinate(*skin, section, "tabsHeight");
  for (int i = 0; i < ntabs; ++i) {
    char xKey[16], yKey[16];
    std::snprintf(xKey, sizeof xKey, "x%d", i + 1);
    std::snprintf(yKey, sizeof yKey, "y%d", i + 1);
    const int x = skinCoordinate(*skin, section, xKey);
    const int y = skinCoordinate(*skin, section, yKey);
    tabRects[std::size_t(i)] = CRect(x, y, x + w, y + h);
  }
  const int lw = skinCoordinate(*skin, section, "ledWidth");
  const int lh = skinCoordinate(*skin, section, "ledHeight");
  // Negative sizes are normalised to extend left or up from the offset; for example, `ledWidth` -6
  // gives left -6 and right 0 before the shift by `ledX`.
  ledRect = CRect(std::min(0, lw), std::min(0, lh), std::max(0, lw), std::max(0, lh));
  ledRect.offset(skinCoordinate(*skin, section, "ledX"), skinCoordinate(*skin, section, "ledY"));
  return 0;
}

void Tabs::drawContent(const CRect&) {
  if (!offscreen || !background || tabRects.empty()) return;
  // The strip's first copy is never drawn: the page's own picture shows the plain tabs.
  for (std::size_t i = 0; i < tabRects.size(); ++i) {
    const bool selected = int(i) == selectedTab;
    const bool lit = leds[i] != 0;
    if (!selected && !lit) continue;
    const CRect& r = tabRects[i];
    const int h = r.height();
    // The source row is offset by 2h when selected and by h when lit; for example, with h=20 a tab
    // that is both selected and lit reads from r.top+60.
    background->draw(offscreen.get(), r, CPoint(r.left, r.top + (selected ? 2 * h : 0) + (lit ? h : 0)));
  }
}

void Tabs::selectTab(int tab) {
  selectedTab = tab;
  setDirty(true);
}

void Tabs::setLed(int tab, bool on) {
  if (tab < 0 || tab >= int(leds.size())) return;
  leds[std::size_t(tab)] = on ? 1 : 0;
  setDirty(true);
}

bool Tabs::canDragTab(int tab) const { return tab >= kFirstOscillatorTab && tab <= kLastFilterTab; }

bool Tabs::canDropOn(int tab) const {
  // A drop needs a real tab other than the dragged one, and the target must be of the same kind: a
  // filter onto a filter, an oscillator onto an oscillator.
  if (tab == -1 || tab == draggedTab) return false;
  if (draggedTab > kLastOscillatorTab) return tab == kFirstFilterTab || tab == kLastFilterTab;
  return tab >= kFirstOscillatorTab && tab <= kLastOscillatorTab;
}

int Tabs::tabAt(const CPoint& local) const {
  for (std::size_t i = 0; i < tabRects.size(); ++i)
    if (holds(tabRects[i], local)) return int(i);
  return -1;
}

void Tabs::mouse(CDrawContext* context, CPoint& where) {
  if (!getMouseEnabled() || !context) return;
  const int buttons = context->getMouseButtons();
  if (buttons & kRButton) {
    // It opens where the click was, in frame coordinates, and switches to the chosen program.
    ProgramMenu(this, buttons, where);
    return;
  }
  if (!(buttons & kLButton) || tabRects.empty()) return;
  // The point comes in the page's coordinates; the tabs lie in the control's own.
  const CPoint local(where.h - size_.left, where.v - size_.top);
  const int tab = tabAt(local);
  if (tab < 0) return;
  // `draggedTab` is set only for the duration of `dragRow` and reset to -1 after it returns.
  if (context->waitDrag()) {
    if (!canDragTab(tab)) return;
    remember();
    draggedTab = tab;
    dragRow(getFrame(), this, context, kLButton);
    draggedTab = -1;
    forget();
    return;
  }
  const CRect& r = tabRects[std::size_t(tab)];
  // The LED test uses coordinates relative to the tab's corner and applies only to oscillator
  // tabs.
  if (tab >= kFirstOscillatorTab && tab <= kLastOscillatorTab &&
      holds(ledRect, CPoint(local.h - r.left, local.v - r.top))) {
    toggleOscillator(tab);
    return;
  }
  // Clicking the tab that is already selected sends no second report.
  if (tab == selectedTab) return;
  selectedTab = tab;
  setDirty(true);
  report(context);
}

void Tabs::toggleOscillator(int tab) {
  EditorBlocks* blocks = getBlocks(this);
  if (!blocks) return;
  // The block is found by offsetting from the first oscillator's block; for example, tab 3 uses
  // OSC1_SHAPE_ID+2.
  const BlockId block = morvo::block("OSC1_SHAPE_ID") + (tab - kFirstOscillatorTab);
  // The LED follows from the editor's handling of the change.
  blocks->edit<ShapeIdBlock>(block, [](ShapeIdBlock& shape) { shape.setDisabled(!shape.isDisabled()); });
}

bool Tabs::onDrop(void** items, long count, long type, CPoint& where) {
  // Every path returns true, including drops that are ignored.
  if (type != kInternalDragType || count < 1 || !items || !items[0]) return true;
  if (static_cast<DragSource*>(items[0])->getKind() != kDragTab) return true;
  // Only the control the drag started from knows which tab it carries.
  if (!canDragTab(draggedTab)) return true;
  const int target = tabAt(CPoint(where.h - size_.left, where.v - size_.top));
  if (!canDropOn(target)) return true;
  EditorParameters* parameters = getParameters(this);
  if (!parameters) return true;
  // Tab numbers become zero-based indices within their kind; for example, dragging tab 8 onto tab
  // 7 copies filter 1 onto filter 0.
  if (draggedTab <= kLastOscillatorTab)
    parameters->copyOscillator(draggedTab - kFirstOscillatorTab, target - kFirstOscillatorTab);
  else
    parameters->copyFilter(draggedTab - kFirstFilterTab, target - kFirstFilterTab);
  return true;
}

}  // namespace morvo
