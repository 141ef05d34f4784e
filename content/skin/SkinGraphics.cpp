/*
 * Implements the drawing helpers: colour arithmetic on Rgb, lazy loading of the four typefaces
 * through FreeType into one process-wide cache, and text and panel painting on cairo contexts.
 * Text is measured and drawn one character at a time so that the whole-pixel tracking falls
 * between every pair of letters. drawText and textWidth measure with the font already set on the
 * context, so useFont must be called first. Surfaces and contexts are handed out through the
 * owning handles declared in the header.
 */
#include "content/skin/SkinGraphics.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace morvo::skin {

// Each channel fits in two hex digits, so six digits plus the terminator fill the buffer exactly:
// {255, 162, 59} gives "FFA23B".
std::string Rgb::hex() const {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", r, g, b);
  return text;
}

Rgb Rgb::mix(Rgb o, double t) const {
  // The channels are promoted to int, so a negative difference works: a = 200, b = 0, t = 0.25
  // gives 150.
  auto m = [t](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + (b - a) * t)); };
  return Rgb{m(r, o.r), m(g, o.g), m(b, o.b)};
}

Rgb Rgb::scaled(double k) const {
  // Clamping keeps a brightened channel in range: 200 scaled by 1.5 gives 300, stored as 255.
  auto s = [k](uint8_t a) { return uint8_t(std::clamp(std::lround(a * k), 0L, 255L)); };
  return Rgb{s(r), s(g), s(b)};
}

namespace {

const char* faceFile(Face face) {
  switch (face) {
    case Face::Sans: return "DejaVuSans.ttf";
    case Face::SansBold: return "DejaVuSans-Bold.ttf";
    case Face::Mono: return "DejaVuSansMono.ttf";
    case Face::MonoBold: return "DejaVuSansMono-Bold.ttf";
  }
  // Reached only for a value outside the four named faces.
  return "DejaVuSans.ttf";
}

// The fonts come with the sources (content/skin/fonts), not from the system: a font package
// update must not change the skin.
std::filesystem::path findFontFile(const char* name) {
  std::filesystem::path p = std::filesystem::path(MORVO_SKIN_FONT_DIR) / name;
  if (std::filesystem::exists(p)) return p;
  throw std::runtime_error("font " + p.string() + " not found");
}

// Both arrays are indexed by the Face value; a null cairo entry means that face has not been
// loaded yet.
struct Faces {
  FT_Library library = nullptr;
  std::array<FT_Face, 4> ft{};
  std::array<cairo_font_face_t*, 4> cairo{};
  Faces() {
    if (FT_Init_FreeType(&library)) throw std::runtime_error("FreeType cannot start");
  }
};

Faces& faces() {
  // Kept for the life of the program: the generator is short-lived and cairo may cache them.
  static Faces* f = new Faces;
  return *f;
}

}  // namespace

// The first request for a face reads its file and wraps it for cairo; later requests return the
// cached face. A missing or unreadable file throws instead.
cairo_font_face_t* fontFace(Face face) {
  Faces& f = faces();
  const int i = static_cast<int>(face);
  if (!f.cairo[i]) {
    const std::string path = findFontFile(faceFile(face)).string();
    if (FT_New_Face(f.library, path.c_str(), 0, &f.ft[i])) throw std::runtime_error("cannot read " + path);
    f.cairo[i] = cairo_ft_font_face_create_for_ft_face(f.ft[i], 0);
  }
  return f.cairo[i];
}

void useFont(cairo_t* cr, Face face, double size) {
  cairo_set_font_face(cr, fontFace(face));
  cairo_set_font_size(cr, size);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
  // cairo keeps its own copy of the options, so the object can be destroyed straight away.
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

namespace {
// Glyphs land on whole pixels: a fractional spread would be rounded glyph by glyph and leave
// uneven gaps ("RAN DO M"), so the spread is a whole number of pixels.
double wholeTracking(double tracking) { return std::round(tracking); }
}  // namespace

// Tracking is added between letters and never after the last: "AB" with advances 6 and 7 and
// tracking 1.2, rounded to 1, measures 6 + 1 + 7 = 14.
double textWidth(cairo_t* cr, const std::string& text, double tracking) {
  tracking = wholeTracking(tracking);
  double w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char one[2] = {text[i], 0};
    cairo_text_extents_t e;
    cairo_text_extents(cr, one, &e);
    w += e.x_advance + (i + 1 < text.size() ? tracking : 0);
  }
  return w;
}

double drawText(cairo_t* cr, const std::string& text, double x, double y, Align align, Rgb colour,
                double tracking) {
  tracking = wholeTracking(tracking);
  const double w = textWidth(cr, text, tracking);
  // With the same numbers, centring at x = 100 shifts the start by 7 to 93. Only this start is
  // rounded; each advance is added as measured.
  if (align == Align::Centre) x -= w / 2;
  if (align == Align::Right) x -= w;
  x = std::round(x);
  setColour(cr, colour);
  for (char c : text) {
    char one[2] = {c, 0};
    cairo_text_extents_t e;
    cairo_text_extents(cr, one, &e);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, one);
    x += e.x_advance + tracking;
  }
  return w;
}

void setColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  setColour(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The edges lie one pixel outside the rectangle, so w and h give the inner area. The side edges
// are the dark edge mixed 40% towards the panel colour.
void drawWell(cairo_t* cr, int x, int y, int w, int h, Rgb fill) {
  fillRect(cr, x - 1, y - 1, w + 2, 1, palette::wellEdgeDark);
  fillRect(cr, x - 1, y - 1, 1, h + 2, palette::wellEdgeDark.mix(palette::panel, 0.4));
  fillRect(cr, x + w, y - 1, 1, h + 2, palette::wellEdgeDark.mix(palette::panel, 0.4));
  fillRect(cr, x - 1, y + h, w + 2, 1, palette::wellEdgeLight);
  fillRect(cr, x, y, w, h, fill);
}

void drawPanel(cairo_t* cr, int x, int y, int w, int h, const std::string& title) {
  // The shadow is offset one pixel right and lies just below the panel.
  fillRect(cr, x + 1, y + h, w, 1, palette::panelDark);
  fillRect(cr, x, y, w, h, palette::panel);
  fillRect(cr, x, y, w, 1, palette::panelLight);
  if (title.empty()) return;
  // A title strip: a short accent mark, then the name in spaced small capitals, then a rule.
  fillRect(cr, x + 10, y + 9, 3, 9, palette::accent);
  useFont(cr, Face::SansBold, 9.5);
  const double tw = drawText(cr, title, x + 19, y + 17, Align::Left, palette::title, 1.2);
  const int rule = int(x + 19 + tw + 8);
  // The rule starts 8 pixels after the title and stops 10 pixels short of the right edge; it is
  // drawn only when there is room for it.
  if (rule < x + w - 10) fillRect(cr, rule, y + 13, x + w - 10 - rule, 1, palette::panelLight);
}

Surface makeSurface(int w, int h, Rgb fill) {
  // Each side is at least one pixel. The context is released on return, and the surface keeps the
  // fill.
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(w, 1), std::max(h, 1)));
  Context c = makeContext(s.get());
  fillRect(c.get(), 0, 0, w, h, fill);
  return s;
}

Context makeContext(cairo_surface_t* s) { return Context(cairo_create(s)); }

}  // namespace morvo::skin
