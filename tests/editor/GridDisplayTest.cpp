#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/GridDisplay.h"
#include "tests/editor/FakeEditorModel.h"
#include "tests/editor/ViewFixtures.h"

namespace morvo {
namespace {

using test::FakeEditor;
using test::kSpareTag;
using test::SkinFixture;

// The two bases are not registered views; the tests register a plain grid under a name.
class TestGrid : public GridDisplay {
 public:
  using GridDisplay::GridDisplay;
  using GridDisplay::valueText;
};

class GridDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ViewFactory::instance().add<TestGrid>("TestGrid"); }
};

CColor pixelAt(FakeEditor& f, int x, int y) {
  cairo_surface_t* s = f.surface();
  cairo_surface_flush(s);
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      y * cairo_image_surface_get_stride(s));
  const uint32_t p = row[x];
  return CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0};
}

constexpr CColor kRed{255, 0, 0, 0};

TEST_F(GridDisplayTest, MarginsPlotAndMappings) {
  SkinFixture skin = test::viewSkin("grid_geometry", 80, 60);
  skin.ini("Grid: width=60, height=40, x=10, y=10, marginLeft=4, marginRight=6, marginTop=8, marginBottom=2")
      .ini("Bare: width=30, height=30, x=0, y=0")
      .layout("TestGrid Grid(" + std::to_string(kSpareTag) + ")")
      .layout("TestGrid Bare(" + std::to_string(kSpareTag + 1) + ")");
  FakeEditor f(skin);
  auto* grid = f.editor()->findControlAs<TestGrid>(kSpareTag);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->getViewSize(), CRect(10, 10, 70, 50));
  EXPECT_EQ(grid->plotWidth(), 50.0f);
  EXPECT_EQ(grid->plotHeight(), 30.0f);

  // The skin sets all four margins; a missing key gives 0, not the constructor's 5, 5, 15, 5.
  auto* bare = f.editor()->findControlAs<TestGrid>(kSpareTag + 1);
  EXPECT_EQ(bare->getMarginLeft() + bare->getMarginRight() + bare->getMarginTop() + bare->getMarginBottom(),
            0);
  EXPECT_EQ(bare->plotWidth(), 30.0f);

  // Time and level to pixels truncate toward zero, and back.
  grid->setOffset(0.0f);
  const struct {
    float t, v;
    int x, y;
  } cases[] = {{0.0f, 1.0f, 4, 8}, {1.0f, 0.0f, 54, 38}, {0.5f, 0.5f, 29, 23}, {0.33f, 0.1f, 20, 35}};
  for (const auto& c : cases) {
    EXPECT_EQ(grid->timeToX(c.t), c.x) << c.t;
    EXPECT_EQ(grid->levelToY(c.v), c.y) << c.v;
  }
  EXPECT_FLOAT_EQ(grid->xToTime(29.0f), 0.5f);
  EXPECT_FLOAT_EQ(grid->yToLevel(23.0f), 0.5f);
  // Stored times of any size map to a pixel without overflowing.
  EXPECT_EQ(grid->timeToX(3e38f), 1 << 20);
  EXPECT_EQ(grid->timeToX(-INFINITY), -(1 << 20));
  EXPECT_EQ(grid->timeToX(NAN), -(1 << 20));
}

TEST_F(GridDisplayTest, BaseZoomAndOffsetLimits) {
  SkinFixture skin = test::viewSkin("grid_limits", 80, 60);
  skin.ini("Grid: width=60, height=40, marginLeft=4, marginRight=6")
      .layout("TestGrid Grid(" + std::to_string(kSpareTag) + ")");
  FakeEditor f(skin);
  auto* grid = f.editor()->findControlAs<TestGrid>(kSpareTag);
  // The base view never zooms away from its reference zoom, and at zoom 1 cannot scroll.
  grid->setZoom(3.0f);
  EXPECT_EQ(grid->getZoom(), 1.0f);
  grid->setOffset(0.4f);
  EXPECT_EQ(grid->getOffset(), 0.0f);
  grid->setOffset(NAN);
  EXPECT_EQ(grid->getOffset(), 0.0f);
}

