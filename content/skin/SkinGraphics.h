#pragma once
// Drawing helpers of the skin generator: the palette, the DejaVu typefaces loaded through
// FreeType, and the small cairo primitives every piece of art is made of. Everything is drawn
// on opaque RGB24 surfaces, because skin bitmaps carry no alpha: what lies under a control is
// part of its own picture.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace morvo::skin {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  // "RRGGBB", the form skin.ini reads colours in.
  std::string hex() const;
  Rgb mix(Rgb other, double t) const;  // t = 0 gives this colour, 1 the other
  Rgb scaled(double k) const;          // brighter above 1, darker below
};

inline constexpr Rgb rgb(uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// One restrained dark palette with a single accent.
namespace palette {
inline constexpr Rgb frame = rgb(0x111315);
inline constexpr Rgb page = rgb(0x17191c);
inline constexpr Rgb panel = rgb(0x212428);
inline constexpr Rgb panelLight = rgb(0x2d3136);  // the lit top edge of a panel
inline constexpr Rgb panelDark = rgb(0x0c0d0f);   // the shadow under a panel
inline constexpr Rgb title = rgb(0x7b838d);
inline constexpr Rgb label = rgb(0xa4abb4);
inline constexpr Rgb labelDim = rgb(0x5d646c);
inline constexpr Rgb text = rgb(0xe2e5e8);
inline constexpr Rgb well = rgb(0x0d0e10);  // displays, menus, lists and graphs sit in wells
inline constexpr Rgb wellEdgeDark = rgb(0x050606);
inline constexpr Rgb wellEdgeLight = rgb(0x33373c);
inline constexpr Rgb accent = rgb(0xf0a23b);
inline constexpr Rgb accentDim = rgb(0x4a3517);
inline constexpr Rgb selection = rgb(0x3d2c14);  // a selected list row
inline constexpr Rgb grid = rgb(0x22262b);
inline constexpr Rgb gridStrong = rgb(0x2f343a);
}  // namespace palette

enum class Face { Sans, SansBold, Mono, MonoBold };

// The four DejaVu faces, loaded once from content/skin/fonts. Throws std::runtime_error when a
// face cannot be found, so a build without the fonts stops with a clear message.
cairo_font_face_t* fontFace(Face face);

// Sets the face and pixel size on `cr` with grey antialiasing and slight hinting, the look of
// every text in the skin.
void useFont(cairo_t* cr, Face face, double size);

enum class Align { Left, Centre, Right };

// Text whose baseline is at y; x is its left edge, centre or right edge. Letters are spread by
// `tracking` pixels, rounded to whole pixels, which keeps small capitals readable. Returns the
// drawn width.
double drawText(cairo_t* cr, const std::string& text, double x, double y, Align align, Rgb colour,
                double tracking = 0);
double textWidth(cairo_t* cr, const std::string& text, double tracking = 0);

void setColour(cairo_t* cr, Rgb c);
void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// A sunken well: dark fill with a shadowed top edge and a lit bottom edge.
void drawWell(cairo_t* cr, int x, int y, int w, int h, Rgb fill = palette::well);
// A raised module panel with an optional title in small capitals.
void drawPanel(cairo_t* cr, int x, int y, int w, int h, const std::string& title);

// Surfaces are owned through this handle.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

Surface makeSurface(int w, int h, Rgb fill);
// A cairo context on a surface, destroyed with the handle.
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
Context makeContext(cairo_surface_t* s);

}  // namespace morvo::skin
