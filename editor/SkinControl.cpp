/*
 * Implements the paint cycle of skinned controls and the helpers they share. A control paints by
 * creating an offscreen of its own size, filling it with the piece of the enclosing background and
 * its content, copying it to the screen and releasing it again, so getOffscreen is non-null only
 * inside draw. Messages reach onControlMessage only when they come from the control-message
 * sender, which sendControlMessage, sendRefresh and broadcastSelect supply. The row drag polls the
 * mouse and lets the view under the pointer show where the drop would land, through a DragHover
 * that holds that view. It then hands the item to the frame's onDrop; dropViewAt follows the path
 * such a drop takes.
 */
#include "editor/SkinControl.h"

#include <algorithm>
#include <cmath>

#include "editor/EditorForViews.h"
#include "editor/EditorModel.h"
#include "editor/SkinSettings.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/os/MessageBox.h"

namespace morvo {

bool antialiasEnabled = true;

// ---- SkinControl

SkinControl::SkinControl(CControlListener* listener, long tag) : CControl(CRect(0, 0, 0, 0), listener, tag) {}

SkinControl::~SkinControl() = default;

void SkinControl::draw(CDrawContext* context) {
  const CRect rect(0, 0, size_.width(), size_.height());
  // The offscreen is made here and released at the end, so drawContent overrides, and drawLine or
  // plotAntialiased called from them, find it. A failed create returns before setDirty(false), so
  // the control is drawn again later.
  if (!offscreen) {
    offscreen = COffscreenContext::create(getFrame(), rect.width(), rect.height());
    if (!offscreen) return;
  }
  drawBackground(offscreen.get(), rect);
  drawContent(rect);
  blitToScreen(context, rect);
  setDirty(false);
  offscreen.reset();
}

long SkinControl::notify(CView* sender, const void* message) {
  if (!isControlMessageSender(sender) || !message) return 0;
  return onControlMessage(sender, *static_cast<const ControlMessage*>(message));
}

void SkinControl::drawContent(const CRect&) {}

void SkinControl::drawBackground(COffscreenContext* target, const CRect& rect) {
  // The parent's background comes first; the frame's is used only for a view with no parent. It is
  // drawn from the control's own top-left, so the piece is the part of the bitmap lying under the
  // control.
  CBitmap* bitmap = nullptr;
  if (CView* parent = getParentView())
    bitmap = parent->getBackground();
  else if (CFrame* frame = getFrame())
    bitmap = frame->getBackground();
  if (!bitmap || !target) return;
  bitmap->draw(target, rect, CPoint(size_.left, size_.top));
}

void SkinControl::blitToScreen(CDrawContext* context, const CRect&) {
  if (offscreen) offscreen->copyFrom(context, size_, CPoint(0, 0));
}

void SkinControl::resize(const CRect& rect) {
  setViewSize(rect);
  // An offscreen of the old size is dropped; the next draw makes one at the new size.
  offscreen.reset();
  setMouseableArea(rect);
}

long SkinControl::onControlMessage(CView*, const ControlMessage&) { return 0; }

// ---- helpers

SkinLookup* skinLookupOf(const ControlMessage& message) {
  return dynamic_cast<SkinLookup*>(message.editor());
}

EditorModel* getModel(const CView* view) {
  if (!view) return nullptr;
  // A removed view may still remember a frame that is gone: only the chain of enclosing views,
  // which removal cuts, leads to one. It ends at the frame or at a page, which knows its frame.
  const CView* root = view;
  while (const CView* parent = root->getParentView()) root = parent;
  // Only a container at the top of the chain is asked for its frame, so a lone view, being its own
  // root, gets no model.
  CFrame* frame = root->isContainer() ? root->getFrame() : nullptr;
  auto* editor = frame ? dynamic_cast<EditorForViews*>(frame->getEditor()) : nullptr;
  return editor ? editor->model() : nullptr;
}

EditorModel* getModel(const ControlMessage& applySkin) {
  // Any other code gives null, so a bind or refresh message cannot lead to an editor here.
  if (applySkin.code != kMsgApplySkin) return nullptr;
  auto* editor = dynamic_cast<EditorForViews*>(applySkin.editor());
  return editor ? editor->model() : nullptr;
}

BlockId boundBlock(const CView* view, const ControlMessage& bind) {
  EditorBlocks* blocks = getBlocks(view);
  return blocks ? blocks->blockOfBindMessage(bind) : BlockId();
}

EditorForViews* getEditor(const CView* view) {
  CFrame* frame = view ? view->getFrame() : nullptr;
  return frame ? dynamic_cast<EditorForViews*>(frame->getEditor()) : nullptr;
}

long sendControlMessage(CView* view, const ControlMessage& message) {
  return view ? view->notify(controlMessageSender(), &message) : 0;
}

void sendRefresh(CView* view) { sendControlMessage(view, ControlMessage{kMsgRefresh, 0, 0}); }

void broadcastSelect(CViewContainer* container, intptr_t first, intptr_t second) {
  if (!container) return;
  const ControlMessage message{kMsgSelectIndex, first, second};
  // A receiver may change the container; walk a copy.
  const std::vector<CView*> children = container->children();
  for (CView* child : children) sendControlMessage(child, message);
}

CPoint toFrameCoordinates(const CView* view, const CPoint& point) {
  CPoint p = point;
  // Each view's top-left in the chain is added, the view's own first. For example, point (5, 5) of
  // a view at (10, 20) in a container at (100, 0), with nothing above it, becomes (115, 25).
  for (const CView* v = view; v; v = v->getParentView())
    p.offset(v->getViewSize().left, v->getViewSize().top);
  return p;
}

CRect toFrameCoordinates(const CView* view, const CRect& rect) {
  // The offset of the view's origin is computed once and moves both corners.
  const CPoint d = toFrameCoordinates(view, CPoint(0, 0));
  CRect r = rect;
  return r.offset(d.h, d.v);
}

CView* dropViewAt(CFrame* frame, const CPoint& where, CPoint& local) {
  if (!frame) return nullptr;
  // As a drop travels: to the modal view alone while there is one, else down the containers.
  CView* modal = frame->getModalView();
  // A drop outside the modal view reaches nothing, so it cannot fall through to the views behind
  // it.
  if (modal && !modal->hitTest(where)) return nullptr;
  auto* container = modal ? dynamic_cast<CViewContainer*>(modal) : frame;
  // A modal view that is not a container takes the drop itself, with the point unchanged.
  if (!container) {
    local = where;
    return modal;
  }
  CPoint p = where;
  // Each pass turns the point into the container's coordinates and goes down into a child
  // container. The first non-container view under the point is the answer; empty space at any
  // level gives null.
  for (;;) {
    const CRect& r = container->getViewSize();
    const CPoint inside(p.h - r.left, p.v - r.top);
    CView* view = container->getViewAt(inside);
    if (!view) return nullptr;
    if (auto* sub = dynamic_cast<CViewContainer*>(view)) {
      container = sub;
      p = inside;
      continue;
    }
    local = inside;
    return view;
  }
}

namespace {

// The view a drag is over, kept alive while it shows the drop.
class DragHover {
 public:
  explicit DragHover(DragSource* item) : item_(item) {}
  ~DragHover() { leave(); }
  void moveTo(CView* view, const CPoint& local) {
    auto* target = dynamic_cast<DropTarget*>(view);
    // On a change of view the old one first hears that the drag left. A view that is no DropTarget
    // is not held, so the hover then holds nothing until it reaches a target.
    if (view != view_) {
      leave();
      if (!target) return;
      view_ = view;
      view_->remember();
    }
    if (target) target->dragOver(item_, &local);
  }
  void leave() {
    if (!view_) return;
    // dragOver with no point tells the target that the drag left it, so it can clear its outline.
    if (auto* target = dynamic_cast<DropTarget*>(view_)) target->dragOver(item_, nullptr);
    view_->forget();
    view_ = nullptr;
  }