TEST_F(GridDisplayTest, GridLinesAtTheEndsAndNoneWithoutAPlot) {
  SkinFixture skin = test::viewSkin("grid_lines", 80, 60);
  skin.ini(
          "Grid: width=60, height=40, x=10, y=10, marginLeft=4, marginRight=6, marginTop=8, marginBottom=2, "
          "gridX=2, gridY=3, gridColor=FF0000")
      .ini(
          "Single: width=20, height=10, x=0, y=50, marginLeft=2, marginTop=2, marginBottom=1, gridX=1, "
          "gridY=1, "
          "gridColor=FF0000")
      // Margins wider than the view: no plot, nothing drawn.
      .ini(
          "Flat: width=20, height=10, x=60, y=50, marginLeft=15, marginRight=15, gridX=5, gridY=5, "
          "gridColor=FF0000")
      .layout("TestGrid Grid(" + std::to_string(kSpareTag) + ")")
      .layout("TestGrid Single(" + std::to_string(kSpareTag + 1) + ")")
      .layout("TestGrid Flat(" + std::to_string(kSpareTag + 2) + ")");
  FakeEditor f(skin);
  f.idle();
  // gridX 2: lines at the two ends of the time range only (frame x = 10 + 4 and 10 + 54).
  for (int x = 10; x < 70; ++x) {
    const bool line = x == 14 || x == 64;
    EXPECT_EQ(pixelAt(f, x, 30) == kRed, line) << x;
  }
  // gridY 3: levels 1, 0.5 and 0; each runs from the left margin to the right edge's line.
  for (int y = 10; y < 50; ++y) EXPECT_EQ(pixelAt(f, 40, y) == kRed, y == 18 || y == 33 || y == 48) << y;
  EXPECT_TRUE(pixelAt(f, 64, 33) == kRed);
  EXPECT_FALSE(pixelAt(f, 65, 33) == kRed);
  // A count of 1 is one line at time 0 and one at level 0.
  EXPECT_TRUE(pixelAt(f, 2, 55) == kRed);
  EXPECT_TRUE(pixelAt(f, 10, 59) == kRed);
  EXPECT_FALSE(pixelAt(f, 10, 55) == kRed);
  for (int x = 60; x < 80; ++x)
    for (int y = 50; y < 60; ++y) ASSERT_FALSE(pixelAt(f, x, y) == kRed) << x << "," << y;
}

