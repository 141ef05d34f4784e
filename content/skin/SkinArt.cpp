/*
 * Draws the skin's pictures with cairo, each into a new surface that makeSurface fills with a
 * background colour. Pictures with several states draw the same shape once per state, stacked
 * downward at multiples of the height. Knob frames share the 270-degree geometry fixed by the
 * constants below. Fills and strokes consume cairo's current path, but gradientFill keeps it, so
 * callers clear it before the next shape.
 */
#include "content/skin/SkinArt.h"

#include <cmath>
#include <vector>

namespace morvo::skin {

namespace {

constexpr double kSweep = 1.5 * M_PI;                // 270 degrees
constexpr double kStart = 0.5 * M_PI + 0.25 * M_PI;  // lower left, cairo angles grow clockwise
// 135 degrees plus half the 270-degree sweep gives 270 degrees, which in cairo's y-down space
// points straight up; a value of 0.5 lands exactly here.
constexpr double kTop = kStart + kSweep / 2;         // straight up

// Fills the current path with a vertical gradient from top at y0 to bottom at y1, keeping the
// path, which callers then clear with cairo_new_path.
void gradientFill(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(p, 0, top.r / 255.0, top.g / 255.0, top.b / 255.0);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r / 255.0, bottom.g / 255.0, bottom.b / 255.0);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
}

// Draws one frame at (ox, oy): background, track, value arc, shadowed body and pointer. For size
// 36 the ring has radius 15.5, the body 11 and the face 9.4.
void drawKnob(cairo_t* cr, double ox, double oy, int size, double value, bool centred, Rgb background) {
  const double c = size / 2.0;
  const double cx = ox + c, cy = oy + c;
  fillRect(cr, ox, oy, size, size, background);
  const double ringR = c - 2.5;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 3);
  // The track the value runs along.
  setColour(cr, palette::wellEdgeDark);
  cairo_arc(cr, cx, cy, ringR, kStart, kStart + kSweep);
  cairo_stroke(cr);
  // Value runs 0 to 1 over the sweep: 0 at lower left, 0.5 straight up, 1 at lower right.
  const double angle = kStart + kSweep * value;
  const double from = centred ? kTop : kStart;
  // Skips an arc that would have no length, such as value 0 on a plain strip or 0.5 on a centred
  // one.
  if (std::fabs(angle - from) > 0.01) {
    setColour(cr, palette::accent);
    // On a centred strip, values below 0.5 lie anticlockwise of the top, so that arc is drawn in
    // the negative direction.
    if (angle > from)
      cairo_arc(cr, cx, cy, ringR, from, angle);
    else
      cairo_arc_negative(cr, cx, cy, ringR, from, angle);
    cairo_stroke(cr);
  }
  // Body: a shadow, a rim lit from above, a slightly domed face.
  const double bodyR = ringR - 4.5;
  setColour(cr, background.scaled(0.45));
  cairo_arc(cr, cx, cy + 1.2, bodyR + 0.8, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, bodyR, 0, 2 * M_PI);
  gradientFill(cr, cy - bodyR, cy + bodyR, rgb(0x5a6068), rgb(0x1c1e22));
  // gradientFill kept the body's path; clearing it keeps the face's arc from joining it.
  cairo_new_path(cr);
  const double faceR = bodyR - 1.6;
  cairo_arc(cr, cx, cy, faceR, 0, 2 * M_PI);
  cairo_pattern_t* face =
      cairo_pattern_create_radial(cx - faceR * 0.35, cy - faceR * 0.45, faceR * 0.1, cx, cy, faceR);
  cairo_pattern_add_color_stop_rgb(face, 0, 0x48 / 255.0, 0x4d / 255.0, 0x54 / 255.0);
  cairo_pattern_add_color_stop_rgb(face, 1, 0x2a / 255.0, 0x2d / 255.0, 0x32 / 255.0);
  cairo_set_source(cr, face);
  cairo_fill(cr);
  cairo_pattern_destroy(face);
  // Pointer.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, size >= 36 ? 2.2 : 1.8);
  setColour(cr, rgb(0xeceef0));
  const double inner = faceR * 0.3, outer = faceR - 1.2;
  cairo_move_to(cr, cx + std::cos(angle) * inner, cy + std::sin(angle) * inner);
  cairo_line_to(cr, cx + std::cos(angle) * outer, cy + std::sin(angle) * outer);
  cairo_stroke(cr);
}

}  // namespace