 private:
  DragSource* item_;
  CView* view_ = nullptr;
};

}  // namespace

void dragRow(CFrame* frame, DragSource* item, CDrawContext* context, int buttons) {
  if (!frame) return;
  setResourceCursor(frame, kDragCursor);
  CPoint position(0, 0);
  if (buttons != 0) {
    DragHover hover(item);
    for (;;) {
      // The buttons are read before the pointer. The pass that sees them released still records
      // and shows its position, so the drop lands where the pointer was at the release. A null
      // context reads 0, which ends the loop after one pass.
      const int held = context ? context->getMouseButtons() : 0;
      position = frame->pollMouseLocation();
      CPoint local;
      hover.moveTo(dropViewAt(frame, position, local), local);
      // Idling the editor keeps views redrawing during the loop, such as a list outlining its
      // target; a frame without an editor only pumps its events.
      if (AEffGUIEditor* editor = frame->getEditor())
        editor->doIdleStuff();
      else
        frame->pumpEvents();
      if (!(held & buttons)) break;
    }
  }
  // The hover's scope has ended, so the last target has heard that the drag left before the frame
  // gets the drop.
  setResourceCursor(frame, kDefaultCursor);
  void* items[1] = {item};
  frame->onDrop(items, 1, kInternalDragType, position);
}

void applySkinOffset(CView* control, SkinLookup& editor, const std::string& section, CRect rect) {
  if (!control) return;
  // A skin places views within a few thousand pixels; larger offsets are clamped so the
  // rectangle arithmetic cannot overflow.
  const int x = std::clamp(editor.getInt(section, "x"), -kMaxSurfaceSide, kMaxSurfaceSide);
  const int y = std::clamp(editor.getInt(section, "y"), -kMaxSurfaceSide, kMaxSurfaceSide);
  rect.offset(x, y);
  control->setViewSize(rect);
  control->setMouseableArea(rect);
  control->setDirty(true);
}

bool stepWithArrows(int& value, const VstKeyCode& key, int min, int max) {
  switch (key.virt) {
    case kVirtKeyLeft:
    // For example, with min 0 and max 63: Up at 0 gives 63, Down at 63 gives 0, Down at 5 gives 6.
    case kVirtKeyUp: value = value <= min ? max : value - 1; return true;
    case kVirtKeyRight:
    case kVirtKeyDown: value = value >= max ? min : value + 1; return true;
    default: return false;
  }
}

void plotAntialiased(SkinControl* control, float x, float y, const CColor& colour, float fade) {
  COffscreenContext* off = control ? control->getOffscreen() : nullptr;
  if (!off || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(fade)) return;
  // Points beyond the surface limit are skipped, so the int conversions below stay in range.
  if (std::fabs(x) > float(kMaxSurfaceSide) || std::fabs(y) > float(kMaxSurfaceSide)) return;
  const int ix = int(std::trunc(x));
  const int iy = int(std::trunc(y));
  // Left of or above the origin, truncation toward zero would give weights beyond 0..1.
  const float wx = std::clamp(1.f - (x - float(ix)), 0.f, 1.f);
  const float wy = std::clamp(1.f - (y - float(iy)), 0.f, 1.f);
  const float s = std::clamp(1.f - fade, 0.f, 1.f);
  // The weights are bilinear and add up to s. For x 10.25, y 4.5 and fade 0, wx is 0.75 and wy
  // 0.5, so pixels (10,4) and (10,5) get 0.375 each, and (11,4) and (11,5) get 0.125 each.
  const struct {
    int dx, dy;
    float w;
  } taps[4] = {{0, 0, s * wx * wy},
               {0, 1, s * wx * (1.f - wy)},
               {1, 0, s * (1.f - wx) * wy},
               {1, 1, s * (1.f - wx) * (1.f - wy)}};
  for (const auto& t : taps) {
    const CPoint p(ix + t.dx, iy + t.dy);
    const CColor old = off->getPoint(p);
    // Each channel moves from the pixel's colour toward the target by the weight, truncated toward
    // zero, so it stays between the two. For example, old 100, target 200 and weight 0.375 give
    // 137.
    auto mix = [&](uint8_t o, uint8_t target) {
      return uint8_t(o + int(std::trunc(float(int(target) - int(o)) * t.w)));
    };
    off->drawPoint(
        p, CColor{mix(old.red, colour.red), mix(old.green, colour.green), mix(old.blue, colour.blue), 0});
  }
}

void drawLine(SkinControl* control, float x0, float y0, float x1, float y1, const CColor& colour,
              float fade) {
  COffscreenContext* off = control ? control->getOffscreen() : nullptr;
  if (!off) return;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  if (antialiasEnabled) {
    // The number of steps follows the vertical span only, at most 1000, and the end point itself
    // is not plotted. For example, from (0, 0) to (3, 2.5): span 2.5 gives n 3, with points at y
    // 0, 0.833 and 1.667.
    const float span = std::fabs(y1 - y0);
    const int n = span >= 999.f ? 1000 : int(std::trunc(span)) + 1;
    const float dx = (x1 - x0) / float(n);
    const float dy = (y1 - y0) / float(n);
    float x = x0;
    float y = y0;
    for (int i = 0; i < n; ++i) {
      plotAntialiased(control, x, y, colour, fade);
      x += dx;
      y += dy;
    }
    return;
  }
  // Coordinates are clamped to the surface limit before truncation, so the int conversion cannot
  // overflow.
  auto coord = [](float v) {
    return int(std::trunc(std::clamp(v, -float(kMaxSurfaceSide), float(kMaxSurfaceSide))));
  };
  off->setFrameColor(colour);
  // A non-zero fade dashes the line; the style goes back to solid afterward, so later drawing on
  // the offscreen is not dashed.
  off->setLineStyle(fade != 0.f ? kLineOnOffDash : kLineSolid);
  off->moveTo(CPoint(coord(x0), coord(y0)));
  off->lineTo(CPoint(coord(x1), coord(y1)));
  off->setLineStyle(kLineSolid);
}

void drawTriangle(CDrawContext* context, int apexX, int apexY, int baseLeftX, int baseY, int baseRightX) {
  if (!context) return;
  // The apex repeats as a fourth point so that polyLine closes the outline; fillPolygon uses only
  // the first three.
  const CPoint points[4] = {{apexX, apexY}, {baseLeftX, baseY}, {baseRightX, baseY}, {apexX, apexY}};
  context->fillPolygon(points, 3);
  context->polyLine(points, 4);
}

void setResourceCursor(CFrame* frame, int id) {
  if (frame) frame->setCursor(id);
}

bool confirmDestructive(const std::string& question) {
  // Only a Yes answer confirms; any other answer counts as No.
  return showMessageBox("Morvo", question.c_str(), BoxKind::Confirm) == BoxAnswer::Yes;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace morvo
