#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CDrawContext.h"
#include "tests/gui/GoldenImage.h"

namespace morvo {
namespace {

constexpr CColor kRed{255, 0, 0, 0};
constexpr CColor kGreen{0, 255, 0, 0};
constexpr CColor kBlue{0, 0, 255, 0};

// The columns of row y that are not black, as a string of '#' and '.'.
std::string row(CDrawContext& c, int y, int x0, int x1) {
  std::string s;
  for (int x = x0; x < x1; ++x) s += c.getPoint(CPoint(x, y)) == kBlackCColor ? '.' : '#';
  return s;
}

TEST(DrawContext, OffscreenStartsBlackAndRefusesBadSizes) {
  auto c = COffscreenContext::create(nullptr, 4, 3);
  ASSERT_TRUE(c);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(row(*c, y, 0, 4), "....");
  EXPECT_FALSE(COffscreenContext::create(nullptr, 0, 5));
  EXPECT_FALSE(COffscreenContext::create(nullptr, 5, -1));
  EXPECT_FALSE(COffscreenContext::create(nullptr, 100000, 10));
  // Within the sides but too large in all: a gigabyte for one control's paint.
  EXPECT_FALSE(COffscreenContext::create(nullptr, kMaxSurfaceSide, kMaxSurfaceSide));
  EXPECT_TRUE(COffscreenContext::create(nullptr, kMaxSurfaceSide, 1024));
}

TEST(DrawContext, LinesLeaveOutTheirEndPointAndDash) {
  auto c = COffscreenContext::create(nullptr, 12, 4);
  c->setFrameColor(kRed);
  c->moveTo(CPoint(1, 0));
  c->lineTo(CPoint(6, 0));
  EXPECT_EQ(row(*c, 0, 0, 12), ".#####......");
  c->setLineStyle(kLineOnOffDash);
  c->moveTo(CPoint(0, 1));
  c->lineTo(CPoint(12, 1));
  EXPECT_EQ(row(*c, 1, 0, 12), "##..##..##..");
  // The offset moves the line; the clip rectangle cuts it.
  c->setLineStyle(kLineSolid);
  c->setOffset(CPoint(2, 2));
  c->setClipRect(CRect(0, 0, 4, 1));
  c->moveTo(CPoint(-2, 0));
  c->lineTo(CPoint(9, 0));
  c->setOffset(CPoint());
  EXPECT_EQ(row(*c, 2, 0, 12), "..####......");
  EXPECT_EQ(c->getPoint(CPoint(2, 2)), kRed);
}

TEST(DrawContext, RectanglesPointsAndPolygons) {
  auto c = COffscreenContext::create(nullptr, 10, 10);
  c->setFillColor(kGreen);
  c->fillRect(CRect(-5, 1, 3, 3));  // clipped at the left edge
  EXPECT_EQ(row(*c, 1, 0, 10), "###.......");
  EXPECT_EQ(row(*c, 3, 0, 10), "..........");
  c->setFrameColor(kRed);
  c->drawRect(CRect(5, 5, 8, 7));  // right and bottom edges drawn
  EXPECT_EQ(row(*c, 5, 0, 10), ".....####.");
  EXPECT_EQ(row(*c, 6, 0, 10), ".....#..#.");
  EXPECT_EQ(row(*c, 7, 0, 10), ".....####.");
  // Pixels outside the surface read black and are not written.
  c->drawPoint(CPoint(-1, 0), kBlue);
  c->drawPoint(CPoint(10, 10), kBlue);
  EXPECT_EQ(c->getPoint(CPoint(-1, 0)), kBlackCColor);
  c->setOffset(CPoint(1, 1));
  c->drawPoint(CPoint(0, 8), kBlue);
  EXPECT_EQ(c->getPoint(CPoint(0, 8)), kBlue);
  c->setOffset(CPoint());
  EXPECT_EQ(c->getPoint(CPoint(1, 9)), kBlue);

  auto t = COffscreenContext::create(nullptr, 10, 10);
  t->setFillColor(kRed);
  const CPoint tri[3] = {{0, 0}, {9, 0}, {0, 9}};
  t->fillPolygon(tri, 3);
  EXPECT_NE(t->getPoint(CPoint(1, 1)), kBlackCColor);
  EXPECT_EQ(t->getPoint(CPoint(8, 8)), kBlackCColor);
}

// A name in stored bytes (not UTF-8) is drawn as its letters, and text drawn after it still
// shows: a malformed string must not leave the context unable to draw.
TEST(DrawContext, StoredTextIsDrawnAndTextAfterItToo) {
  auto c = COffscreenContext::create(nullptr, 80, 40);
  auto inked = [&](int top) {
    for (int y = top; y < top + 20; ++y)
      for (int x = 0; x < 80; ++x)
        if (!(c->getPoint(CPoint(x, y)) == kBlackCColor)) return true;
    return false;
  };
  c->setFontColor(kWhiteCColor);
  c->setFont(kNormalFont);
  c->drawString("Gr\xFCn", CRect(0, 0, 80, 20), false, kLeftText);
  c->drawString("Pad", CRect(0, 20, 80, 40), false, kLeftText);
  EXPECT_TRUE(inked(0));
  EXPECT_TRUE(inked(20));
  EXPECT_EQ(c->getStringWidth("Gr\xFCn"), c->getStringWidth("Gr\xC3\xBCn"));
}

TEST(DrawContext, BitmapBlitsCopyKeyAndBlend) {
  // 3 by 1: red, key colour, blue.
  BmpImage img{3, 1, {0xFF0000, 0xFF00FF, 0x0000FF}};
  CBitmap* bmp = new CBitmap(img);
  auto c = COffscreenContext::create(nullptr, 6, 3);
  c->setFillColor(kGreen);
  c->fillRect(CRect(0, 0, 6, 3));
  bmp->draw(c.get(), CRect(0, 0, 3, 1));
  EXPECT_EQ(c->getPoint(CPoint(1, 0)), (CColor{255, 0, 255, 0}));
  bmp->drawTransparent(c.get(), CRect(0, 1, 3, 2));
  EXPECT_EQ(c->getPoint(CPoint(0, 1)), kRed);
  EXPECT_EQ(c->getPoint(CPoint(1, 1)), kGreen);
  // Source offset 2 and a destination wider than what is left: one pixel copied.
  bmp->draw(c.get(), CRect(4, 2, 8, 3), CPoint(2, 0));
  EXPECT_EQ(c->getPoint(CPoint(4, 2)), kBlue);
  EXPECT_EQ(c->getPoint(CPoint(5, 2)), kGreen);
  // Negative offsets and far-away rectangles draw nothing and stay inside memory.
  bmp->draw(c.get(), CRect(0, 2, 3, 3), CPoint(-5, -5));
  bmp->draw(c.get(), CRect(-100, -100, -50, -50));
  EXPECT_EQ(c->getPoint(CPoint(0, 2)), kGreen);
  bmp->drawAlphaBlend(c.get(), CRect(0, 2, 1, 3), CPoint(), 90);
  const CColor mixed = c->getPoint(CPoint(0, 2));
  EXPECT_EQ(mixed.red, (255 * 90 + 127) / 255);
  EXPECT_EQ(mixed.green, (255 * 165 + 127) / 255);
  EXPECT_EQ(mixed.blue, 0);

  // A bitmap without an image draws nothing.
  CBitmap* empty = new CBitmap();
  empty->draw(c.get(), CRect(0, 0, 6, 3));
  EXPECT_EQ(empty->getWidth(), 0);
  EXPECT_EQ(c->getPoint(CPoint(3, 0)), kGreen);
  empty->forget();
  bmp->forget();
}

TEST(DrawContext, OffscreenCopiesIntoAnotherContext) {
  auto src = COffscreenContext::create(nullptr, 2, 2, kRed);
  auto dst = COffscreenContext::create(nullptr, 5, 5);
  dst->setOffset(CPoint(1, 1));
  src->copyFrom(dst.get(), CRect(1, 1, 3, 3));
  dst->setOffset(CPoint());
  EXPECT_EQ(row(*dst, 1, 0, 5), ".....");
  EXPECT_EQ(row(*dst, 2, 0, 5), "..##.");
  EXPECT_EQ(row(*dst, 3, 0, 5), "..##.");
}

// Every kind of drawing counts as drawn once, so a frame knows to present what a mouse loop
// drew straight into its back buffer; settings and reads do not.
TEST(DrawContext, ReportsWhetherItWasDrawnOn) {
  auto c = COffscreenContext::create(nullptr, 8, 8);
  auto src = COffscreenContext::create(nullptr, 2, 2, kRed);
  c->takeDrawn();
  c->setFillColor(kRed);
  c->setClipRect(CRect(0, 0, 4, 4));
  c->getPoint(CPoint(1, 1));
  EXPECT_FALSE(c->takeDrawn());
  const CPoint triangle[] = {CPoint(0, 0), CPoint(4, 0), CPoint(0, 4)};
  const std::function<void()> draws[] = {
      [&] { c->lineTo(CPoint(3, 3)); },
      [&] { c->fillRect(CRect(0, 0, 2, 2)); },
      [&] { c->drawPoint(CPoint(1, 1), kRed); },
      [&] { c->fillEllipse(CRect(0, 0, 4, 4)); },
      [&] { c->fillPolygon(triangle, 3); },
      [&] { c->drawString("x", CRect(0, 0, 8, 8)); },
      [&] { src->copyFrom(c.get(), CRect(0, 0, 2, 2)); },
  };
  for (const auto& draw : draws) {
    draw();
    EXPECT_TRUE(c->takeDrawn());
    EXPECT_FALSE(c->takeDrawn());
  }
}

TEST(DrawContext, TextStaysInsideItsRectangle) {
  auto c = COffscreenContext::create(nullptr, 60, 20);
  c->setFontColor(kWhiteCColor);
  c->setFont(kNormalFont);
  const CRect box(10, 5, 40, 15);
  c->drawString("MMMMMMMMMMMM", box, false, kLeftText);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x)
      if (!box.pointInside(CPoint(x, y))) {
        ASSERT_EQ(c->getPoint(CPoint(x, y)), kBlackCColor);
      }
  // Opaque text fills its box first.
  c->setFillColor(kBlue);
  c->drawString("", CRect(0, 0, 5, 5), true);
  EXPECT_EQ(c->getPoint(CPoint(4, 4)), kBlue);
  EXPECT_EQ(c->getStringWidth(""), 0);
}

TEST(DrawContext, SceneMatchesGolden) {
  auto c = COffscreenContext::create(nullptr, 48, 32);
  c->setFillColor(CColor{40, 60, 80, 0});
  c->fillRect(CRect(2, 2, 46, 30));
  c->setFrameColor(kRed);
  c->drawRect(CRect(4, 4, 20, 14));
  c->setLineStyle(kLineOnOffDash);
  c->moveTo(CPoint(4, 20));
  c->lineTo(CPoint(44, 28));
  c->setLineStyle(kLineSolid);
  c->setFillColor(kGreen);
  const CPoint tri[3] = {{30, 4}, {24, 16}, {36, 16}};
  c->fillPolygon(tri, 3);
  c->setFrameColor(kWhiteCColor);
  c->polyLine(tri, 3);
  c->lineTo(tri[0]);
  c->setFrameColor(kBlue);
  c->drawEllipse(CRect(38, 4, 46, 12));
  EXPECT_TRUE(test::matchesGolden(c->getSurface(), "gui", "draw_scene"));
}

}  // namespace
}  // namespace morvo