Surface knobStrip(int size, int frames, bool centred, Rgb background) {
  Surface s = makeSurface(size, size * frames, background);
  Context cr = makeContext(s.get());
  for (int i = 0; i < frames; ++i)
    drawKnob(cr.get(), 0, i * size, size, double(i) / (frames - 1), centred, background);
  return s;
}

namespace {
// A 4-pixel groove centred vertically inside an edge one pixel larger above and below: with height
// 14 the groove starts at y + 5.
void groove(cairo_t* cr, int x, int y, int width, int height, Rgb fill, Rgb edge) {
  const double gh = 4, gy = y + (height - gh) / 2.0;
  setColour(cr, edge);
  roundedRect(cr, x + 0.5, gy - 1, width - 1, gh + 2, 3);
  cairo_fill(cr);
  setColour(cr, fill);
  roundedRect(cr, x + 1.5, gy, width - 3, gh, 2);
  cairo_fill(cr);
}
}  // namespace

// Each image is a full-length lit groove; the lower one uses the accent scaled to 0.92.
Surface sliderFill(int width, int height, Rgb background) {
  Surface s = makeSurface(width, height * 2, background);
  Context cr = makeContext(s.get());
  groove(cr.get(), 0, 0, width, height, palette::accent, palette::wellEdgeDark);
  groove(cr.get(), 0, height, width, height, palette::accent.scaled(0.92), palette::wellEdgeDark);
  return s;
}

// With centreMark, 3-pixel ticks at the top and bottom edges mark x + width / 2.
void drawSliderGroove(cairo_t* cr, int x, int y, int width, int height, bool centreMark) {
  groove(cr, x, y, width, height, palette::well, palette::wellEdgeDark);
  if (centreMark) {
    fillRect(cr, x + width / 2, y, 1, 3, palette::labelDim);
    fillRect(cr, x + width / 2, y + height - 3, 1, 3, palette::labelDim);
  }
}

// On a panelDark background, leaving a 1-pixel border: a gradient body, a light top row and a dark
// grip line down the middle.
Surface sliderHandle(int width, int height) {
  Surface s = makeSurface(width, height, palette::panelDark);
  Context cr = makeContext(s.get());
  cairo_rectangle(cr.get(), 1, 1, width - 2, height - 2);
  gradientFill(cr.get(), 1, height - 1, rgb(0xd8dbdf), rgb(0x7d838a));
  cairo_new_path(cr.get());
  fillRect(cr.get(), 1, 1, width - 2, 1, rgb(0xf2f3f5));
  fillRect(cr.get(), width / 2, 3, 1, height - 6, rgb(0x2a2d31));
  return s;
}

Surface button(ButtonKind kind, int width, int height, const std::string& caption, Rgb background) {
  Surface s = makeSurface(width, height * 2, background);
  Context c = makeContext(s.get());
  cairo_t* cr = c.get();
  // State 0 is off or released, state 1 on or pressed; only a pressed kick button changes the body
  // itself.
  for (int state = 0; state < 2; ++state) {
    const double y = state * height;
    const bool on = state == 1;
    const bool pressed = kind == ButtonKind::Kick && on;
    setColour(cr, palette::panelDark);
    roundedRect(cr, 0.5, y + 0.5, width - 1, height - 1, 3);
    cairo_fill(cr);
    roundedRect(cr, 1.5, y + 1.5, width - 3, height - 3, 2.5);
    if (pressed)
      gradientFill(cr, y, y + height, rgb(0x202327), rgb(0x2b2e33));
    else
      gradientFill(cr, y, y + height, rgb(0x3b3f45), rgb(0x292c31));
    cairo_new_path(cr);
    if (!pressed) {
      setColour(cr, rgb(0x4a4f56));
      cairo_move_to(cr, 3, y + 2);
      cairo_line_to(cr, width - 3, y + 2);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    // The caption's size: 9 pixels, less on a narrow button until it fits.
    double size = height >= 20 ? 9 : 8.5;
    useFont(cr, Face::SansBold, size);
    // Shrinks in steps of 0.5, stopping at 7 even if still too wide; the width test uses the same
    // 0.6 argument the caption is drawn with.
    while (size > 7 && textWidth(cr, caption, 0.6) > width - 8) {
      size -= 0.5;
      useFont(cr, Face::SansBold, size);
    }
    // For height 20 the baseline is 13 pixels below the state's top; a pressed kick caption drops
    // one more pixel.
    const double baseline = y + std::round(height / 2.0 + 3.2) + (pressed ? 1 : 0);
    if (kind == ButtonKind::Toggle) {
      // A short light above the caption.
      const double lw = std::min(14.0, width - 12.0), lx = (width - lw) / 2, ly = y + 3;
      if (on) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(width / 2.0, ly + 1, 0, width / 2.0, ly + 1, lw);
        cairo_pattern_add_color_stop_rgba(glow, 0, 0xf0 / 255.0, 0xa2 / 255.0, 0x3b / 255.0, 0.35);
        cairo_pattern_add_color_stop_rgba(glow, 1, 0xf0 / 255.0, 0xa2 / 255.0, 0x3b / 255.0, 0);
        cairo_set_source(cr, glow);
        roundedRect(cr, 2, y + 2, width - 4, height - 4, 2);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
      }
      setColour(cr, on ? palette::accent : palette::accentDim);
      roundedRect(cr, lx, ly, lw, 2.5, 1);
      cairo_fill(cr);
      drawText(cr, caption, width / 2.0, baseline + 2, Align::Centre, on ? palette::text : palette::label,
               0.6);
    } else {
      drawText(cr, caption, width / 2.0, baseline, Align::Centre, pressed ? palette::accent : palette::label,
               0.6);
    }
  }
  return s;
}

