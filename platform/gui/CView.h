#pragma once
// Views of the kit: the view base, controls with their listener, and containers.
//
// Ownership: views are reference counted. A new view holds one reference, which addView
// hands to the container; removeView with release drops it (deleting the view at zero).
// A container's mouse, wheel and drop dispatch goes to the topmost mouse-enabled child under
// the point, with the point converted to the container's own coordinates, which is the point
// every handler receives (the coordinates of the view's enclosing container).
//
// Threads: GUI thread only, except setValue/setDirty on controls, which other threads may
// call only through the editor's queued notifications. Locks: none.
#include <vector>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/GuiTypes.h"

namespace morvo {

class CFrame;
class CViewContainer;

// The message text of the kit's own container query; containers answer it with
// kMessageNotified, every other view with kMessageUnknown.
extern const char kMsgCheckIfViewContainer[];

class CView {
 public:
  explicit CView(const CRect& size);
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  virtual void draw(CDrawContext* context);
  virtual void mouse(CDrawContext* context, CPoint& where);
  virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance);
  // 1 when handled, -1 when not.
  virtual long onKeyDown(VstKeyCode& key);
  virtual long onKeyUp(VstKeyCode& key);
  virtual bool onDrop(void** items, long count, long type, CPoint& where);
  virtual long notify(CView* sender, const void* message);
  // The frame's focus arrives or leaves (CFrame::setFocusView).
  virtual void takeFocus() {}
  virtual void looseFocus() {}
  // Draws the view when it is dirty; true when something was drawn.
  virtual bool update(CDrawContext* context);

  virtual bool isDirty() const { return dirty_; }
  virtual void setDirty(bool dirty = true) { dirty_ = dirty; }

  virtual bool attached(CView* parent);
  virtual bool removed(CView* parent);
  bool isAttached() const { return attached_; }

  virtual void setViewSize(const CRect& rect);
  const CRect& getViewSize() const { return size_; }
  void getViewSize(CRect& r) const { r = size_; }
  virtual void setMouseableArea(const CRect& rect) { mouseableArea_ = rect; }
  const CRect& getMouseableArea() const { return mouseableArea_; }
  // Whether `where` (in the enclosing container's coordinates) hits the view.
  virtual bool hitTest(const CPoint& where) const { return mouseableArea_.pointInside(where); }

  void setMouseEnabled(bool on) { mouseEnabled_ = on; }
  bool getMouseEnabled() const { return mouseEnabled_; }
  void setTransparency(bool on) { transparent_ = on; }
  bool getTransparency() const { return transparent_; }

  // The view keeps a reference to its background while it shows it.
  virtual void setBackground(CBitmap* bitmap);
  CBitmap* getBackground() const { return background_; }

  CFrame* getFrame() const { return frame_; }
  void setFrame(CFrame* frame) { frame_ = frame; }
  CView* getParentView() const { return parent_; }
  void setParentView(CView* parent) { parent_ = parent; }

  // Adds the left and top of this view's enclosing views to `p` (a point in this view's
  // enclosing container) to give frame coordinates.
  CPoint localToFrame(const CPoint& p) const;

  void remember() { ++refCount_; }
  void forget();
  int getNbReference() const { return refCount_; }

  virtual bool isContainer() const { return false; }

 protected:
  virtual ~CView();

  CRect size_;
  CRect mouseableArea_;
  CFrame* frame_ = nullptr;
  CView* parent_ = nullptr;
  CBitmap* background_ = nullptr;
  bool dirty_ = true;
  bool mouseEnabled_ = true;
  bool transparent_ = false;
  bool attached_ = false;

 private:
  int refCount_ = 1;
};

class CControl;

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
};

class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
           CBitmap* background = nullptr);

  // Virtual so that a control wrapping another (a slider or knob chosen by the skin) can pass
  // them on.
  virtual void setValue(float v) { value_ = v; }
  virtual float getValue() const { return value_; }
  virtual void setMin(float v) { min_ = v; }
  virtual float getMin() const { return min_; }
  virtual void setMax(float v) { max_ = v; }
  virtual float getMax() const { return max_; }
  virtual void setOldValue(float v) { oldValue_ = v; }
  virtual float getOldValue() const { return oldValue_; }
  virtual void setDefaultValue(float v) { defaultValue_ = v; }
  virtual float getDefaultValue() const { return defaultValue_; }
  void setWheelInc(float v) { wheelInc_ = v; }
  float getWheelInc() const { return wheelInc_; }
  virtual void setTag(long tag) { tag_ = tag; }
  long getTag() const { return tag_; }
  void setListener(CControlListener* l) { listener_ = l; }
  CControlListener* getListener() const { return listener_; }

  // Clamps the value to min..max.
  void bounceValue();
  // Dirty while the value differs from the one last drawn, or when marked.
  bool isDirty() const override;
  void setDirty(bool dirty = true) override;

  // Wheel: value + distance × wheel step, clamped, reported to the listener.
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

  // Tell the host through the frame that a gesture on this control starts or ends.
  void beginEdit();
  void endEdit();

 protected:
  void report(CDrawContext* context);

  CControlListener* listener_;
  long tag_;
  float value_ = 0.f;
  float oldValue_ = 1.f;
  float min_ = 0.f;
  float max_ = 1.f;
  float defaultValue_ = 0.5f;
  float wheelInc_ = 0.1f;
};

class CViewContainer : public CView {
 public:
  CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);

  // Takes over the view's reference; the view is drawn above the earlier children.
  virtual bool addView(CView* view);
  // Unlinks the view; with `release` drops the container's reference.
  virtual bool removeView(CView* view, bool release = true);
  virtual void removeAll(bool release = true);
  bool isChild(const CView* view) const;
  int getNbViews() const { return int(children_.size()); }
  CView* getView(int index) const;
  const std::vector<CView*>& children() const { return children_; }
  // The topmost mouse-enabled child under `where` (in this container's own coordinates).
  CView* getViewAt(const CPoint& where) const;

  void draw(CDrawContext* context) override;
  bool update(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;
  bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
  bool onDrop(void** items, long count, long type, CPoint& where) override;
  long notify(CView* sender, const void* message) override;
  bool attached(CView* parent) override;
  bool removed(CView* parent) override;
  bool isContainer() const override { return true; }

  // Kept for the kit's interface: containers always draw straight into the frame and
  // redraw only their dirty children.
  void setMode(int) {}
  void setOffscreenDrawing(bool) {}

  // Propagates the frame pointer to this container and every descendant.
  void setFrameRecursive(CFrame* frame);

 protected:
  ~CViewContainer() override;
  // Draws the background picture (or nothing) under the children, in context coordinates.
  virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);

  std::vector<CView*> children_;
};

}  // namespace morvo
