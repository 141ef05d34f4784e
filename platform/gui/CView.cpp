/*
 * Implements the view base, controls and containers: views are reference counted and are freed by
 * forget at zero, controls report value changes to their listener, and containers own their
 * children. A container passes mouse, wheel and drop input to its topmost mouse-enabled child
 * under the point, with the point moved into the container's own coordinates. It draws either all
 * of its children (when it is dirty) or, through update, only the dirty ones. addView must link
 * the parent and the frame before calling attached.
 */
#include "platform/gui/CView.h"

#include <algorithm>

#include "platform/gui/CFrame.h"

namespace morvo {

const char kMsgCheckIfViewContainer[] = "kMsgCheckIfViewContainer";

// ---- CView

CView::CView(const CRect& size) : size_(size), mouseableArea_(size) {}

CView::~CView() {
  // Drops the reference setBackground took on the bitmap.
  if (background_) background_->forget();
}

void CView::draw(CDrawContext* context) {
  if (background_) background_->draw(context, size_);
  // setDirty is virtual, so for a control clearing the flag also records the value just drawn.
  setDirty(false);
}

void CView::mouse(CDrawContext*, CPoint&) {}
bool CView::onWheel(CDrawContext*, const CPoint&, float) { return false; }
long CView::onKeyDown(VstKeyCode&) { return -1; }
long CView::onKeyUp(VstKeyCode&) { return -1; }
bool CView::onDrop(void**, long, long, CPoint&) { return false; }
long CView::notify(CView*, const void*) { return kMessageUnknown; }

bool CView::update(CDrawContext* context) {
  if (!isDirty()) return false;
  draw(context);
  return true;
}

bool CView::attached(CView* parent) {
  parent_ = parent;
  attached_ = true;
  return true;
}

bool CView::removed(CView*) {
  parent_ = nullptr;
  attached_ = false;
  return true;
}

void CView::setViewSize(const CRect& rect) {
  size_ = rect;
  setDirty(true);
}

void CView::setBackground(CBitmap* bitmap) {
  // Returning early on the same bitmap stops the forget below from freeing the bitmap that is
  // being kept; the new one is remembered before the old is forgotten.
  if (bitmap == background_) return;
  if (bitmap) bitmap->remember();
  if (background_) background_->forget();
  background_ = bitmap;
  setDirty(true);
}

CPoint CView::localToFrame(const CPoint& p) const {
  CPoint r = p;
  // The walk stops before the root view, whose own position is not added. For example, a control
  // in a container at (10, 20) under the frame turns p = (5, 5) into (15, 25).
  for (const CView* v = parent_; v && v->parent_; v = v->parent_) r.offset(v->size_.left, v->size_.top);
  return r;
}

void CView::forget() {
  // At zero the view deletes itself, so the caller must not touch it afterwards.
  if (--refCount_ <= 0) delete this;
}

// ---- CControl

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
  if (background) setBackground(background);
}

void CControl::bounceValue() {
  // For example, with min 0 and max 1, a value of 1.5 becomes 1 and a value of -0.2 becomes 0.
  if (value_ > max_)
    value_ = max_;
  else if (value_ < min_)
    value_ = min_;
}

// oldValue_ starts at 1 and value_ at 0, so a new control counts as dirty until it is first drawn.
bool CControl::isDirty() const { return dirty_ || value_ != oldValue_; }

void CControl::setDirty(bool dirty) {
  dirty_ = dirty;
  if (!dirty) oldValue_ = value_;
}

bool CControl::onWheel(CDrawContext* context, const CPoint&, float distance) {
  if (!mouseEnabled_) return false;
  // For example, a value of 0.5 with distance 2 and step 0.1 gives 0.7, while distance 10 gives
  // 1.5, which is clamped to 1; the listener hears of it either way.
  value_ += distance * wheelInc_;
  bounceValue();
  report(context);
  return true;
}

void CControl::report(CDrawContext* context) {
  if (listener_) listener_->valueChanged(context, this);
}

void CControl::beginEdit() {
  if (frame_) frame_->beginEdit(tag_);
}

void CControl::endEdit() {
  if (frame_) frame_->endEdit(tag_);
}

// ---- CViewContainer

CViewContainer::CViewContainer(const CRect& size, CFrame* frame, CBitmap* background) : CView(size) {
  frame_ = frame;
  if (background) setBackground(background);
}

CViewContainer::~CViewContainer() { CViewContainer::removeAll(true); }

bool CViewContainer::addView(CView* view) {
  // Refuses null, the container itself, and a view it already holds, so no child is listed twice.
  if (!view || view == this || isChild(view)) return false;
  children_.push_back(view);
  view->setParentView(this);
  // The frame is set before attached is called, so an override of attached already sees it.
  if (view->isContainer())
    static_cast<CViewContainer*>(view)->setFrameRecursive(frame_);
  else
    view->setFrame(frame_);
  view->attached(this);
  view->setDirty(true);
  return true;
}

