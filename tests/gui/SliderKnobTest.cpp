/*
 * Tests the slider and the animated knob without a display: where a value puts the slider's
 * handle, what both controls draw into the frame's back buffer, how a drag, a wheel turn or a
 * click changes their value, and how they cope with extreme geometry. makeSlider builds a slider
 * from solid bitmaps, and a Listener records each value a control reports. drag drives a drag
 * through the frame's pump hook: handleMouseDown runs the drag loop, and the hook gives that loop
 * a new pointer position and button state on each pass until the button is up. Every frame is
 * released through FramePtr with forget(), never with delete.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "platform/gui/CControls.h"
#include "platform/gui/CFrame.h"

namespace morvo {
namespace {

// Lets unique_ptr release a frame with forget(), the way the tests release all their frames,
// bitmaps and views.
struct FrameDeleter {
  void operator()(CFrame* f) const { f->forget(); }
};
using FramePtr = std::unique_ptr<CFrame, FrameDeleter>;

// Keeps each reported value in order, so an empty list means the control reported nothing.
class Listener : public CControlListener {
 public:
  std::vector<float> values;
  void valueChanged(CDrawContext*, CControl* c) override { values.push_back(c->getValue()); }
};

constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kGreen = 0x00FF00;

// The width times height product is taken in size_t before the vector is sized. The caller owns
// the bitmap and forgets it once a control has it.
CBitmap* solid(int w, int h, uint32_t rgb) {
  return new CBitmap(BmpImage{w, h, std::vector<uint32_t>(std::size_t(w) * std::size_t(h), rgb)});
}

// Splits a 0xRRGGBB value into a CColor so it can be compared with a pixel read back from the back
// buffer.
CColor rgb(uint32_t c) { return CColor{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0}; }

// A 120 by 20 slider at (10, 10) whose 12-pixel handle travels 100 pixels from 4; or the
// same turned upright.
CSlider* makeSlider(Listener* l, int style) {
  const bool horizontal = style & kHorizontal;
  const CRect r = horizontal ? CRect(10, 10, 130, 30) : CRect(10, 10, 30, 130);
  CBitmap* handle = horizontal ? solid(12, 20, kGreen) : solid(20, 12, kGreen);
  CBitmap* back = horizontal ? solid(120, 20, kGrey) : solid(20, 120, kGrey);
  // 14 and 114 less the slider's left edge of 10 give the handle places 4 and 104, where the first
  // test expects the handle at values 0 and 1. The same numbers hold upright, because the top edge
  // is also 10.
  auto* s = new CSlider(r, l, 5, 14, 114, handle, back, CPoint(), style);
  // The test gives up its own hold on both bitmaps once they are passed to the slider.
  handle->forget();
  back->forget();
  return s;
}

struct Step {
  int x, y, buttons;
};

// Presses the left button at `at`, then plays the steps, one a pass of the drag loop; the
// button is released where the last left the pointer.
void drag(CFrame& frame, const CPoint& at, std::initializer_list<Step> steps) {
  std::vector<Step> path(steps);
  std::size_t i = 0;
  CPoint last = at;
  // Each pass plays the next step. Once the steps run out, the hook reports no buttons at the last
  // position, so the loop sees the release and the drag ends.
  frame.setPumpHook([&] {
    if (i < path.size()) {
      last = CPoint(path[i].x, path[i].y);
      frame.setPointerState(last, path[i].buttons);
      ++i;
    } else {
      frame.setPointerState(last, 0);
    }
  });
  // The pointer must already show the left button down, or the loop's first look would see the
  // press as over.
  frame.setPointerState(at, kLButton);
  frame.handleMouseDown(at, kLButton);
  // The hook captures this function's locals by reference, so it has to be removed before they go
  // out of scope.
  frame.setPumpHook(nullptr);
}

// Place = 4 + value × 100, mirrored as 4 + (1 − value) × 100 when inverted. For example, 0.5 gives
// 54..66; 0.75 inverted gives 29..41; 0.25 with offset (2, 3) gives 31 on x and 3 on y.
TEST(Slider, HandleSitsWhereTheValueAndStyleSay) {
  const struct {
    int style;
    float value;
    CPoint offset;
    CRect handle;  // control coordinates
  } cases[] = {
      {kHorizontal | kRight, 0.f, {}, {4, 0, 16, 20}},
      {kHorizontal | kRight, 0.5f, {}, {54, 0, 66, 20}},
      {kHorizontal | kRight, 1.f, {}, {104, 0, 116, 20}},
      {kHorizontal | kRight, 7.f, {}, {104, 0, 116, 20}},  // out of range: clamped
      {kHorizontal, 1.f, {}, {4, 0, 16, 20}},              // inverted: 1 at the left
      {kHorizontal | kRight, 0.25f, {2, 3}, {31, 3, 43, 23}},
      {kBottom, 0.5f, {}, {0, 54, 20, 66}},
      {kVertical, 0.75f, {}, {0, 29, 20, 41}},  // inverted: 1 at the top
      {kRight, 0.f, {}, {0, 4, 20, 16}},        // the system's style 8: upright, not inverted
  };
  // The slider is in no frame here, so the handle rectangle comes from value and style alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    CSlider* s = makeSlider(nullptr, c.style);
    s->setOffsetHandle(c.offset);
    s->setValue(c.value);
    EXPECT_EQ(s->getHandleRect(), c.handle);
    s->forget();
  }
}

TEST(Slider, DrawsBackgroundThenHandleIntoItsRectangle) {
  FramePtr frame(new CFrame(CRect(0, 0, 150, 50), 0, nullptr));
  CSlider* s = makeSlider(nullptr, kHorizontal | kRight);
  frame->addView(s);
  s->setValue(0.5f);
  frame->redraw();
  CDrawContext* c = frame->getBackBufferContext();
  // At 0.5 the handle covers container x 64 to 75, so x 63 and x 76 show the grey background.
  EXPECT_EQ(c->getPoint(CPoint(10 + 53, 20)), rgb(kGrey));
  EXPECT_EQ(c->getPoint(CPoint(10 + 54, 20)), rgb(kGreen));
  EXPECT_EQ(c->getPoint(CPoint(10 + 65, 29)), rgb(kGreen));
  EXPECT_EQ(c->getPoint(CPoint(10 + 66, 20)), rgb(kGrey));
  EXPECT_EQ(c->getPoint(CPoint(9, 20)), kBlackCColor);  // nothing outside the control
  EXPECT_EQ(c->getPoint(CPoint(130, 20)), kBlackCColor);
  EXPECT_FALSE(s->isDirty());

  // A new value is drawn at the next idle; the old handle place shows the background again.
  s->setValue(0.f);
  // setValue only marks the slider dirty, and the idle draws it.
  frame->idle();
  EXPECT_EQ(c->getPoint(CPoint(10 + 60, 20)), rgb(kGrey));
  EXPECT_EQ(c->getPoint(CPoint(10 + 4, 20)), rgb(kGreen));

  // The handle's key-coloured pixels let the background through, unless drawn opaque.
  CBitmap* keyed = solid(12, 20, 0xFF00FF);
  s->setHandle(keyed);
  keyed->forget();
  frame->idle();
  EXPECT_EQ(c->getPoint(CPoint(10 + 4, 20)), rgb(kGrey));
  s->setDrawTransparentHandle(false);
  // Marked dirty so the next idle redraws the slider with the new setting.
  s->setDirty(true);
  frame->idle();
  EXPECT_EQ(c->getPoint(CPoint(10 + 4, 20)), kTransparentKeyColor);
}

// At value 0 the handle's middle is at x 10 + 4 + 6 = 20, and 100 pixels span the whole range. So
// 120 → 95 moves −25, giving 0.75. A free click at 90 puts the middle there: (90 − 20) / 100 =
// 0.7. At 0.505 the middle is at 70.5, so pressing at 70 grabs the handle without moving it.
TEST(Slider, DragsAlongItsAxisAndClamps) {
  const struct {
    const char* name;
    int style;
    float start;
    CPoint press;  // container coordinates
    std::initializer_list<Step> path;
    std::vector<float> reported;
  } cases[] = {
      // The handle's middle is grabbed at value 0 (x 20); right 50 pixels is half the travel.
      {"right raises",
       kHorizontal | kRight,
       0.f,
       {20, 20},
       {{70, 20, kLButton}, {400, 20, kLButton}},
       {0.5f, 1.f}},
      {"left lowers",
       kHorizontal | kRight,
       1.f,
       {120, 20},
       {{95, 25, kLButton}, {-50, 20, kLButton}},
       {0.75f, 0.f}},
      {"inverted: right lowers", kHorizontal, 1.f, {20, 20}, {{45, 20, kLButton}}, {0.75f}},
      // Style 8 runs upright: down raises.
      {"down raises", kRight, 0.f, {20, 20}, {{20, 45, kLButton}, {20, 300, kLButton}}, {0.25f, 1.f}},
      {"inverted upright: up raises", kVertical, 0.f, {20, 120}, {{20, 95, kLButton}}, {0.25f}},
      {"grabbed and released in place", kHorizontal | kRight, 0.505f, {70, 20}, {}, {}},
      {"free click jumps the middle to the pointer", kHorizontal | kRight, 0.f, {90, 20}, {}, {0.7f}},
  };
  // Each case gets a new listener and frame, so reports never carry over from one case to the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listener l;
    FramePtr frame(new CFrame(CRect(0, 0, 200, 200), 0, nullptr));
    CSlider* s = makeSlider(&l, c.style);
    frame->addView(s);
    s->setValue(c.start);
    drag(*frame, c.press, c.path);
    ASSERT_EQ(l.values.size(), c.reported.size());
    for (std::size_t i = 0; i < c.reported.size(); ++i) EXPECT_NEAR(l.values[i], c.reported[i], 1e-6f);
  }
}

TEST(Slider, WithoutFreeClickOnlyTheHandleTakesTheMouse) {
  Listener l;
  FramePtr frame(new CFrame(CRect(0, 0, 200, 50), 0, nullptr));
  CSlider* s = makeSlider(&l, kHorizontal | kRight);
  frame->addView(s);
  s->setFreeClick(false);
  // At value 0 the handle spans x 14 to 25, so a press at 90 misses it. The press at 15 grabs it,
  // and moving 50 pixels gives 0.5.
  drag(*frame, CPoint(90, 20), {{100, 20, kLButton}});
  EXPECT_TRUE(l.values.empty());
  drag(*frame, CPoint(15, 20), {{65, 20, kLButton}});
  ASSERT_EQ(l.values.size(), 1u);
  EXPECT_NEAR(l.values[0], 0.5f, 1e-6f);
  s->setMouseEnabled(false);
  drag(*frame, CPoint(65, 20), {{100, 20, kLButton}});
  EXPECT_EQ(l.values.size(), 1u);
}

// Five 20 by 20 images stacked, each of its own colour.
CBitmap* filmstrip() {
  // Each image is 20 × 20 = 400 pixels of one colour: red i × 50 and blue 255 − i × 50. Image 2,
  // for example, is (100, 0, 155).
  BmpImage img{20, 100, {}};
  for (int i = 0; i < 5; ++i)
    img.pixels.insert(img.pixels.end(), 400, uint32_t(i * 50) << 16 | uint32_t(255 - i * 50));
  return new CBitmap(img);
}

// Geometry from a skin may be anything: drawing and dragging stay in bounds (the sanitizer
// build checks the arithmetic).
TEST(Slider, WildGeometryDrawsAndDragsSafely) {
  // The handle's range and offset take the int limits. Every reported value must still lie in
  // 0..1.
  constexpr int kBig = std::numeric_limits<int>::max();
  constexpr int kSmall = std::numeric_limits<int>::min();
  for (const CPoint offset : {CPoint(kBig, kSmall), CPoint(kSmall, kBig), CPoint(0, 0)}) {
    Listener l;
    FramePtr frame(new CFrame(CRect(0, 0, 150, 50), 0, nullptr));
    CBitmap* handle = solid(12, 20, kGreen);
    auto* s = new CSlider(CRect(10, 10, 130, 30), &l, 1, kSmall, kBig, handle, nullptr, offset,
                          kHorizontal | kRight);
    handle->forget();
    frame->addView(s);
    s->setOffsetHandle(offset);
    for (float v : {0.f, 0.5f, 1.f}) {
      s->setValue(v);
      frame->redraw();
    }
    drag(*frame, CPoint(60, 20), {{kBig / 2, 20, kLButton}, {kSmall / 2, 20, kLButton}});
    for (float v : l.values) EXPECT_TRUE(v >= 0.f && v <= 1.f);
  }
  FramePtr frame(new CFrame(CRect(0, 0, 40, 40), 0, nullptr));
  CBitmap* strip = filmstrip();
  // With its offset at the int limit the knob shows nothing, so the pixel at its centre stays
  // black.
  auto* k = new CAnimKnob(CRect(10, 10, 30, 30), nullptr, 1, 5, 20, strip, CPoint(kBig, kBig));
  strip->forget();
  frame->addView(k);
  frame->redraw();
  EXPECT_EQ(frame->getBackBufferContext()->getPoint(CPoint(20, 20)), kBlackCColor);
}

// The wheel adds distance × wheel step (a tenth with shift) and stops at the range's ends, for
// both controls.
TEST(SliderAndKnob, WheelStepsAndClamps) {
  Listener l;
  FramePtr frame(new CFrame(CRect(0, 0, 200, 200), 0, nullptr));
  CSlider* s = makeSlider(&l, kHorizontal | kRight);
  auto* k = new CAnimKnob(CRect(150, 150, 170, 170), &l, 6, 1, 20, nullptr);
  frame->addView(s);
  frame->addView(k);
  // Both casts are needed so the braced list has a single element type.
  for (CControl* c : {static_cast<CControl*>(s), static_cast<CControl*>(k)}) {
    l.values.clear();
    c->setValue(0.85f);
    const CPoint at = c == s ? CPoint(50, 20) : CPoint(160, 160);
    // Wheel step 0.1: 0.85 → 0.95, then clamped at 1, then 1 − 3 × 0.1 = 0.7. With shift, a tenth:
    // 0.7 + 0.01 = 0.71.
    frame->handleWheel(at, 1.f, 0);
    frame->handleWheel(at, 1.f, 0);
    frame->handleWheel(at, -3.f, 0);
    frame->handleWheel(at, 1.f, kShift);
    ASSERT_EQ(l.values.size(), 4u);
    EXPECT_NEAR(l.values[0], 0.95f, 1e-6f);
    EXPECT_EQ(l.values[1], 1.f);
    EXPECT_NEAR(l.values[2], 0.7f, 1e-6f);
    EXPECT_NEAR(l.values[3], 0.71f, 1e-6f);
  }
}

TEST(AnimKnob, ShowsTheImageNearestTheValue) {
  FramePtr frame(new CFrame(CRect(0, 0, 40, 40), 0, nullptr));
  CBitmap* strip = filmstrip();
  auto* k = new CAnimKnob(CRect(10, 10, 30, 30), nullptr, 1, 5, 20, strip);
  strip->forget();
  frame->addView(k);
  CDrawContext* c = frame->getBackBufferContext();
  const struct {
    float value;
    int image;
  } cases[] = {{0.f, 0}, {0.12f, 0}, {0.13f, 1}, {0.5f, 2}, {0.9f, 4}, {1.f, 4}, {-1.f, 0}, {3.f, 4}};
  for (const auto& t : cases) {
    k->setValue(t.value);
    frame->redraw();
    EXPECT_EQ(k->getImageIndex(), t.image) << t.value;
    EXPECT_EQ(c->getPoint(CPoint(20, 20)), (CColor{uint8_t(t.image * 50), 0, uint8_t(255 - t.image * 50), 0}))
        << t.value;
  }
  // A geometry the strip cannot give draws nothing and reads nothing outside the strip.
  for (auto [n, h] : {std::pair{0, 20}, std::pair{5, 0}, std::pair{5, -20}, std::pair{1000000, 1 << 30}}) {
    k->setNumSubPixmaps(n);
    k->setHeightOfOneImage(h);
    k->setValue(1.f);
    frame->redraw();
    if (n < 1 || h <= 0) {
      EXPECT_EQ(k->getImageIndex(), -1);
    }
    EXPECT_EQ(c->getPoint(CPoint(20, 20)), kBlackCColor) << n << " " << h;
  }
}

// Pressed at (20, 20), each 20 pixels up or right adds 0.1 and each 20 down or left takes it away.
// So down and then left gives 0.4 and then 0.3.
TEST(AnimKnob, LinearDragUpOrRightRaisesAndClamps) {
  const struct {
    const char* name;
    float start;
    std::initializer_list<Step> path;
    std::vector<float> reported;
  } cases[] = {
      {"up raises", 0.5f, {{20, 0, kLButton}}, {0.6f}},
      {"right raises", 0.5f, {{40, 20, kLButton}}, {0.6f}},
      {"down and left lower", 0.5f, {{20, 40, kLButton}, {0, 40, kLButton}}, {0.4f, 0.3f}},
      {"clamps at both ends", 0.5f, {{20, -500, kLButton}, {20, 500, kLButton}}, {1.f, 0.f}},
      {"still pointer reports nothing", 0.5f, {{20, 20, kLButton}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listener l;
    FramePtr frame(new CFrame(CRect(0, 0, 60, 60), 0, nullptr));
    auto* k = new CAnimKnob(CRect(10, 10, 30, 30), &l, 1, 5, 20, nullptr);
    frame->addView(k);
    k->setValue(c.start);
    drag(*frame, CPoint(20, 20), c.path);
    ASSERT_EQ(l.values.size(), c.reported.size());
    for (std::size_t i = 0; i < c.reported.size(); ++i) EXPECT_NEAR(l.values[i], c.reported[i], 1e-6f);
  }
}

}  // namespace
}  // namespace morvo
