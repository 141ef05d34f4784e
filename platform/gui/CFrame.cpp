/*
 * Implements the outermost container, which owns the back-buffer context and, when a parent handle
 * is given, a native window. Window or test input enters through the handle* methods: they record
 * pointer and button state, open an EventScope on eventDepth_ so a nested event is not dispatched,
 * route to the modal view or the container, and set needsPresent_. idle() pumps events, redraws
 * dirty views from the frame's own origin, presents the buffer only when something was drawn, then
 * performs releases queued with releaseLater. The two file-level frame pointers feed activeFrame()
 * and are cleared when their frame is destroyed.
 */
#include "platform/gui/CFrame.h"

#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/DebugLog.h"
#include "platform/gui/NativeWindow.h"

namespace morvo {

namespace {
// Set by each EventScope and restored to the enclosing scope's frame on exit, so nested handlers
// unwind correctly.
CFrame* gEventFrame = nullptr;  // the frame handling an input event now
// Only a frame with both an editor and a window becomes this, in idle().
CFrame* gIdleFrame = nullptr;   // the editor's frame that idled last

// Counts nested event handling, so releases wait until the outermost handler is done, and
// names the frame whose event it is.
struct EventScope {
  int& depth;
  CFrame* previous;
  // Constructed on the stack around each dispatched event; the destructor decrements the same
  // counter that releasePending() checks.
  EventScope(CFrame* frame, int& d) : depth(d), previous(gEventFrame) {
    ++depth;
    gEventFrame = frame;
  }
  ~EventScope() {
    --depth;
    gEventFrame = previous;
  }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
};
}  // namespace

// A frame in the middle of handling an event wins over the one that last idled.
CFrame* CFrame::activeFrame() { return gEventFrame ? gEventFrame : gIdleFrame; }

CFrame::CFrame(const CRect& size, uintptr_t parentWindow, AEffGUIEditor* editor)
    : CViewContainer(CRect(0, 0, size.width(), size.height()), nullptr),
      editor_(editor),
      parentWindow_(parentWindow) {
  // The container base is built without a frame, so the frame points its own frame_ at itself.
  frame_ = this;
  // A zero size still gets a 1 by 1 buffer, because makeBackBuffer clamps each side to at least 1.
  makeBackBuffer(size.width(), size.height());
  if (parentWindow_ != 0)
    window_ =
        NativeWindow::create(*this, parentWindow_, std::max(1, size.width()), std::max(1, size.height()));
}

// Clearing the globals first means activeFrame() can never return this frame once it is gone.
CFrame::~CFrame() {
  if (gIdleFrame == this) gIdleFrame = nullptr;
  if (gEventFrame == this) gEventFrame = nullptr;
  modalView_ = nullptr;
  focusView_ = nullptr;
  // The modal and focus pointers are already null, so the children are removed without either one
  // still being routed to.
  CViewContainer::removeAll(true);
  releasePending();
  window_.reset();
}

void CFrame::makeBackBuffer(int width, int height) {
  const int w = std::clamp(width, 1, kMaxSurfaceSide);
  // The height is limited by the pixel budget for this width; for example, width 16384 allows at
  // most 1024 rows (2^24 / 16384).
  const int h = std::clamp(height, 1, int(std::min<int64_t>(kMaxSurfaceSide, kMaxSurfacePixels / w)));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  // The context takes its own reference to the surface, so dropping ours on the next line leaves
  // the context as the owner; the previous buffer's context is destroyed here.
  backContext_ = std::make_unique<CDrawContext>(this, s);
  cairo_surface_destroy(s);
}

bool CFrame::setSize(int width, int height) {
  // Zero sides are accepted and checked as 1; for example, 5000 by 5000 (25 million pixels, above
  // 2^24) is refused.
  if (width < 0 || height < 0 || !surfaceSizeFits(std::max(width, 1), std::max(height, 1))) {
    debugLog("frame size %d x %d ignored\n", width, height);
    return false;
  }
  // An unchanged size keeps the buffer and window as they are and still reports success.
  if (size_ == CRect(0, 0, width, height)) return true;
  size_ = CRect(0, 0, width, height);
  mouseableArea_ = size_;
  makeBackBuffer(width, height);
  if (window_) window_->resize(std::max(1, width), std::max(1, height));
  if (editor_) editor_->sizeWindow(width, height);
  setDirty(true);
  return true;
}

void CFrame::setViewSize(const CRect& rect) {
  // The frame's origin is its window's corner; only the size counts.
  setSize(rect.width(), rect.height());
}

void CFrame::showWindow() {
  if (window_) window_->show();
  redraw();
}

void CFrame::setTitle(const char* title) {
  if (window_) window_->setTitle(title);
}

void CFrame::moveWindowTo(int x, int y) {
  if (window_) window_->moveTo(x, y);
}

CPoint CFrame::getScreenSize() const { return window_ ? window_->screenSize() : CPoint(); }

CPoint CFrame::getScreenOrigin() const { return window_ ? window_->screenOrigin() : CPoint(); }

bool CFrame::grabInput(bool on) { return window_ && window_->grabInput(on); }

uintptr_t CFrame::getSystemWindow() const { return window_ ? window_->handle() : 0; }

uintptr_t CFrame::getOuterWindow() const { return window_ ? window_->outerHandle() : 0; }

bool CFrame::setModalView(CView* view) {
  // Only setting a view while another is modal is refused; passing null always succeeds.
  if (view && modalView_) return false;
  clickCount_ = 0;  // a press on what comes next starts a new double click
  if (modalView_) {
    // modalView_ is cleared before removal, and release is false, so the caller keeps ownership of
    // the old view.
    CView* old = modalView_;
    modalView_ = nullptr;
    CViewContainer::removeView(old, false);
  }
  modalView_ = view;
  if (view) {
    // The modal view joins the frame above everything else.
    if (!isChild(view)) CViewContainer::addView(view);
    view->setDirty(true);
  }
  return true;
}

void CFrame::setFocusView(CView* view) {
  if (view == focusView_) return;
  clickCount_ = 0;
  CView* old = focusView_;
  // focusView_ changes before looseFocus(); if that call moves the focus somewhere else, the new
  // view does not get takeFocus().
  focusView_ = view;
  if (old) old->looseFocus();
  if (view && focusView_ == view) view->takeFocus();
}

void CFrame::holdKeyboard(CView* holder) {
  if (!holder) return;
  keyboardHolder_ = holder;
  if (window_) window_->holdKeyboardFocus(true);
}

bool CFrame::isViewable() const { return window_ && window_->isViewable(); }

void CFrame::releaseKeyboard(CView* holder) {
  // Only the current holder can let go; any other view is ignored.
  if (!holder || holder != keyboardHolder_) return;
  keyboardHolder_ = nullptr;
  if (window_) window_->holdKeyboardFocus(false);
}

void CFrame::viewVanishing(CView* view) {
  // Walks the parent chain, so a view deep inside `view` also counts.
  auto inside = [view](CView* v) {
    for (; v; v = v->getParentView())
      if (v == view) return true;
    return false;
  };
  if (inside(focusView_)) focusView_ = nullptr;
  if (inside(modalView_)) modalView_ = nullptr;
  // Goes through releaseKeyboard so that the window gives the system keyboard focus back as well.
  if (inside(keyboardHolder_)) releaseKeyboard(keyboardHolder_);
}

bool CFrame::removeView(CView* view, bool release) { return CViewContainer::removeView(view, release); }

void CFrame::removeAll(bool release) { CViewContainer::removeAll(release); }

long CFrame::onKeyDown(VstKeyCode& key) {
  CView* target = modalView_ ? modalView_ : focusView_;
  return target ? target->onKeyDown(key) : -1;
}

long CFrame::onKeyUp(VstKeyCode& key) {
  CView* target = modalView_ ? modalView_ : focusView_;
  return target ? target->onKeyUp(key) : -1;
}

bool CFrame::onWheel(float distance) {
  const CPoint where = pollMouseLocation();
  CDrawContext* ctx = backContext_.get();
  // Wheel handlers draw from the frame origin; the clip rectangle is left as it is.
  ctx->setOffset(CPoint());
  EventScope scope(this, eventDepth_);
  bool r = false;
  if (modalView_) {
    // Under a modal view, wheel input outside it is dropped rather than passed to the other
    // children.
    if (modalView_->hitTest(where)) r = modalView_->onWheel(ctx, where, distance);
  } else {
    r = CViewContainer::onWheel(ctx, where, distance);
  }
  return r;
}

bool CFrame::onDrop(void** items, long count, long type, CPoint& where) {
  if (modalView_) {
    if (!modalView_->hitTest(where)) return false;
    CPoint local = where;
    return modalView_->onDrop(items, count, type, local);
  }
  return CViewContainer::onDrop(items, count, type, where);
}

void CFrame::mouse(CDrawContext* context, CPoint& where) {
  if (modalView_) {
    if (modalView_->getMouseEnabled() && modalView_->hitTest(where)) {
      CView* v = modalView_;
      // Holds a reference across the handler, because the view may release itself while handling
      // the click.
      v->remember();
      v->mouse(context, where);
      v->forget();
    }
    return;
  }
  CViewContainer::mouse(context, where);
}

void CFrame::setDropActive(bool on) {
  dropActive_ = on;
  if (window_) window_->setDropActive(on);
}

void CFrame::beginEdit(long tag) {
  if (editor_) editor_->beginEdit(tag);
}

void CFrame::endEdit(long tag) {
  if (editor_) editor_->endEdit(tag);
}

void CFrame::setCursor(int id) {
  cursor_ = id;
  if (window_) window_->setCursor(id);
}

bool CFrame::pumpEvents(bool inputAllowed) {
  // Clearing this lets pollMouseButtons() query the window again once events are pumped.
  pointerFromEvent_ = false;
  // The hook runs even without a window; tests script the pointer through it.
  if (pumpHook_) pumpHook_();
  if (!window_) return true;
  // Input is dispatched only at event depth 0; pumping from inside a mouse loop serves only
  // exposures and similar events.
  if (window_->pump(inputAllowed && eventDepth_ == 0)) return true;
  // The window reported it was destroyed, so it is dropped.
  window_.reset();
  // No pointer can be read any more: a mouse loop waiting for the release must end.
  buttons_ &= ~(kLButton | kMButton | kRButton);
  return false;
}

namespace {

// A mouse loop idles while it holds the back context with its container's origin: the frame
// draws from its own origin and gives the loop its origin and clip back, so the loop's pointer
// and drawing stay in its coordinates.
class FrameOrigin {
 public:
  explicit FrameOrigin(CDrawContext* context)
      : context_(context), offset_(context->getOffset()), clip_(context->getClipRect()) {
    // Saves the caller's origin and clip first and restores them when the object goes out of
    // scope, including when the draw is left early.
    context_->setOffset(CPoint());
    context_->resetClipRect();
  }
  ~FrameOrigin() {
    context_->setOffset(offset_);
    context_->setClipRect(clip_);
  }
  FrameOrigin(const FrameOrigin&) = delete;
  FrameOrigin& operator=(const FrameOrigin&) = delete;

