/*
 * Exercises the CFrame view tree without a window: hit testing and local coordinates, modal and
 * focus routing of keys, view lifetime through reference counts, drops, idle redraw, the wheel,
 * mouse loops that pump or idle the frame, the editor bridge, and URI list parsing. Probe logs
 * every event into a shared Log with the point it got, so an expected string names both the
 * receiving view and its coordinates, and its destructor counts releases. FramePtr forgets its
 * frame at scope end, and views added to it are not released separately.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/UriList.h"

namespace morvo {
namespace {

// Outlives every Probe; destroyed rises by one per Probe destructor, so tests can tell a view was
// released, not just removed.
struct Log {
  std::vector<std::string> events;
  int destroyed = 0;
};

// Records what reaches it, with the point it was given.
class Probe : public CControl {
 public:
  Probe(const CRect& r, Log& log, std::string name) : CControl(r), log_(log), name_(std::move(name)) {}
  // Logs both the passed point and the context's pointer location, so the tests check that the two
  // agree.
  void mouse(CDrawContext* ctx, CPoint& where) override {
    CPoint loc;
    ctx->getMouseLocation(loc);
    log_.events.push_back(name_ + " mouse " + std::to_string(where.h) + "," + std::to_string(where.v) +
                          " loc " + std::to_string(loc.h) + "," + std::to_string(loc.v));
  }
  long onKeyDown(VstKeyCode& k) override {
    log_.events.push_back(name_ + " key " + std::to_string(k.character));
    // Returning 1 marks the key as handled; the modal test expects handleKeyDown to pass that 1
    // back.
    return 1;
  }
  bool onDrop(void** items, long count, long type, CPoint& where) override {
    std::string s = name_ + " drop " + std::to_string(type) + " " + std::to_string(where.h) + "," +
                    std::to_string(where.v);
    // Only file drops carry C strings; for other types the items are opaque, so only type and
    // point are logged.
    if (type == kFileDropType)
      for (long i = 0; i < count; ++i) s += std::string(" ") + static_cast<const char*>(items[i]);
    log_.events.push_back(s);
    return true;
  }
  void draw(CDrawContext* ctx) override {
    log_.events.push_back(name_ + " draw");
    CControl::draw(ctx);
  }

 protected:
  // The protected destructor means a Probe cannot be deleted directly; it ends through forget,
  // which the counts observe.
  ~Probe() override { ++log_.destroyed; }

 private:
  Log& log_;
  std::string name_;
};

struct FrameDeleter {
  // Frames are reference counted, so the deleter forgets rather than deletes.
  void operator()(CFrame* f) const { f->forget(); }
};
using FramePtr = std::unique_ptr<CFrame, FrameDeleter>;

FramePtr makeFrame(int w = 100, int h = 80) { return FramePtr(new CFrame(CRect(0, 0, w, h), 0, nullptr)); }

TEST(Views, ClicksReachTheTopmostViewInItsContainersCoordinates) {
  Log log;
  auto frame = makeFrame();
  // The page sits at (10,20). A click at (16,26) is local (6,6), inside "below" only; (22,32) is
  // local (12,12), inside both, and "above", added later, wins. (35,45) is local (25,35), covered
  // only by the mouse-disabled probe, so nothing is logged.
  auto* page = new CViewContainer(CRect(10, 20, 60, 70), frame.get());
  auto* below = new Probe(CRect(5, 5, 15, 15), log, "below");
  auto* above = new Probe(CRect(10, 10, 20, 20), log, "above");
  auto* hidden = new Probe(CRect(0, 0, 50, 50), log, "disabled");
  page->addView(below);
  page->addView(above);
  page->addView(hidden);
  hidden->setMouseEnabled(false);
  frame->addView(page);

  frame->handleMouseDown(CPoint(16, 26), kLButton);  // only "below" there
  frame->handleMouseDown(CPoint(22, 32), kLButton);  // both: "above" is on top
  frame->handleMouseDown(CPoint(35, 45), kLButton);  // right/bottom edges are outside
  frame->handleMouseDown(CPoint(5, 5), kLButton);    // outside the page
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[0], "below mouse 6,6 loc 6,6");
  EXPECT_EQ(log.events[1], "above mouse 12,12 loc 12,12");
  // Adds the page's (10,20) back to the local point.
  EXPECT_EQ(above->localToFrame(CPoint(12, 12)), CPoint(22, 32));
  EXPECT_EQ(above->getFrame(), frame.get());
}

TEST(Views, ModalViewTakesAllInputAndLeavesWithoutRelease) {
  Log log;
  auto frame = makeFrame();
  auto* under = new Probe(CRect(0, 0, 100, 80), log, "under");
  auto* modal = new Probe(CRect(20, 20, 40, 40), log, "modal");
  auto* other = new Probe(CRect(0, 0, 1, 1), log, "other");
  frame->addView(under);
  frame->setFocusView(under);
  EXPECT_TRUE(frame->setModalView(modal));
  // A second modal view is refused while one is set.
  EXPECT_FALSE(frame->setModalView(other));
  // Outside the modal's rect; the expected log shows that neither "under" nor the modal got this
  // click.
  frame->handleMouseDown(CPoint(5, 5), kLButton);
  frame->handleMouseDown(CPoint(25, 25), kLButton);
  VstKeyCode k;
  k.character = 'a';
  EXPECT_EQ(frame->handleKeyDown(k), 1);
  // 97 is 'a'.
  EXPECT_EQ((std::vector<std::string>{"modal mouse 25,25 loc 25,25", "modal key 97"}), log.events);

  // Clearing the modal view takes it out of the frame without releasing it, so destroyed stays 0.
  EXPECT_TRUE(frame->setModalView(nullptr));
  EXPECT_FALSE(frame->isChild(modal));
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(frame->handleKeyDown(k), 1);  // back to the focus view
  EXPECT_EQ(log.events.back(), "under key 97");
  frame->setFocusView(nullptr);
  // With no focus view, the key comes back unhandled as -1.
  EXPECT_EQ(frame->handleKeyDown(k), -1);
  modal->forget();
  other->forget();
  // modal and other end here; "under" ends with the frame, making 3.
  EXPECT_EQ(log.destroyed, 2);
  frame.reset();
  EXPECT_EQ(log.destroyed, 3);
}

TEST(Views, RemovingAContainerClearsFocusInsideIt) {
  Log log;
  auto frame = makeFrame();
  auto* page = new CViewContainer(CRect(0, 0, 50, 50), frame.get());
  auto* p = new Probe(CRect(0, 0, 10, 10), log, "p");
  page->addView(p);
  frame->addView(page);
  frame->setFocusView(p);
  // The extra reference keeps the page alive through removeView(page, true), which clears the
  // focus held by p inside it.
  page->remember();
  frame->removeView(page, true);
  EXPECT_EQ(frame->getFocusView(), nullptr);
  EXPECT_EQ(log.destroyed, 0);  // the page is still held
  page->forget();
  // The one count is p, released together with the page's last reference.
  EXPECT_EQ(log.destroyed, 1);
}

TEST(Views, DropsGoToTheViewUnderThePoint) {
  Log log;
  auto frame = makeFrame();
  auto* page = new CViewContainer(CRect(50, 0, 100, 80), frame.get());
  page->addView(new Probe(CRect(0, 0, 50, 80), log, "right"));
  frame->addView(page);
  frame->handleFileDrop({"/tmp/a.fxp"}, CPoint(60, 10));
  EXPECT_TRUE(log.events.empty());  // file drops only once switched on
  frame->setDropActive(true);
  // The page starts at x 50, so (60,10) reaches the probe as local (10,10), with the paths in
  // order; the log shows this drop's type as 0.
  frame->handleFileDrop({"/tmp/a.fxp", "/tmp/b c.fxb"}, CPoint(60, 10));
  int item = 7;
  void* items[1] = {&item};
  CPoint at(70, 5);
  EXPECT_TRUE(frame->onDrop(items, 1, kInternalDragType, at));
  CPoint nowhere(10, 10);
  // No view lies at (10,10), so onDrop reports false and logs nothing.
  EXPECT_FALSE(frame->onDrop(items, 1, kInternalDragType, nowhere));
  EXPECT_EQ((std::vector<std::string>{"right drop 0 10,10 /tmp/a.fxp /tmp/b c.fxb", "right drop 1000 20,5"}),
            log.events);
}

TEST(Views, IdleRedrawsOnlyDirtyViews) {
  Log log;
  auto frame = makeFrame();
  auto* a = new Probe(CRect(0, 0, 10, 10), log, "a");
  auto* b = new Probe(CRect(10, 0, 20, 10), log, "b");
  frame->addView(a);
  frame->addView(b);
  // New views start dirty, so the first idle draws both in order of addition.
  frame->idle();
  EXPECT_EQ((std::vector<std::string>{"a draw", "b draw"}), log.events);
  log.events.clear();
  frame->idle();
  EXPECT_TRUE(log.events.empty());
  // Only b is drawn on the next idle.
  b->setValue(0.5f);  // a new value makes a control dirty
  frame->idle();
  EXPECT_EQ((std::vector<std::string>{"b draw"}), log.events);
}

class Listener : public CControlListener {
 public:
  std::vector<float> values;
  void valueChanged(CDrawContext*, CControl* c) override { values.push_back(c->getValue()); }
};

TEST(Views, WheelStepsAndClamps) {
  Listener l;
  auto frame = makeFrame();
  auto* c = new CControl(CRect(0, 0, 10, 10), &l, 3);
  frame->addView(c);
  c->setValue(0.95f);
  // The wheel goes to the control under the pointer, so the pointer is placed inside it first.
  frame->setPointerState(CPoint(5, 5), 0);
  frame->onWheel(1.f);
  frame->onWheel(-2.f);
  ASSERT_EQ(l.values.size(), 2u);
  EXPECT_FLOAT_EQ(l.values[0], 1.f);
  // From 0.95 one step up clamps at 1.0, and two steps down give 0.8, so the expectations imply
  // 0.1 per step.
  EXPECT_FLOAT_EQ(l.values[1], 0.8f);
  EXPECT_FLOAT_EQ(c->getDefaultValue(), 0.5f);
}

// A mouse loop that polls the buttons and pumps events, as the editor's drag handlers do; the
// view asks for its own release from inside the loop.
class Dragger : public CView {
 public:
  Dragger(const CRect& r, int& passes) : CView(r), passes_(passes) {}
  // Polls the buttons and pumps until the left button is up; each pump runs the test's hook.
  void mouse(CDrawContext* ctx, CPoint&) override {
    while (ctx->getMouseButtons() & kLButton) {
      ++passes_;
      getFrame()->pumpEvents();
    }
    CFrame* f = getFrame();
    // Removed without release, then handed to releaseLater, so the view still exists while this
    // handler runs.
    f->removeView(this, false);
    f->releaseLater(this);
    EXPECT_GE(getNbReference(), 1);  // still alive until the event is done
  }

 private:
  int& passes_;
};

TEST(Views, MouseLoopsPollThePointerAndReleaseLater) {
  auto frame = makeFrame();
  int passes = 0;
  frame->addView(new Dragger(CRect(0, 0, 10, 10), passes));
  int pumps = 0;
  frame->setPumpHook([&] {
    // The third pump releases the button, so the loop makes exactly 3 passes.
    if (++pumps == 3) frame->setPointerState(CPoint(4, 4), 0);
  });
  frame->handleMouseDown(CPoint(1, 1), kLButton);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(frame->getNbViews(), 0);
}

// A loop in a view inside a page idles the frame, which draws from its own origin: the loop
// still reads the pointer in its container's coordinates afterwards.
class Poller : public CView {
 public:
  Poller(const CRect& r, std::vector<CPoint>& seen) : CView(r), seen_(seen) {}
  // Reads the pointer, idles the frame, and reads again; both reads must give the same local
  // point.
  void mouse(CDrawContext* ctx, CPoint&) override {
    for (int pass = 0; pass < 2; ++pass) {
      CPoint p;
      ctx->getMouseLocation(p);
      seen_.push_back(p);
      getFrame()->idle();
    }
  }

 private:
  std::vector<CPoint>& seen_;
};

TEST(Views, AMouseLoopKeepsItsCoordinatesAcrossTheFramesIdle) {
  auto frame = makeFrame();
  auto* page = new CViewContainer(CRect(30, 20, 90, 60), frame.get());
  frame->addView(page);
  std::vector<CPoint> seen;
  page->addView(new Poller(CRect(0, 0, 40, 30), seen));
  // The page sits at (30,20), so (35,25) is (5,5) in the page's coordinates before and after the
  // idle.
  frame->handleMouseDown(CPoint(35, 25), kLButton);
  EXPECT_EQ(seen, (std::vector<CPoint>{CPoint(5, 5), CPoint(5, 5)}));
}

// Idles the frame from its mouse handler, as a drag does between polls, then paints itself into
// the context the click came with.
class PaintsAfterIdle : public CView {
 public:
  using CView::CView;
  // size_ is in the page's coordinates, so the fill lands right only if the context keeps the page
  // offset after idle.
  void mouse(CDrawContext* ctx, CPoint&) override {
    getFrame()->idle();
    ctx->setFillColor(CColor{255, 0, 0, 0});
    ctx->fillRect(size_);
  }
};

TEST(Views, AViewPaintsInPlaceAfterIdlingInItsMouseLoop) {
  auto frame = makeFrame();
  auto* page = new CViewContainer(CRect(50, 40, 90, 70), frame.get());
  frame->addView(page);
  page->addView(new PaintsAfterIdle(CRect(10, 10, 20, 20)));
  // The view's rect (10,10)-(20,20) in the page at (50,40) covers frame pixels (60,50)-(70,60),
  // which include (65,55).
  frame->handleMouseDown(CPoint(65, 55), kLButton);
  cairo_surface_t* s = frame->getBackBufferContext()->getSurface();
  cairo_surface_flush(s);
  // Reads one 32-bit pixel from the back buffer and masks off the top byte, keeping the color.
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                             y * cairo_image_surface_get_stride(s))[x] &
           0xFFFFFF;
  };
  EXPECT_EQ(pixel(65, 55), 0xFF0000u);
  // (15,15) is the view's local rect taken as frame coordinates; it must stay unpainted.
  EXPECT_NE(pixel(15, 15), 0xFF0000u);
}

class Editor : public AEffGUIEditor {
 public:
  Editor() : AEffGUIEditor(nullptr) {}
  // Records every editor callback in order of arrival.
  std::vector<std::string> calls;
  void beginEdit(long i) override { calls.push_back("begin " + std::to_string(i)); }
  void endEdit(long i) override { calls.push_back("end " + std::to_string(i)); }
  bool sizeWindow(int w, int h) override {
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  }
  void update() override { calls.push_back("update"); }
  // Sets the protected frame_ the editor's onKeyDown and idle work through.
  void attach(CFrame* f) { frame_ = f; }
};

TEST(Views, EditorForwardsGesturesSizesAndPendingUpdates) {
  Editor ed;
  VstKeyCode k;
  // Without a frame the key is unhandled.
  EXPECT_EQ(ed.onKeyDown(k), -1);  // no frame yet
  auto frame = FramePtr(new CFrame(CRect(), 0, &ed));
  ed.attach(frame.get());
  auto* c = new CControl(CRect(0, 0, 5, 5), nullptr, 42);
  frame->addView(c);
  // Begin and end of an edit reach the editor with the control's tag 42.
  c->beginEdit();
  c->endEdit();
  EXPECT_TRUE(frame->setSize(320, 200));
  // A negative width is refused before the editor is asked, so no size call is logged.
  EXPECT_FALSE(frame->setSize(-1, 10));
  ed.postUpdate();
  ed.idle();
  // The posted update reaches the editor once over the two idles.
  ed.idle();
  EXPECT_EQ((std::vector<std::string>{"begin 42", "end 42", "size 320x200", "update"}), ed.calls);
  // Resizing also resizes the back buffer.
  EXPECT_EQ(frame->getBackBufferContext()->getWidth(), 320);
  ERect* r = nullptr;
  EXPECT_TRUE(ed.getRect(&r));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ed.onKeyDown(k), -1);  // a frame without a focus view
  ed.attach(nullptr);
}

TEST(Views, ContainerAnswersTheKitQueryOnly) {
  auto frame = makeFrame();
  auto* page = new CViewContainer(CRect(), frame.get());
  auto* v = new CView(CRect());
  // Only a container answers the container query; other messages and plain views return
  // kMessageUnknown.
  EXPECT_EQ(page->notify(nullptr, kMsgCheckIfViewContainer), kMessageNotified);
  EXPECT_EQ(page->notify(nullptr, "other"), kMessageUnknown);
  EXPECT_EQ(v->notify(nullptr, kMsgCheckIfViewContainer), kMessageUnknown);
  // Neither view was added to the frame, so each is forgotten by hand.
  v->forget();
  page->forget();
}

TEST(UriList, KeepsLocalFilesOnly) {
  // Comment lines are skipped and both CRLF and LF end a line. %20 decodes to a space, and
  // localhost counts as local, while http and other hosts are dropped. A broken escape like %2 is
  // kept literally, but a %00 drops the whole entry.
  const auto paths = parseUriList(
      "# comment\r\nfile:///home/u/My%20Bank.fxb\r\nfile://localhost/tmp/a.fxp\n"
      "http://example.org/x\nfile://otherhost/tmp/b\nfile:/tmp/c%2\nfile:///bad%00name\n");
  EXPECT_EQ((std::vector<std::string>{"/home/u/My Bank.fxb", "/tmp/a.fxp", "/tmp/c%2"}), paths);
}

}  // namespace
}  // namespace morvo
