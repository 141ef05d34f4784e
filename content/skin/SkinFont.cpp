#include "content/skin/SkinFont.h"

#include <algorithm>
#include <cmath>

namespace morvo::skin {

namespace {

// Never a background of ours, so no other pixel of the marker row can be taken for a marker.
constexpr Rgb kMarker = rgb(0xff00ff);

struct Cell {
  int width = 0;       // columns of the glyph image, spacing included
  double originX = 0;  // where the pen starts inside the cell
};

void drawArrow(cairo_t* cr, double x, double w, double mid, double size, Rgb c) {
  const double half = std::round(size * 0.30);
  const double cx = x + half + 1;
  setColour(cr, c);
  cairo_move_to(cr, cx - half, mid - half * 0.55);
  cairo_line_to(cr, cx + half, mid - half * 0.55);
  cairo_line_to(cr, cx, mid + half * 0.6);
  cairo_close_path(cr);
  cairo_fill(cr);
  (void)w;
}

void drawFolder(cairo_t* cr, double x, double top, double bottom, double size, Rgb c) {
  const double w = std::round(size * 0.95);
  const double h = std::round((bottom - top) * 0.62);
  const double y = std::round(bottom - h - (bottom - top) * 0.12);
  setColour(cr, c);
  roundedRect(cr, x + 1, y + 2, w, h - 2, 1.2);
  cairo_fill(cr);
  roundedRect(cr, x + 1, y, w * 0.45, 4, 1.2);
  cairo_fill(cr);
}

}  // namespace

int FontImage::width(const std::string& text) const {
  int w = 0;
  for (unsigned char c : text) {
    const int k = c - kFirstGlyph;
    if (c < kFirstGlyph || k + 1 >= int(glyphStart.size())) continue;
    w += glyphStart[k + 1] - glyphStart[k];
  }
  return w;
}

FontImage makeBitmapFont(const FontSpec& spec) {
  // Measure on a scratch surface: glyph cells, and the rows the printable characters use.
  Surface scratch = makeSurface(8, 8, spec.background);
  Context m = makeContext(scratch.get());
  useFont(m.get(), spec.face, spec.size);
  const int count = kLastGlyph - kFirstGlyph + 1;
  std::vector<Cell> cells(count);
  double top = 0, bottom = 0;
  cairo_text_extents_t zero;
  cairo_text_extents(m.get(), "0", &zero);
  for (int c = kFirstGlyph; c <= 126; ++c) {
    char one[2] = {char(c), 0};
    cairo_text_extents_t e;
    cairo_text_extents(m.get(), one, &e);
    Cell& cell = cells[c - kFirstGlyph];
    double advance = std::round(e.x_advance);
    if (c == ' ' && spec.figureSpace) advance = std::round(zero.x_advance);
    // Keep overhanging strokes (the tail of a j, the arm of an f) inside the glyph's own cell.
    // Hinted extents are whole pixels give or take rounding noise: without the tolerance a
    // glyph whose ink ends exactly at its advance would get a column more than its neighbours,
    // and the letters of a word would stand unevenly apart.
    constexpr double kNoise = 1e-3;
    const double left = e.width > 0 ? std::min(0.0, std::floor(e.x_bearing + kNoise)) : 0;
    const double right = e.width > 0 ? std::max(advance, std::ceil(e.x_bearing + e.width - kNoise)) : advance;
    cell.originX = -left;
    cell.width = int(right - left) + spec.tracking;
    if (e.height > 0) {
      top = std::min(top, e.y_bearing);
      bottom = std::max(bottom, e.y_bearing + e.height);
    }
  }
  // Figures share one width, so numbers padded to a width line up whatever their digits.
  int figure = 0;
  for (int c = '0'; c <= '9'; ++c) figure = std::max(figure, cells[c - kFirstGlyph].width);
  for (int c = '0'; c <= '9'; ++c) {
    Cell& cell = cells[c - kFirstGlyph];
    cell.originX += (figure - cell.width) / 2;
    cell.width = figure;
  }
  if (spec.figureSpace) cells[0].width = figure;
  const int ascent = int(std::ceil(-top));
  const int height = ascent + int(std::ceil(bottom)) + 1;
  const int space = cells[0].width;
  cells[0x7f - kFirstGlyph].width = space;
  cells[0x80 - kFirstGlyph].width = space;
  const int arrowWidth = int(std::round(spec.size * 0.6)) + 4;
  cells[kMenuArrow - kFirstGlyph].width = arrowWidth;
  cells[kFolderGlyph - kFirstGlyph].width = int(std::round(spec.size * 0.95)) + 5;

  FontImage font;
  int x = 0;
  for (const Cell& cell : cells) {
    font.glyphStart.push_back(x);
    x += std::max(cell.width, 1);
  }
  font.glyphStart.push_back(x);
  font.height = height;
  font.baseline = ascent;
  font.surface = makeSurface(x, height + 1, spec.background);
  Context cr = makeContext(font.surface.get());
  for (int k = 0; k < count; ++k) fillRect(cr.get(), font.glyphStart[k], 0, 1, 1, kMarker);

  useFont(cr.get(), spec.face, spec.size);
  setColour(cr.get(), spec.ink);
  for (int c = kFirstGlyph + 1; c <= 126; ++c) {
    const int k = c - kFirstGlyph;
    cairo_save(cr.get());
    cairo_rectangle(cr.get(), font.glyphStart[k], 1, font.glyphStart[k + 1] - font.glyphStart[k], height);
    cairo_clip(cr.get());
    char one[2] = {char(c), 0};
    cairo_move_to(cr.get(), font.glyphStart[k] + cells[k].originX, 1 + ascent);
    cairo_show_text(cr.get(), one);
    cairo_restore(cr.get());
  }
  const double mid = 1 + ascent - std::round(spec.size * 0.36);
  drawArrow(cr.get(), font.glyphStart[kMenuArrow - kFirstGlyph], arrowWidth, mid, spec.size, spec.arrow);
  drawFolder(cr.get(), font.glyphStart[kFolderGlyph - kFirstGlyph], 1 + ascent - spec.size * 0.8, 1 + ascent,
             spec.size, spec.arrow);
  return font;
}

int drawBitmapText(cairo_t* cr, const FontImage& font, const std::string& text, int x, int y, int maxRight) {
  for (unsigned char c : text) {
    const int k = c - kFirstGlyph;
    if (c < kFirstGlyph || k + 1 >= int(font.glyphStart.size())) continue;
    const int w = font.glyphStart[k + 1] - font.glyphStart[k];
    const int clipW = std::min(w, maxRight - x);
    if (clipW > 0) {
      cairo_save(cr);
      cairo_rectangle(cr, x, y, clipW, font.height);
      cairo_clip(cr);
      cairo_set_source_surface(cr, font.surface.get(), x - font.glyphStart[k], y - 1);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    x += w;
  }
  return x;
}

}  // namespace morvo::skin