 private:
  CDrawContext* context_;
  CPoint offset_;
  CRect clip_;
};

}  // namespace

void CFrame::idle(bool inputAllowed) {
  if (editor_ && window_) gIdleFrame = this;
  // Keeps the frame alive until forget() below, after pending releases have run.
  remember();  // an event may end in the frame's own release
  pumpEvents(inputAllowed);
  {
    CDrawContext* ctx = backContext_.get();
    // The scope closes before present(), so a mouse loop's origin and clip are already back when
    // the window is shown.
    FrameOrigin origin(ctx);
    // A mouse loop may have drawn its view at once, straight into the back buffer.
    if (update(ctx) || ctx->takeDrawn()) needsPresent_ = true;
  }
  present();
  releasePending();
  forget();
}

bool CFrame::waitForEvents(const std::vector<CFrame*>& frames, int timeoutMs, int wakeFd) {
  std::vector<pollfd> fds;
  for (CFrame* frame : frames) {
    if (!frame || !frame->window_) continue;
    // Events already queued by the window system return immediately without polling.
    if (frame->window_->hasPendingEvents()) return true;
    const int fd = frame->window_->connectionFd();
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  if (wakeFd >= 0) fds.push_back(pollfd{wakeFd, POLLIN, 0});
  // A negative timeout is treated as 0; an interrupted poll counts as woken, so the caller pumps
  // and waits again.
  const int ready = ::poll(fds.data(), fds.size(), std::max(timeoutMs, 0));
  return ready > 0 || (ready < 0 && errno == EINTR);
}

void CFrame::redraw() {
  CDrawContext* ctx = backContext_.get();
  FrameOrigin origin(ctx);
  draw(ctx);
  needsPresent_ = true;
  present();
}

void CFrame::draw(CDrawContext* context) {
  // Black where no background covers the frame.
  context->setFillColor(kBlackCColor);
  context->fillRect(size_);
  CViewContainer::draw(context);
  // The modal view is a child like the others and was drawn last, on top.
}

bool CFrame::update(CDrawContext* context) {
  bool drew = CViewContainer::update(context);
  // A dirty view below the modal view may have painted over it.
  if (drew && modalView_ && !dirty_) {
    modalView_->draw(context);
  }
  return drew;
}

void CFrame::present() {
  if (!needsPresent_) return;
  needsPresent_ = false;
  // Clears the drawn flag so the next idle does not present the same pixels again.
  backContext_->takeDrawn();
  if (window_) window_->present(backContext_->getSurface());
}

bool CFrame::writePng(const std::filesystem::path& path) const {
  cairo_surface_t* s = backContext_->getSurface();
  // Writes pending cairo drawing into the pixels before they are saved.
  cairo_surface_flush(s);
  return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void CFrame::handleMouseDown(const CPoint& where, int buttons) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  handleMouseDown(where, buttons,
                  uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

void CFrame::handleMouseDown(const CPoint& where, int buttons, uint32_t timeMs) {
  // Modifier bits are excluded, so a double click needs the same button but may change modifiers.
  const int button = buttons & (kLButton | kMButton | kRButton);
  // Example: a press at t=1000 at (10,10), then the same button at t=1300 at (12,13): 300 ≤ 400 ms
  // and offsets 2 and 3 ≤ 4, so the count becomes 2.
  const bool again = clickCount_ > 0 && button == lastClickButtons_ &&
                     timeMs - lastClickTime_ <= kDoubleClickMs &&
                     std::abs(where.h - lastClickPoint_.h) <= kDoubleClickDistance &&
                     std::abs(where.v - lastClickPoint_.v) <= kDoubleClickDistance;
  clickCount_ = again ? clickCount_ + 1 : 1;
  lastClickButtons_ = button;
  lastClickTime_ = timeMs;
  lastClickPoint_ = where;
  pointer_ = where;
  buttons_ = buttons;
  // A press that arrives during another handler only updates the state and click count; it is not
  // dispatched.
  if (eventDepth_ > 0) return;
  EventScope scope(this, eventDepth_);
  remember();
  CDrawContext* ctx = backContext_.get();
  ctx->setOffset(CPoint());
  ctx->resetClipRect();
  // A click away from the focus view takes the focus from it (an open text field ends).
  if (focusView_ && !modalView_) {
    const CRect& r = focusView_->getViewSize();
    // The focus view's size is in its parent's coordinates, so its corner is converted to frame
    // coordinates before the hit test.
    const CPoint corner = focusView_->localToFrame(CPoint(r.left, r.top));
    if (!CRect(corner.h, corner.v, corner.h + r.width(), corner.v + r.height()).pointInside(where))
      setFocusView(nullptr);
  }
  CPoint p = where;
  // Until the handler pumps events, the click's own button state holds: a quick click may
  // be released before we get to query the pointer.
  pointerFromEvent_ = true;
  mouse(ctx, p);
  pointerFromEvent_ = false;
  needsPresent_ = true;
  forget();
}

void CFrame::handleWheel(const CPoint& where, float distance, int modifiers) {
  pointer_ = where;
  // Keeps the buttons currently held and replaces only the modifier bits.
  buttons_ = (buttons_ & (kLButton | kMButton | kRButton)) | modifiers;
  if (eventDepth_ > 0) return;
  onWheel(distance);
  needsPresent_ = true;
}

long CFrame::handleKeyDown(VstKeyCode key) {
  if (eventDepth_ > 0) return -1;
  EventScope scope(this, eventDepth_);
  const long r = onKeyDown(key);
  needsPresent_ = true;
  return r;
}

long CFrame::handleKeyUp(VstKeyCode key) {
  if (eventDepth_ > 0) return -1;
  EventScope scope(this, eventDepth_);
  return onKeyUp(key);
}

void CFrame::handleFileDrop(const std::vector<std::string>& paths, const CPoint& where) {
  if (!dropActive_ || paths.empty() || eventDepth_ > 0) return;
  EventScope scope(this, eventDepth_);
  std::vector<const char*> names;
  names.reserve(paths.size());
  for (const auto& p : paths) names.push_back(p.c_str());
  CPoint at = where;
  // The C strings point into `paths`, which stays alive for the whole call.
  onDrop(reinterpret_cast<void**>(const_cast<char**>(names.data())), long(names.size()), kFileDropType, at);
  needsPresent_ = true;
}

void CFrame::setPointerState(const CPoint& where, int buttons) {
  pointer_ = where;
  buttons_ = buttons;
}

int CFrame::pollMouseButtons() {
  // During a click handler the click's own button state is reported, not the live pointer.
  if (window_ && !pointerFromEvent_) {
    CPoint p;
    int b = 0;
    // If the query fails, the last known state is kept.
    if (window_->queryPointer(p, b)) {
      pointer_ = p;
      buttons_ = b;
    }
  }
  return buttons_;
}

CPoint CFrame::pollMouseLocation() {
  pollMouseButtons();
  return pointer_;
}

namespace {
// The clipboard of frames without a window (headless runs and tests).
std::string& processClipboard() {
  // One static string shared by every frame without a window.
  static std::string text;
  return text;
}
}  // namespace

void CFrame::setClipboardText(const std::string& utf8) {
  if (window_)
    window_->offerClipboard(utf8);
  else
    processClipboard() = utf8;
}

bool CFrame::getClipboardText(std::string& utf8) {
  if (window_) return window_->readClipboard(utf8);
  utf8 = processClipboard();
  // Empty text is reported as no clipboard content.
  return !utf8.empty();
}

void CFrame::releaseLater(CView* view) {
  // Each entry leads to one forget(), so a view queued twice is forgotten twice.
  if (view) pendingRelease_.push_back(view);
}

void CFrame::releasePending() {
  // While any event is still being handled, releases wait; the outermost idle() or destructor
  // performs them later, newest first.
  if (eventDepth_ > 0) return;
  while (!pendingRelease_.empty()) {
    CView* v = pendingRelease_.back();
    pendingRelease_.pop_back();
    v->forget();
  }
}

}  // namespace morvo