// Two states, the second with the name in the accent colour. Under the name, an 18-pixel accent
// piece and a thinner line whose length follows the width drawText returns.
Surface logo(int width, int height, Rgb background) {
  Surface s = makeSurface(width, height * 2, background);
  Context c = makeContext(s.get());
  cairo_t* cr = c.get();
  for (int state = 0; state < 2; ++state) {
    const double y = state * height;
    useFont(cr, Face::SansBold, 25);
    const double w =
        drawText(cr, "MORVO", 2, y + 30, Align::Left, state ? palette::accent : palette::text, 5);
    fillRect(cr, 3, y + 36, 18, 2, palette::accent);
    fillRect(cr, 23, y + 36, w - 20, 1, palette::panelLight);
    useFont(cr, Face::SansBold, 7.5);
    drawText(cr, "POLYPHONIC SYNTHESIZER", 3, y + 49, Align::Left, palette::title, 1.3);
  }
  return s;
}

// Width covers n tabs pitch apart, the last one whole: 4 tabs with the default geometry give 3 ×
// 62 + 60 = 246 pixels. lights needs an entry for each caption.
Surface tabStrip(const std::vector<std::string>& captions, const std::vector<bool>& lights,
                 const TabGeometry& g, Rgb background) {
  const int n = int(captions.size());
  const int width = (n - 1) * g.pitch + g.tabWidth;
  Surface s = makeSurface(width, g.height * 4, background);
  Context c = makeContext(s.get());
  cairo_t* cr = c.get();
  for (int copy = 0; copy < 4; ++copy) {
    const bool lit = copy == 1 || copy == 3;
    const bool selected = copy >= 2;
    const double y = copy * g.height;
    for (int i = 0; i < n; ++i) {
      const double x = i * g.pitch;
      setColour(cr, selected ? palette::page : rgb(0x1c1f23));
      // A tab with rounded top corners of radius 3.5 and a square bottom, traced clockwise from
      // the top-right corner.
      cairo_new_sub_path(cr);
      cairo_arc(cr, x + g.tabWidth - 3.5, y + 3.5, 3.5, -M_PI / 2, 0);
      cairo_line_to(cr, x + g.tabWidth, y + g.height);
      cairo_line_to(cr, x, y + g.height);
      cairo_arc(cr, x + 3.5, y + 3.5, 3.5, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      cairo_fill(cr);
      if (selected)
        fillRect(cr, x + 3, y, g.tabWidth - 6, 2, palette::accent);
      else
        fillRect(cr, x + 3, y, g.tabWidth - 6, 1, rgb(0x272a2f));
      if (lights[i]) {
        const double lx = x + g.ledX, ly = y + g.ledY;
        if (lit) {
          cairo_pattern_t* glow = cairo_pattern_create_radial(lx + g.ledSize / 2.0, ly + g.ledSize / 2.0, 0,
                                                              lx + g.ledSize / 2.0, ly + g.ledSize / 2.0, 6);
          cairo_pattern_add_color_stop_rgba(glow, 0, 0xf0 / 255.0, 0xa2 / 255.0, 0x3b / 255.0, 0.4);
          cairo_pattern_add_color_stop_rgba(glow, 1, 0xf0 / 255.0, 0xa2 / 255.0, 0x3b / 255.0, 0);
          cairo_set_source(cr, glow);
          cairo_rectangle(cr, lx - 4, ly - 3, g.ledSize + 8, g.ledSize + 7);
          cairo_fill(cr);
          cairo_pattern_destroy(glow);
        }
        setColour(cr, lit ? palette::accent : rgb(0x33363b));
        cairo_arc(cr, lx + g.ledSize / 2.0, ly + g.ledSize / 2.0, g.ledSize / 2.0, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      useFont(cr, Face::SansBold, 8.5);
      drawText(cr, captions[i], x + g.tabWidth / 2.0, y + g.height / 2.0 + 5, Align::Centre,
               selected ? palette::text : palette::title, 0.5);
    }
  }
  return s;
}

// Each of the 128 notes gets an equal column with note 0 as C: width 256 gives 2 pixels a note.
// Black notes darken the top 62% of their column.
Surface keyboardStrip(int width, int height) {
  Surface s = makeSurface(width, height, rgb(0x8d939a));
  Context c = makeContext(s.get());
  cairo_t* cr = c.get();
  static const bool black[12] = {false, true,  false, true,  false, false,
                                 true,  false, true,  false, true,  false};
  for (int n = 0; n < 128; ++n) {
    const double x0 = n * double(width) / 128, x1 = (n + 1) * double(width) / 128;
    if (black[n % 12]) {
      setColour(cr, rgb(0x16181b));
      cairo_rectangle(cr, x0, 0, x1 - x0, height * 0.62);
      cairo_fill(cr);
    }
    // Grey lines at C and F mark the joins of white keys with no black key between; every C but
    // note 0 is then redrawn in accent, so octaves stand out.
    if (n % 12 == 0 || n % 12 == 5) fillRect(cr, std::floor(x0), 0, 1, height, rgb(0x5b6067));
    if (n % 12 == 0 && n > 0) fillRect(cr, std::floor(x0), 0, 1, height, palette::accent.scaled(0.8));
  }
  fillRect(cr, 0, 0, width, 1, rgb(0x2a2d31));
  return s;
}

// A wedge rising from bottom left to top right, shaded dark to light.
Surface rampStrip(int width, int height) {
  Surface s = makeSurface(width, height, palette::well);
  Context c = makeContext(s.get());
  cairo_t* cr = c.get();
  cairo_move_to(cr, 0, height);
  cairo_line_to(cr, width, 1);
  cairo_line_to(cr, width, height);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, width, 0);
  cairo_pattern_add_color_stop_rgb(p, 0, 0x20 / 255.0, 0x23 / 255.0, 0x27 / 255.0);
  cairo_pattern_add_color_stop_rgb(p, 1, 0x6a / 255.0, 0x70 / 255.0, 0x78 / 255.0);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  return s;
}

// State 0 is an outlined box with dim text, state 1 a filled accent box.
Surface syncSwitch(int width, int height) {
  Surface s = makeSurface(width, height * 2, palette::well);
  Context c = makeContext(s.get());
  cairo_t* cr = c.get();
  useFont(cr, Face::SansBold, 7.5);
  for (int state = 0; state < 2; ++state) {
    const double y = state * height;
    setColour(cr, state ? palette::accent : rgb(0x3a3e44));
    roundedRect(cr, 0.5, y + 0.5, width - 1, height - 1, 2);
    if (state)
      cairo_fill(cr);
    else {
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    drawText(cr, "SYNC", width / 2.0, y + height / 2.0 + 3, Align::Centre,
             state ? palette::well : palette::title, 0.6);
  }
  return s;
}

// Only a selected row needs a context, for its 2-pixel accent bar at the left edge.
Surface listRow(int width, int height, bool selected) {
  Surface s = makeSurface(width, height, selected ? palette::selection : palette::well);
  if (selected) {
    Context c = makeContext(s.get());
    fillRect(c.get(), 0, 0, 2, height, palette::accent);
  }
  return s;
}

}  // namespace morvo::skin
