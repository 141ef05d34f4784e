/*
 * Tests the editor's drawing and view plumbing against in-memory offscreen contexts, checking
 * results by reading pixels back. It covers control message dispatch, arrow-key stepping,
 * antialiased and plain lines, triangles, bitmap-font glyph cutting and text fitting, skin-driven
 * page and frame sizing, and painting over a page background. It also covers row dragging and
 * frame coordinates. The SkinPages fixture writes a skin folder with an ini and an 8x6 bitmap
 * before each test and drops its editor afterwards, so every page test reads the same sections.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "editor/BitmapFont.h"
#include "editor/SkinControl.h"
#include "editor/SkinPages.h"
#include "editor/SkinSettings.h"
#include "platform/gui/DebugLog.h"
#include "tests/editor/SkinTestSupport.h"
#include "tests/editor/ViewFixtures.h"
#include "tests/gui/BmpTestData.h"
#include "tests/gui/GoldenImage.h"

namespace morvo {
namespace {

constexpr CColor kRed{255, 0, 0, 0};

// Releases the frame through forget() rather than delete, so FramePtr ends a frame the same way
// the other tests end views by hand.
struct FrameDeleter {
  void operator()(CFrame* f) const { f->forget(); }
};
using FramePtr = std::unique_ptr<CFrame, FrameDeleter>;

// A control whose content is whatever the test puts into `paint`.
class TestControl : public SkinControl {
 public:
  TestControl() : SkinControl(nullptr, 7) {}
  // Left empty, the control draws nothing of its own; tests that paint set it before the frame's
  // idle pass.
  std::function<void(TestControl&, const CRect&)> paint;
  // Message codes in arrival order, compared as a whole sequence by the notify test.
  std::vector<int> messages;
  void drawContent(const CRect& r) override {
    if (paint) paint(*this, r);
  }
  // Returns 5 so a test can tell that a message reached this override rather than being dropped
  // with 0.
  long onControlMessage(CView*, const ControlMessage& m) override {
    messages.push_back(m.code);
    return 5;
  }
  // Gives the control an offscreen outside draw, for the line tests.
  void makeOffscreen(int w, int h) { offscreen = COffscreenContext::create(nullptr, w, h); }
};

TEST(SkinControl, NotifyPassesOnlyControlMessages) {
  auto* c = new TestControl();
  ControlMessage m{kMsgRefresh, 0, 0};
  // Only notifications sent from controlMessageSender() reach onControlMessage; a null sender or
  // the container query yields 0 here.
  EXPECT_EQ(c->notify(nullptr, &m), 0);
  EXPECT_EQ(c->notify(nullptr, kMsgCheckIfViewContainer), 0);
  EXPECT_EQ(c->notify(controlMessageSender(), &m), 5);
  sendRefresh(c);
  auto* page = new ContainerPage();
  page->addView(c);
  broadcastSelect(page, 3, 4);
  // The first refresh is the one from the controlMessageSender() call, the second is from
  // sendRefresh, and the page's broadcast adds the select.
  EXPECT_EQ((std::vector<int>{kMsgRefresh, kMsgRefresh, kMsgSelectIndex}), c->messages);
  // A page answers the kit's container query and ignores codes other than 2.
  EXPECT_EQ(page->notify(nullptr, kMsgCheckIfViewContainer), kMessageNotified);
  EXPECT_EQ(sendControlMessage(page, ControlMessage{kMsgRefresh, 0, 0}), 0);
  page->forget();
}

// Range 0..9: Left and Up step down, Right and Down step up, wrapping at both ends (0 Left gives
// 9, 9 Down gives 0); other keys return false and leave the value.
TEST(SkinControl, StepWithArrowsWraps) {
  const struct {
    int value;
    uint8_t virt;
    bool handled;
    int result;
  } cases[] = {{0, kVirtKeyLeft, true, 9},  {0, kVirtKeyUp, true, 9},
               {5, kVirtKeyLeft, true, 4},  {9, kVirtKeyDown, true, 0},
               {9, kVirtKeyRight, true, 0}, {5, kVirtKeyDown, true, 6},
               {5, 15, false, 5},           {5, 0, false, 5}};
  for (const auto& c : cases) {
    int v = c.value;
    VstKeyCode k;
    k.virt = c.virt;
    EXPECT_EQ(stepWithArrows(v, k, 0, 9), c.handled);
    EXPECT_EQ(v, c.result) << int(c.virt) << " from " << c.value;
  }
}

// Collects the rows at column x that differ from black, relying on a fresh offscreen reading as
// black.
std::vector<int> litRows(COffscreenContext* off, int x, int height) {
  std::vector<int> rows;
  for (int y = 0; y < height; ++y)
    if (!(off->getPoint(CPoint(x, y)) == kBlackCColor)) rows.push_back(y);
  return rows;
}

TEST(SkinControl, AntialiasedLinesAndPoints) {
  // Global switch shared by all tests; the plain-line test turns it off and restores it before
  // finishing.
  antialiasEnabled = true;
  auto* c = new TestControl();
  c->makeOffscreen(4, 5000);
  COffscreenContext* off = c->getOffscreen();
  drawLine(c, 0.f, 0.f, 0.f, 5000.f, kRed, 0.f);
  const auto rows = litRows(off, 0, 5000);
  // A 5000-pixel vertical line lights exactly 1000 rows, one every 5 pixels (0, 5, ..., 4995).
  ASSERT_EQ(rows.size(), 1000u);
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], int(i) * 5);

  // Replaces the tall offscreen with a small one for the point tests.
  c->makeOffscreen(20, 10);
  off = c->getOffscreen();
  drawLine(c, 10.f, 5.f, 11.f, 5.f, kRed, 0.f);  // one point: the end is left out
  EXPECT_EQ(off->getPoint(CPoint(10, 5)), kRed);
  EXPECT_EQ(off->getPoint(CPoint(11, 5)), kBlackCColor);
  EXPECT_EQ(off->getPoint(CPoint(10, 6)), kBlackCColor);

  // Between four pixels, each takes a quarter; half faded, an eighth.
  plotAntialiased(c, 2.5f, 2.5f, CColor{200, 100, 40, 0}, 0.f);
  // 200/4 = 50, 100/4 = 25, 40/4 = 10 in each of the four neighbours.
  for (CPoint p : {CPoint(2, 2), CPoint(3, 2), CPoint(2, 3), CPoint(3, 3)})
    EXPECT_EQ(off->getPoint(p), (CColor{50, 25, 10, 0}));
  plotAntialiased(c, 6.5f, 2.5f, CColor{200, 100, 40, 0}, 0.5f);
  // 200/8 = 25, 40/8 = 5, and 100/8 = 12.5 comes out as 12, so the blended value is truncated.
  EXPECT_EQ(off->getPoint(CPoint(7, 3)), (CColor{25, 12, 5, 0}));
  plotAntialiased(c, 8.f, 8.f, kRed, 1.f);
  // A fade of 1 leaves the pixel untouched.
  EXPECT_EQ(off->getPoint(CPoint(8, 8)), kBlackCColor);

  // Left of the origin the weights stay within 0..1: no wrapped bytes.
  plotAntialiased(c, -0.5f, 0.f, CColor{200, 200, 200, 0}, 0.f);
  // At x = -0.5 the whole colour lands on pixel 0 and none on pixel 1.
  EXPECT_EQ(off->getPoint(CPoint(0, 0)), (CColor{200, 200, 200, 0}));
  EXPECT_EQ(off->getPoint(CPoint(1, 0)), kBlackCColor);
  drawLine(c, NAN, 0.f, 1.f, 1e30f, kRed, 0.f);  // ignored, not undefined
  c->forget();
}

TEST(SkinControl, PlainLinesDashWhenFaded) {
  antialiasEnabled = false;
  auto* c = new TestControl();
  c->makeOffscreen(12, 2);
  COffscreenContext* off = c->getOffscreen();
  // With antialiasing off, a fade of 0.5 dashes the line: column 1 of row 0 is lit but column 2 is
  // not.
  drawLine(c, 0.f, 0.f, 12.f, 0.f, kRed, 0.5f);
  drawLine(c, 0.f, 1.f, 12.7f, 1.9f, kRed, 0.f);
  // Dashing does not leave the context's line style changed for later drawing.
  EXPECT_EQ(off->getLineStyle(), kLineSolid);
  EXPECT_EQ(litRows(off, 2, 2), (std::vector<int>{1}));  // the dash's gap
  EXPECT_EQ(litRows(off, 1, 2), (std::vector<int>{0, 1}));
  antialiasEnabled = true;
  c->forget();
}

TEST(SkinControl, TriangleIsFilledThenOutlined) {
  auto c = COffscreenContext::create(nullptr, 11, 6);
  c->setFillColor(kRed);
  c->setFrameColor(kWhiteCColor);
  // The checked pixels show the arguments as apex (5, 0) and a base from (0, 5) to (10, 5); the
  // corners carry the frame colour and the inside the fill.
  drawTriangle(c.get(), 5, 0, 0, 5, 10);
  EXPECT_EQ(c->getPoint(CPoint(5, 0)), kWhiteCColor);
  EXPECT_EQ(c->getPoint(CPoint(0, 5)), kWhiteCColor);
  EXPECT_EQ(c->getPoint(CPoint(10, 5)), kWhiteCColor);
  EXPECT_EQ(c->getPoint(CPoint(5, 3)), kRed);
  EXPECT_EQ(c->getPoint(CPoint(0, 0)), kBlackCColor);
}

// Glyph bitmap: marker colour (white) in columns 0, 5 and 9 of a 12-pixel top row; below it
// each glyph's columns carry a colour of their own.
SkinBitmap* fontBitmap(int height = 4) {
  // Starts all black, so only columns 0, 5 and 9 of row 0 act as glyph markers.
  std::vector<uint32_t> px(std::size_t(12) * height, 0x000000);
  for (int x : {0, 5, 9}) px[std::size_t(x)] = 0xFFFFFF;
  for (int y = 1; y < height; ++y)
    for (int x = 0; x < 12; ++x) px[std::size_t(y) * 12 + x] = x < 5 ? 0x0000FF : x < 9 ? 0x00FF00 : 0xFF0000;
  const auto bytes = test::makeBmp24(12, height, px);
  auto* b = new SkinBitmap();
  b->setImage(*decodeBmp(bytes.data(), bytes.size()));
  return b;
}

TEST(BitmapFontTest, CutsGlyphsAndDrawsThemEdgeToEdge) {
  SkinBitmap* bmp = fontBitmap();
  BitmapFont font(bmp);
  // Three glyphs 5, 4 and 3 columns wide; the last entry is the bitmap width.
  EXPECT_EQ(font.glyphStart(), (std::vector<int>{0, 5, 9, 12}));
  auto c = COffscreenContext::create(nullptr, 120, 10);
  CRect result;
  font.drawString(c.get(), "! ", CRect(100, 2, 119, 5), result);
  // result.right is the last drawn column: 100 + 4 ('!') + 5 (blank) - 1 = 108.
  EXPECT_EQ(result, CRect(100, 2, 108, 5));
  for (int x = 100; x <= 103; ++x) EXPECT_EQ(c->getPoint(CPoint(x, 2)), (CColor{0, 255, 0, 0}));
  for (int x = 104; x <= 108; ++x) EXPECT_EQ(c->getPoint(CPoint(x, 4)), (CColor{0, 0, 255, 0}));
  EXPECT_EQ(c->getPoint(CPoint(109, 2)), kBlackCColor);
  EXPECT_EQ(c->getPoint(CPoint(100, 5)), kBlackCColor);  // only the rect's height

  // Characters without a glyph are skipped; n limits the count; a taller rect is clipped.
  font.drawString(c.get(), "\x01\x81#\"!", CRect(0, 0, 50, 10), result, 4);
  // Of the first four characters only '"' has a glyph: 0 + 3 - 1 = 2.
  EXPECT_EQ(result.right, 2);
  const char cut[] = {'!', 0, '!', '!'};  // a count past the terminator stops there
  font.drawString(c.get(), cut, CRect(0, 0, 50, 10), result, 4);
  // The NUL stops drawing after the first '!': 0 + 4 - 1 = 3.
  EXPECT_EQ(result.right, 3);
  const char* parts[] = {"!", "\"", " ", nullptr};
  font.drawStrings(c.get(), parts, CRect(10, 0, 60, 3), result);
  EXPECT_EQ(result.right, 10 + 4 + 3 + 5 - 1);
  const char* none[] = {nullptr};
  font.drawStrings(c.get(), none, CRect(10, 0, 60, 3), result);
  // With nothing drawn, result.right is one left of the rect's left edge.
  EXPECT_EQ(result.right, 9);
  EXPECT_EQ(font.digitWidth(), 0);  // fewer than 17 glyphs

  BitmapFont empty(nullptr);
  empty.drawString(c.get(), "abc", CRect(0, 0, 10, 10), result);
  // A font without a bitmap draws nothing: right = 0 - 1.
  EXPECT_EQ(result.right, -1);
  bmp->forget();
}

TEST(BitmapFontTest, HighCharactersMapAsUnsignedBytes) {
  // 100 one-pixel glyphs: marker in every column.
  std::vector<uint32_t> px(100 * 2, 0);
  for (int x = 0; x < 100; ++x) {
    px[std::size_t(x)] = 0xFFFFFF;
    px[100 + std::size_t(x)] = uint32_t(x);
  }
  const auto bytes = test::makeBmp24(100, 2, px);
  auto* bmp = new SkinBitmap();
  bmp->setImage(*decodeBmp(bytes.data(), bytes.size()));
  BitmapFont font(bmp);
  EXPECT_EQ(font.glyphCount(), 100);
  EXPECT_EQ(font.digitWidth(), 1);
  auto c = COffscreenContext::create(nullptr, 4, 1);
  CRect result;
  font.drawString(c.get(), "\x81", CRect(0, 0, 4, 1), result);
  EXPECT_EQ(result.right, 0);
  // '\x81' read as byte 129 selects glyph 97, whose column holds 97 in blue; a signed char would
  // select no glyph.
  EXPECT_EQ(c->getPoint(CPoint(0, 0)), (CColor{0, 0, 97, 0}));
  bmp->forget();
}

// Every text display fits its text with fitText: whole when it fits, else cut after a whole
// glyph with "..." after it, never wider than the box. The view fixture's font: every glyph 4
// columns wide, characters 32..0x82 (so 0xC3 and 0xA9 of a UTF-8 "e acute" have no glyph).
TEST(BitmapFontTest, FitsTextsInsideTheirWidth) {
  const auto bytes = test::fixtureFontBmp(test::kInk, test::kPaper);
  auto* bmp = new SkinBitmap();
  bmp->setImage(*decodeBmp(bytes.data(), bytes.size()));
  BitmapFont font(bmp);
  ASSERT_TRUE(font.hasGlyph('.'));
  const struct {
    const char* text;
    int width;
    const char* fitted;
  } cases[] = {
      {"Warm Pad", 40, "Warm Pad"},
      {"Warm Pad", 32, "Warm Pad"},
      {"Wide Ensemble Bass", 40, "Wide En..."},
      {"Wide Ensemble Bass", 36, "Wide E..."},
      // Blanks before the ellipsis go.
      {"Wide Ensemble Bass", 34, "Wide..."},
      {"Percussive Organ", 15, "..."},
      // Room for less than the ellipsis: as much of it as fits.
      {"Percussive Organ", 8, ".."},
      {"Percussive Organ", 0, ""},
      {"", 0, ""},
      // A multi-byte character stays whole.
      {"Caf\xC3\xA9 au lait", 28, "Caf\xC3\xA9..."},
  };
  for (const auto& c : cases) {
    // Four columns per glyph: "Wide En..." is 10 glyphs = 40; at 34 the blank before the ellipsis
    // is dropped, giving 7 glyphs = 28.
    const std::string fitted = font.fitText(c.text, c.width);
    EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.width;
    // Every result must measure within the box, not just match the expected text.
    EXPECT_LE(font.textWidth(fitted.c_str()), c.width) << c.text << " in " << c.width;
  }
  bmp->forget();

  // A font without a full stop cuts without a mark.
  SkinBitmap* three = fontBitmap();  // the blank, '!' and '"', 5, 4 and 3 columns
  BitmapFont small(three);
  EXPECT_FALSE(small.hasGlyph('.'));
  // Each '!' is 4 columns, so two fit in 10 and a third would need 12.
  EXPECT_EQ(small.fitText("!!!!", 10), "!!");
  // 4 + 3 + 0 for the glyphless 'x'.
  EXPECT_EQ(small.textWidth("!\"x"), 7);  // no glyph, no width
  three->forget();
}

class SkinPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears sections parsed by earlier tests so only this folder's sections are present.
    skinSections().clear();
    folder_ = test::makeSkinFolder("pages",
                                   "Wide: width=-50, height=20, x=3, y=4\n"
                                   "Pictured: background=back.bmp, height=5\n"
                                   "MainFrame: background=back.bmp, width=999, height=999, x=0\n"
                                   "Sized: width=30, height=40\n"
                                   "Bad: width=-30, height=40\n");
    std::vector<uint32_t> px(8 * 6);
    // Every pixel gets a distinct value, so a readback shows which pixel of back.bmp landed on the
    // screen.
    for (int i = 0; i < 48; ++i) px[std::size_t(i)] = uint32_t(i * 0x050301);
    test::writeFile(folder_ / "skin" / "back.bmp", test::makeBmp24(8, 6, px));
    editor_ = std::make_unique<test::SkinTestEditor>(folder_);
  }
  // Drops the editor before the next SetUp writes a new folder.
  void TearDown() override { editor_.reset(); }

  std::filesystem::path folder_;
  std::unique_ptr<test::SkinTestEditor> editor_;
};

TEST_F(SkinPages, PagesSizeThemselvesFromTheirSection) {
  auto* wide = new ContainerPage();
  sendControlMessage(wide, ControlMessage::applySkin(editor_.get(), "Wide"));
  // A negative page width extends left of x: left = 3 - 50 = -47, right = 3.
  EXPECT_EQ(wide->getViewSize(), CRect(-47, 4, 3, 24));
  EXPECT_EQ(wide->getBackground(), nullptr);

  auto* pictured = new ContainerPage();
  sendControlMessage(pictured, ControlMessage::applySkin(editor_.get(), "Pictured"));
  // With no width key, the width comes from the 8-pixel bitmap and the position defaults to 0.
  EXPECT_EQ(pictured->getViewSize(), CRect(0, 0, 8, 5));
  ASSERT_NE(pictured->getBackground(), nullptr);

  auto* nothing = new ContainerPage();
  sendControlMessage(nothing, ControlMessage::applySkin(editor_.get(), "NoSuchSection"));
  // An unknown section leaves the page with an empty rect.
  EXPECT_EQ(nothing->getViewSize(), CRect(0, 0, 0, 0));
  for (auto* p : {wide, pictured, nothing}) p->forget();
}

TEST_F(SkinPages, FramesTakeTheBitmapsSizeOverTheirKeys) {
  auto* frame = new MainFrame(0);
  sendControlMessage(frame, ControlMessage::applySkin(editor_.get(), "MainFrame"));
  // The bitmap's 8x6 size wins over width=999 and height=999, and the back buffer follows it.
  EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 8, 6));
  EXPECT_EQ(frame->getEditor(), editor_.get());
  EXPECT_EQ(frame->getBackBufferContext()->getWidth(), 8);
  auto* sized = new MainFrame(0);
  sendControlMessage(sized, ControlMessage::applySkin(editor_.get(), "Sized"));
  EXPECT_EQ(sized->getViewSize(), CRect(0, 0, 30, 40));
  std::vector<std::string> logged;
  auto previous = setDebugLogSink([&](const std::string& s) { logged.push_back(s); });
  sendControlMessage(sized, ControlMessage::applySkin(editor_.get(), "Bad"));
  setDebugLogSink(previous);
  // The frame keeps its earlier 30x40, and exactly one message is logged.
  EXPECT_EQ(sized->getViewSize(), CRect(0, 0, 30, 40));  // a negative size is refused
  EXPECT_EQ(logged.size(), 1u);
  frame->forget();
  sized->forget();
}

// Paints its content and its background piece: the golden shows a control at (2, 1) on a
// page at (1, 1) of the frame, over the page's picture, with a line and a triangle.
TEST_F(SkinPages, ControlsPaintTheirPieceOfThePageBackground) {
  FramePtr frame(new MainFrame(0));
  sendControlMessage(frame.get(), ControlMessage::applySkin(editor_.get(), "Sized"));
  auto* page = new ContainerPage();
  sendControlMessage(page, ControlMessage::applySkin(editor_.get(), "Pictured"));
  page->setViewSize(CRect(1, 1, 9, 7));
  auto* control = new TestControl();
  control->resize(CRect(2, 1, 7, 5));
  // The line starts at (0, 0), the control's corner, and stops short of (4, 3).
  control->paint = [](TestControl& self, const CRect&) { drawLine(&self, 0.f, 0.f, 4.f, 3.f, kRed, 0.f); };
  page->addView(control);
  frame->addView(page);
  frame->idle();
  CDrawContext* screen = frame->getBackBufferContext();
  // The control's corner shows the page picture's pixel (2, 1), the line drawn over it.
  SkinBitmap* back = editor_->getBitmap("Pictured", "background");
  // Control point (4, 0) is page point (6, 1) and frame point (7, 2), which the line does not
  // touch.
  EXPECT_EQ(screen->getPoint(CPoint(3 + 4, 2 + 0)), back->getPixel(2 + 4, 1 + 0));
  EXPECT_EQ(screen->getPoint(CPoint(3, 2)), kRed);
  EXPECT_FALSE(control->isDirty());
  // After a clean paint the control holds no offscreen.
  EXPECT_EQ(control->getOffscreen(), nullptr);
  EXPECT_TRUE(test::matchesGolden(screen->getSurface(), "editor", "control_on_page"));

  // A control of no size cannot get an offscreen: nothing drawn, still dirty.
  auto* empty = new TestControl();
  page->addView(empty);
  frame->idle();
  // An empty control stays dirty after idle, since it cannot get an offscreen.
  EXPECT_TRUE(empty->isDirty());
}

class Row : public DragSource {
 public:
  int getKind() const override { return kDragBankRow; }
  // The fixed index 4 shows up in every drop string the target records.
  int getIndex() const override { return 4; }
};

class DropTarget : public CView {
 public:
  explicit DropTarget(const CRect& r) : CView(r) {}
  std::vector<std::string> drops;
  // Records the item count, drop type, source index and drop point as one string per drop.
  bool onDrop(void** items, long count, long type, CPoint& where) override {
    auto* src = static_cast<DragSource*>(items[0]);
    drops.push_back(std::to_string(count) + " " + std::to_string(type) + " " +
                    std::to_string(src->getIndex()) + " at " + std::to_string(where.h) + "," +
                    std::to_string(where.v));
    return true;
  }
};

TEST(DragRow, DropsWhereTheButtonsWereReleased) {
  FramePtr frame(new CFrame(CRect(0, 0, 100, 100), 0, nullptr));
  auto* target = new DropTarget(CRect(0, 0, 100, 100));
  frame->addView(target);
  Row row;
  CDrawContext* ctx = frame->getBackBufferContext();
  std::vector<int> cursors;
  // With no button held the row is dropped at once at the pointer, still at (0, 0), which gives
  // the first drop.
  dragRow(frame.get(), &row, ctx, 0);
  EXPECT_EQ(frame->getCursor(), kDefaultCursor);

  frame->setPointerState(CPoint(10, 10), kLButton);
  int pumps = 0;
  // Runs once per pump of the drag loop: the second pump moves the pointer to (40, 50) and the
  // fourth releases the button.
  frame->setPumpHook([&] {
    cursors.push_back(frame->getCursor());
    if (++pumps == 2) frame->setPointerState(CPoint(40, 50), kLButton);
    if (pumps == 4) frame->setPointerState(CPoint(40, 50), 0);
  });
  dragRow(frame.get(), &row, ctx, kLButton);
  EXPECT_EQ((std::vector<std::string>{"1 1000 4 at 0,0", "1 1000 4 at 40,50"}), target->drops);
  // The drag cursor is shown while pumping and the default is back after the drop.
  EXPECT_EQ(cursors.front(), kDragCursor);
  EXPECT_EQ(frame->getCursor(), kDefaultCursor);
}

TEST(Coordinates, FramePointsAddEveryEnclosingCorner) {
  FramePtr frame(new CFrame(CRect(0, 0, 100, 100), 0, nullptr));
  auto* outer = new ContainerPage();
  outer->setViewSize(CRect(10, 20, 90, 90));
  auto* inner = new ContainerPage();
  inner->setViewSize(CRect(5, 6, 50, 50));
  auto* c = new TestControl();
  c->resize(CRect(1, 2, 11, 12));
  inner->addView(c);
  outer->addView(inner);
  frame->addView(outer);
  // Corners add up: 1 + 5 + 10 = 16 and 2 + 6 + 20 = 28.
  EXPECT_EQ(toFrameCoordinates(c, CPoint(0, 0)), CPoint(16, 28));
  EXPECT_EQ(toFrameCoordinates(c, CRect(0, 0, 10, 10)), CRect(16, 28, 26, 38));
}

}  // namespace
}  // namespace morvo