bool CViewContainer::removeView(CView* view, bool release) {
  auto it = std::find(children_.begin(), children_.end(), view);
  if (it == children_.end()) return false;
  children_.erase(it);
  // The frame hears of the removal while the view still exists, before the release below may
  // delete it.
  if (frame_) frame_->viewVanishing(view);
  view->removed(this);
  // Whatever the view covered must be painted again.
  setDirty(true);
  if (release) view->forget();
  return true;
}

// Each removeView erases the last child, so the loop ends after one pass per child.
void CViewContainer::removeAll(bool release) {
  while (!children_.empty()) removeView(children_.back(), release);
}

bool CViewContainer::isChild(const CView* view) const {
  return std::find(children_.begin(), children_.end(), view) != children_.end();
}

CView* CViewContainer::getView(int index) const {
  if (index < 0 || index >= int(children_.size())) return nullptr;
  return children_[std::size_t(index)];
}

CView* CViewContainer::getViewAt(const CPoint& where) const {
  // The last child added is drawn on top, so searching from the back makes the topmost view win
  // the hit.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if ((*it)->getMouseEnabled() && (*it)->hitTest(where)) return *it;
  return nullptr;
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect) {
  if (background_) background_->draw(context, rect);
}

void CViewContainer::draw(CDrawContext* context) {
  drawBackgroundRect(context, size_);
  const CPoint saved = context->getOffset();
  const CRect savedClip = context->getClipRect();
  // Children draw clipped to this container and offset to its origin; both settings are restored
  // afterwards for the siblings.
  context->setClipRect(size_.intersect(savedClip));
  context->setOffset(CPoint(saved.h + size_.left, saved.v + size_.top));
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->draw(context);
  context->setOffset(saved);
  context->setClipRect(savedClip);
  // The flag is set directly rather than through setDirty, which a subclass may override.
  dirty_ = false;
}

bool CViewContainer::update(CDrawContext* context) {
  // A dirty container repaints everything; otherwise only the children that report themselves
  // dirty repaint.
  if (dirty_) {
    draw(context);
    return true;
  }
  const CPoint saved = context->getOffset();
  const CRect savedClip = context->getClipRect();
  context->setClipRect(size_.intersect(savedClip));
  context->setOffset(CPoint(saved.h + size_.left, saved.v + size_.top));
  bool drew = false;
  // Using |= instead of || makes every child get its update, without stopping at the first one
  // that draws.
  for (std::size_t i = 0; i < children_.size(); ++i) drew |= children_[i]->update(context);
  context->setOffset(saved);
  context->setClipRect(savedClip);
  return drew;
}

void CViewContainer::mouse(CDrawContext* context, CPoint& where) {
  CView* view = getViewAt(CPoint(where.h - size_.left, where.v - size_.top));
  if (!view) return;
  CPoint local(where.h - size_.left, where.v - size_.top);
  const CPoint saved = context->getOffset();
  context->setOffset(CPoint(saved.h + size_.left, saved.v + size_.top));
  // The extra reference keeps the child alive if its handler removes it from this container during
  // the call.
  view->remember();
  view->mouse(context, local);
  view->forget();
  context->setOffset(saved);
}

bool CViewContainer::onWheel(CDrawContext* context, const CPoint& where, float distance) {
  const CPoint local(where.h - size_.left, where.v - size_.top);
  CView* view = getViewAt(local);
  if (!view) return false;
  const CPoint saved = context->getOffset();
  context->setOffset(CPoint(saved.h + size_.left, saved.v + size_.top));
  view->remember();
  const bool r = view->onWheel(context, local, distance);
  view->forget();
  context->setOffset(saved);
  return r;
}

bool CViewContainer::onDrop(void** items, long count, long type, CPoint& where) {
  CPoint local(where.h - size_.left, where.v - size_.top);
  CView* view = getViewAt(local);
  if (!view) return false;
  view->remember();
  // Drop handling passes no draw context, so only the point is moved into this container's
  // coordinates.
  const bool r = view->onDrop(items, count, type, local);
  view->forget();
  return r;
}

long CViewContainer::notify(CView*, const void* message) {
  // Compares addresses, not text, so only this exact array is answered.
  return message == static_cast<const void*>(kMsgCheckIfViewContainer) ? kMessageNotified : kMessageUnknown;
}

bool CViewContainer::attached(CView* parent) { return CView::attached(parent); }
bool CViewContainer::removed(CView* parent) { return CView::removed(parent); }

void CViewContainer::setFrameRecursive(CFrame* frame) {
  frame_ = frame;
  for (CView* c : children_) {
    // Nested containers pass the frame down, so views added earlier to a subtree also learn which
    // frame they belong to.
    if (c->isContainer())
      static_cast<CViewContainer*>(c)->setFrameRecursive(frame);
    else
      c->setFrame(frame);
  }
}

}  // namespace morvo