// The overlay sits against its anchor on the side the offsets say, on the anchor's other side
// where that would leave the plot (20..55 high, 10..90 wide here), and always inside the plot,
// out of the margins. It is worked out afresh from the same inputs at each drawing: drawn again,
// it stays where it is. Without an anchor it stands in the plot's top right corner.
TEST_F(GridDisplayTest, ValueOverlayPlacement) {
  SkinFixture skin = test::viewSkin("grid_overlay", 120, 80);
  skin.ini(
          "Grid: width=100, height=60, x=10, y=10, marginLeft=10, marginRight=10, marginTop=20, "
          "marginBottom=5, "
          "dynamicValueFontSize=5, dynamicValueForeground=000000, dynamicValueBackground=F0F0F0")
      .layout("TestGrid Grid(" + std::to_string(kSpareTag) + ")");
  FakeEditor f(skin);
  auto* grid = f.editor()->findControlAs<TestGrid>(kSpareTag);
  const CRect anchor(50, 40, 54, 44);
  struct Case {
    CRect anchor;
    int dx, dy;
    int left, top;  // expected box corner (width known after drawing)
    bool rightAligned, bottomAligned;
  };
  const Case cases[] = {
      {CRect(50, 30, 54, 34), 6, 4, 56, 34, false, false},
      {anchor, -2, -2, 48, 38, true, true},
      // Below the plot: above the anchor instead.
      {anchor, 6, 4, 56, 24, false, false},
      // Above the plot: below the anchor instead (and no lower than the plot's bottom).
      {anchor, 6, -30, 56, 74, false, false},
      // Left of the plot: right of the anchor instead (and no further than the plot's right).
      {anchor, -45, -2, 99, 38, false, true},
      // Right of the plot: left of the anchor instead.
      {CRect(80, 40, 84, 44), 6, -2, 74, 38, true, true},
      // An anchor in the top margin: the box still stays in the plot.
      {CRect(50, 2, 54, 6), 6, -2, 56, 20, false, false},
  };
  for (const Case& c : cases) {
    grid->setValueAnchor(c.anchor);
    grid->setValueOffset(c.dx, c.dy);
    grid->showValue(0.5f);
    f.idle();
    const CRect box = grid->getValueBox();
    EXPECT_EQ(box.height(), 12);
    EXPECT_GE(box.left, 10) << c.dx;
    EXPECT_LE(box.right, 90) << c.dx;
    EXPECT_GE(box.top, 20) << c.dy;
    EXPECT_LE(box.bottom, 55) << c.dy;
    if (c.rightAligned)
      EXPECT_EQ(box.right, c.left) << c.dx;
    else
      EXPECT_EQ(box.left, std::min(c.left, 90 - box.width())) << c.dx;
    EXPECT_EQ(c.bottomAligned ? box.bottom : box.top, std::min(c.top, 55 - 12)) << c.dy;
    // Drawn again, it has not moved, and the offsets are as they were set.
    grid->setDirty(true);
    f.idle();
    EXPECT_EQ(grid->getValueBox(), box) << c.dx << " " << c.dy;
    EXPECT_EQ(grid->getValueOffsetX(), c.dx);
    EXPECT_EQ(grid->getValueOffsetY(), c.dy);
  }
  // The default text is the value in percent with two decimals.
  EXPECT_EQ(grid->valueText(), "50.00");
  grid->setValueAnchor(std::nullopt);
  grid->setValueFormatter([](const FramedDisplay& v) { return std::to_string(int(v.getShownValue())); });
  grid->showValue(7.0f);
  f.idle();
  EXPECT_EQ(grid->getValueBox().right, 88);
  EXPECT_EQ(grid->getValueBox().top, 22);
  // An anchor that was not drawn (a point outside the visible window) shows no box.
  grid->setValueAnchor(CRect());
  grid->setDirty(true);
  f.idle();
  EXPECT_EQ(grid->getValueBox().top, 22);
  grid->hideValue();
  EXPECT_FALSE(grid->isValueShown());
}

// A grid with its overlay, under a blended bitmap (a bright band across the middle).
TEST_F(GridDisplayTest, LooksWithOverlayAndAlphaBitmap) {
  SkinFixture skin = test::viewSkin("grid_look", 120, 80);
  skin.bitmap("band.bmp",
              test::makeBmp24(100, 60,
                              [](int, int y) {
                                return y >= 25 && y < 35 ? CColor{255, 255, 255, 0} : CColor{0, 0, 0, 0};
                              }))
      .ini(
          "Grid: width=100, height=60, x=10, y=10, marginLeft=10, marginRight=10, marginTop=20, "
          "marginBottom=5, "
          "gridX=5, gridY=3, gridColor=5A6470, dynamicValueFontSize=5, dynamicValueForeground=101418, "
          "dynamicValueBackground=E6DC78, alphabitmap=band.bmp")
      .layout("TestGrid Grid(" + std::to_string(kSpareTag) + ")");
  FakeEditor f(skin);
  auto* grid = f.editor()->findControlAs<TestGrid>(kSpareTag);
  grid->setValueAnchor(CRect(40, 40, 44, 44));
  grid->setValueOffset(6, -2);
  grid->showValue(0.25f);
  EXPECT_TRUE(f.matchesGolden("grid_overlay"));
}

}  // namespace
}  // namespace morvo
