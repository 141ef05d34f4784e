/*
 * Renders PNG previews of a skin with cairo. For each of 13 tab indices, writePreviews fills a
 * frame with the frame colour and draws the StandalonePage, GlobalPage and TabsPage, then that
 * tab's own page, and writes the result. Two popup pages are then drawn centred over the tab-1
 * frame. drawPage moves to the page origin, paints the page background and hands each view to
 * drawView, which picks a drawing by the view's preview kind. View settings come from keyOf, where
 * a key on the view overrides one from its look section.
 */
#include "content/skin/SkinPreview.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "content/skin/SkinBuilder.h"

namespace morvo::skin {

namespace {

// Looks in every section named by the view's look, then in the view's own keys, and a later match
// overwrites an earlier one. So the view's own value wins, and among duplicates the last one wins.
// A key found nowhere gives an empty string.
std::string keyOf(const Skin& skin, const View& v, const std::string& key) {
  std::string value;
  for (const Section& s : skin.sections)
    if (s.name == v.look)
      for (const auto& [k, val] : s.keys)
        if (k == key) value = val;
  for (const auto& [k, val] : v.keys)
    if (k == key) value = val;
  return value;
}
// atoi yields 0 for a missing or non-numeric value, so an absent margin, width or offset counts as
// zero.
int intOf(const Skin& skin, const View& v, const std::string& key) {
  return std::atoi(keyOf(skin, v, key).c_str());
}
// Only a value of exactly six characters is parsed, as hexadecimal (e.g. "FF8000" gives 0xFF8000).
// Any other length, empty included, gives the fallback.
Rgb colourOf(const Skin& skin, const View& v, const std::string& key, Rgb fallback) {
  const std::string t = keyOf(skin, v, key);
  return t.size() == 6 ? rgb(uint32_t(std::strtoul(t.c_str(), nullptr, 16))) : fallback;
}

// Copies the w×h region at (srcX, srcY) of the surface to (x, y). The source is shifted so its
// point lands on (x, y), and the clip keeps only the target rectangle. save/restore drops the clip
// afterwards.
void blit(cairo_t* cr, cairo_surface_t* s, int srcX, int srcY, int x, int y, int w, int h) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_surface(cr, s, x - srcX, y - srcY);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The half-pixel offset puts a 1-pixel stroke on pixel centres, so it fills one row or column
// instead of spreading over two.
void line(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c) {
  setColour(cr, c);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_stroke(cr);
}

// Draws a schematic curve for a graph view inside the rectangle left after the four margins. The
// view's class picks the grid and the curve.
void drawGraph(cairo_t* cr, const Skin& skin, const View& v) {
  const Rect r = v.rect;
  const int ml = intOf(skin, v, "marginLeft"), mr = intOf(skin, v, "marginRight");
  const int mt = intOf(skin, v, "marginTop"), mb = intOf(skin, v, "marginBottom");
  const double w = r.w - ml - mr, h = r.h - mt - mb;
  const Rgb grid = colourOf(skin, v, "gridColor", palette::grid);
  const Rgb curve = colourOf(skin, v, "curveColor", palette::accent);
  const Rgb end = colourOf(skin, v, "curveEndColor", palette::text);
  // X maps t in [0,1] across the inner width. Y maps level l in [0,1] upwards, so l = 1 is the top
  // margin. E.g. r.y 10, mt 5, h 100 gives Y(0.62) = 10 + 5 + 38 = 53.
  auto X = [&](double t) { return r.x + ml + t * w; };
  auto Y = [&](double l) { return r.y + mt + (1 - l) * h; };
  const bool envelope = v.klass == "OscEnvDisplayer" || v.klass == "FilterEnvDisplayer";
  if (envelope) {
    line(cr, r.x, r.y + mt + h / 2, r.right() - 1, r.y + mt + h / 2, grid);
    // Eleven vertical lines at tenths run 6 pixels below the plot. Only even k from 2 get a label,
    // so "0.20" to "1.00" appear 16 pixels under the plot.
    for (int k = 0; k <= 10; ++k) {
      const double x = std::floor(X(k / 10.0));
      line(cr, x, r.y + mt, x, r.y + mt + h + 6, grid);
      if (k % 2 == 0 && k > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%0.2f", k / 10.0);
        useFont(cr, Face::Sans, 9);
        drawText(cr, text, x, r.y + mt + h + 16, Align::Centre,
                 colourOf(skin, v, "gridTextColor", palette::label));
      }
    }
    line(cr, X(0), r.y + mt, X(1), r.y + mt, colourOf(skin, v, "curveTopAxisColor", grid));
    line(cr, X(0), r.y + mt + h, X(1), r.y + mt + h, colourOf(skin, v, "curveBottomAxisColor", grid));
    // Sustain area, level bar and sync switch.
    fillRect(cr, X(0.3), r.y + mt + 1, X(0.55) - X(0.3), h - 1,
             colourOf(skin, v, "sustainAreaBackgroundColor", grid));
    const int bw = intOf(skin, v, "scrollbarWidth");
    fillRect(cr, r.right() - 1 - bw, r.y + mt, bw, h, colourOf(skin, v, "scrollbarColor", grid));
    // inset centres the handle in the bar. E.g. scrollbarWidth 10 and handleWidth 6 leave 2 on
    // each side, and the handle covers the lower 80% of the height.
    const int inset = (bw - intOf(skin, v, "handleWidth")) / 2;
    fillRect(cr, r.right() - 1 - bw + inset, r.y + mt + inset + h * 0.2, bw - 2 * inset, h * 0.8 - 2 * inset,
             colourOf(skin, v, "handleColor", curve));
    const std::string sync = keyOf(skin, v, "syncBitmap");
    if (!sync.empty()) {
      cairo_surface_t* s = skin.surface(sync);
      // The sync bitmap holds two states stacked vertically. Only the top half is drawn, ending at
      // the right margin.
      const int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s) / 2;
      blit(cr, s, 0, 0, r.right() - mr - sw, r.y + 2, sw, sh);
    }
  } else if (v.klass != "AdditiveHarmonicsEditor") {
    // Both counts are raised to at least 2, so k/(n-1) never divides by zero and lines always sit
    // on both edges.
    const int gx = std::max(intOf(skin, v, "gridX"), 2), gy = std::max(intOf(skin, v, "gridY"), 2);
    for (int k = 0; k < gy; ++k)
      line(cr, X(0), std::floor(Y(double(k) / (gy - 1))), X(1), std::floor(Y(double(k) / (gy - 1))), grid);
    for (int k = 0; k < gx; ++k)
      line(cr, std::floor(X(double(k) / (gx - 1))), Y(1), std::floor(X(double(k) / (gx - 1))), Y(0), grid);
  }
  cairo_set_line_width(cr, 1.3);
  setColour(cr, curve);
  if (envelope) {
    // Each point is a (time, level) pair: start, peak, a sustain plateau at 0.62 from 0.3 to 0.55,
    // and release to zero at 0.8. Each point also gets a 5-pixel square marker.
    const double pts[][2] = {{0, 0}, {0.08, 1}, {0.3, 0.62}, {0.55, 0.62}, {0.8, 0}};
    for (auto& p : pts) cairo_line_to(cr, X(p[0]), Y(p[1]));
    cairo_stroke(cr);
    for (auto& p : pts) {
      setColour(cr, end);
      cairo_rectangle(cr, X(p[0]) - 2.5, Y(p[1]) - 2.5, 5, 5);
      cairo_stroke(cr);
    }
  } else if (v.klass == "OscWaveformDisplayer" || v.klass == "AdditiveWaveformEditor") {
    for (int i = 0; i <= 200; ++i) {
      double t = i / 200.0, s = 0;
      // The first 12 harmonics at amplitude 1/k, sampled at 201 points, scaled by 0.28 around mid
      // level.
      for (int k = 1; k <= 12; ++k) s += std::sin(2 * M_PI * k * t) / k;
      cairo_line_to(cr, X(t), Y(0.5 + s * 0.28));
    }
    cairo_stroke(cr);
  } else if (v.klass == "AdditiveHarmonicsEditor") {
    // pitch is the step between bar left edges. E.g. barWidth 3 and barSpacing 2 give 3 + 2 − 1 =
    // 4.
    const int bar = intOf(skin, v, "barWidth"), pitch = intOf(skin, v, "barSpacing") + bar - 1;
    // int(h) truncates before halving, so the midline falls on a whole pixel offset.
    const double mid = r.y + mt + int(h) / 2;
    line(cr, X(0), mid, X(1), mid, grid);
    for (int i = 0; i < 64; ++i) {
      // Bar i stands above the midline at 1/(i+1) of half the height: full for the first harmonic,
      // a quarter of it for the fourth.
      const double g = 1.0 / (i + 1);
      fillRect(cr, r.x + ml + i * pitch, mid - g * (h / 2), bar, g * (h / 2), curve);
    }
    useFont(cr, Face::Sans, 9);
    // Labels every eighth bar from 8 to 64. The −10 and +10 cancel, leaving x = r.x + ml − bar/2 +
    // f·pitch.
    for (int f = 8; f <= 64; f += 8)
      drawText(cr, std::to_string(f), r.x + ml - bar / 2.0 - 10 + f * pitch + 10,
               r.y + intOf(skin, v, "gridTextY") + 11, Align::Centre,
               colourOf(skin, v, "gridTextColor", palette::label));
  } else {
    // Any other graph class gets a rising Bézier from level 0.35 to 0.9 with a square at each end.
    cairo_move_to(cr, X(0), Y(0.35));
    cairo_curve_to(cr, X(0.3), Y(0.4), X(0.6), Y(0.55), X(1), Y(0.9));
    cairo_stroke(cr);
    setColour(cr, end);
    for (double t : {0.0, 1.0}) {
      cairo_rectangle(cr, X(t) - 2.5, Y(t == 0 ? 0.35 : 0.9) - 2.5, 5, 5);
      cairo_stroke(cr);
    }
  }
  // The bottom bitmap spans the inner width and sits on the view's bottom edge, using its own
  // height.
  const std::string bottom = keyOf(skin, v, "bottomBitmap");
  if (!bottom.empty()) {
    cairo_surface_t* s = skin.surface(bottom);
    const int bh = cairo_image_surface_get_height(s);
    blit(cr, s, 0, 0, r.x + ml, r.bottom() - bh, int(w), bh);
  }
  // Only views that list params and name a menuFont show a fixed name label. The label text
  // depends only on whether the class is OscEnvDisplayer.
  if (!v.params.empty() && !keyOf(skin, v, "menuFont").empty()) {
    const FontImage& f = skin.fontImage(keyOf(skin, v, "menuFont"));
    drawBitmapText(cr, f, v.klass == "OscEnvDisplayer" ? "Osc1 Level" : "Osc1 KT Level",
                   r.x + intOf(skin, v, "namesMenuX"), r.y + intOf(skin, v, "namesMenuY"));
  }
}

void drawView(cairo_t* cr, const Skin& skin, const View& v) {
  const Preview& p = v.preview;
  const Rect r = v.rect;
  switch (p.kind) {
    case Preview::Kind::None: break;
    case Preview::Kind::Picture: {
      cairo_surface_t* s = skin.surface(p.bitmap);
      // The bitmap holds p.frames equal frames stacked vertically, and frame p.frame is copied.
      const int h = cairo_image_surface_get_height(s) / p.frames;
      blit(cr, s, 0, p.frame * h, r.x, r.y, r.w, r.h);
      break;
    }
    case Preview::Kind::Knob: {
      // value in [0,1] picks the nearest of p.frames frames, each r.h tall. E.g. 0.5 with 31
      // frames gives frame 15, read from y = 15·r.h.
      const int frame = int(std::lround(p.value * (p.frames - 1)));
      blit(cr, skin.surface(p.bitmap), 0, frame * r.h, r.x, r.y, r.w, r.h);
      break;
    }
    case Preview::Kind::Slider: {
      cairo_surface_t* fill = skin.surface(p.bitmap);
      cairo_surface_t* handle = skin.surface(p.handle);
      const int hw = cairo_image_surface_get_width(handle);
      // The handle travels over r.w minus its width, and edge is its centre. E.g. r.w 100, hw 10,
      // value 0.25 give range 90, pos 22, edge 27, mid 50. A bipolar fill then copies x 27 to 50
      // from the second row (source y r.h). A plain fill copies 0 to 27 from the first row.
      const int range = r.w - hw;
      const int pos = int(p.value * range);
      const int edge = pos + hw / 2, mid = r.w / 2;
      if (p.bipolar)
        blit(cr, fill, std::min(edge, mid), r.h, r.x + std::min(edge, mid), r.y, std::abs(edge - mid), r.h);
      else
        blit(cr, fill, 0, 0, r.x, r.y, edge, r.h);
      blit(cr, handle, 0, 0, r.x + pos, r.y, hw, r.h);
      break;
    }
    case Preview::Kind::Text: {
      const FontImage& f = skin.fontImage(p.font);
      drawBitmapText(cr, f, p.text, r.x + p.textRect.x, r.y + p.textRect.y, r.right());
      if (!p.valueText.empty())
        drawBitmapText(cr, f, p.valueText, r.x + p.valueX, r.y + p.textRect.y, r.right());
      break;
    }
    case Preview::Kind::Graph: drawGraph(cr, skin, v); break;
    // Rows are spaced p.rowHeight apart, each background rowH tall. The first row uses the
    // selected background and font, the rest the disabled ones. The right 14 pixels are left for
    // the scrollbar drawn after the rows.
    case Preview::Kind::List: {
      const FontImage& plain = skin.fontImage(keyOf(skin, v, "fontDisabled"));
      const FontImage& selected = skin.fontImage(keyOf(skin, v, "font"));
      const int hspace = intOf(skin, v, "hspace"), vspace = intOf(skin, v, "vspace");
      const int rowH = intOf(skin, v, "height"), w = r.w - 14;
      for (size_t i = 0; i < p.rows.size(); ++i) {
        const int y = r.y + int(i) * p.rowHeight;
        blit(cr, skin.surface(keyOf(skin, v, i == 0 ? "background" : "backgroundDisabled")), 0, 0, r.x, y, w,
             rowH);
        std::string text = p.rows[i];
        // A row starting with '\x01' carries three characters after the marker and the name from
        // index 4 on. "000" switches to the empty-category font. The three characters are drawn
        // right-aligned in a field four "0" widths wide.
        if (!text.empty() && text[0] == '\x01') {
          const FontImage& f =
              text.substr(1, 3) == "000" ? skin.fontImage(keyOf(skin, v, "fontEmptyCategory")) : plain;
          drawBitmapText(cr, f, text.substr(4), r.x + hspace, y + vspace, r.x + w);
          drawBitmapText(cr, f, text.substr(1, 3), r.x + w - hspace - 4 * f.width("0"), y + vspace, r.x + w);
        } else {
          drawBitmapText(cr, i == 0 ? selected : plain, text, r.x + hspace, y + vspace, r.x + w);
        }
      }
      fillRect(cr, r.right() - 11, r.y, 10, r.h - 1, colourOf(skin, v, "scrollbarColor", palette::grid));
      fillRect(cr, r.right() - 9, r.y + 2, 6, r.h / 3, colourOf(skin, v, "handleColor", palette::label));
      break;
    }
    case Preview::Kind::Tabs: {
      cairo_surface_t* s = skin.surface(p.bitmap);
      const int tabH = r.h;
      // 13 tabs, 62 pixels apart and 60 wide. The bitmap's row index is 2 when selected plus 1
      // when lit. Tabs 1–3 are lit, and any other tab is drawn only when selected, so the
      // background shows through elsewhere.
      for (int t = 0; t < 13; ++t) {
        const bool lit = t >= 1 && t <= 3;
        const bool sel = t == p.frame;
        if (!lit && !sel) continue;
        const int copy = (sel ? 2 : 0) + (lit ? 1 : 0);
        blit(cr, s, t * 62, copy * tabH, r.x + t * 62, r.y, 60, tabH);
      }
      break;
    }
  }
}

void drawPage(cairo_t* cr, const Skin& skin, const Page& page, int x, int y, int selectedTab) {
  cairo_save(cr);
  // Translating makes the view rectangles page-relative, and restore undoes it for the next page.
  cairo_translate(cr, x, y);
  blit(cr, skin.surface(page.background()), 0, 0, 0, 0, page.rect.w, page.rect.h);
  for (const View& v : page.views) {
    if (v.preview.kind == Preview::Kind::Tabs) {
      // The skin is const, so the selected tab reaches the Tabs view through a copy.
      View copy = v;
      copy.preview.frame = selectedTab;
      drawView(cr, skin, copy);
    } else {
      drawView(cr, skin, v);
    }
  }
  cairo_restore(cr);
}

const Page& findPage(const Skin& skin, const std::string& name) {
  for (const Page& p : skin.pages)
    if (p.name == name) return p;
  // A page name missing from the skin throws, which stops writePreviews.
  throw std::runtime_error("no page " + name);
}

}  // namespace

void writePreviews(const Skin& skin, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // The array index is the tab number. It sets both the frame passed to Tabs views and the file
  // name.
  const char* tabPages[] = {"BankPage", "Osc1Page", "Osc2Page", "Osc3Page", "Osc4Page",
                            "Osc5Page", "Osc6Page", "Flt1Page", "Flt2Page", "AdditivePage",
                            "SeqPage",  "FxPage",   "InfoPage"};
  auto frame = [&](int tab) {
    Surface s = makeSurface(skin.width, skin.height, palette::frame);
    Context cr = makeContext(s.get());
    // The shared pages are drawn first at their own positions, then the tab's page over them.
    for (const char* name : {"StandalonePage", "GlobalPage", "TabsPage"}) {
      const Page& p = findPage(skin, name);
      drawPage(cr.get(), skin, p, p.rect.x, p.rect.y, tab);
    }
    const Page& page = findPage(skin, tabPages[tab]);
    drawPage(cr.get(), skin, page, page.rect.x, page.rect.y, tab);
    return s;
  };
  for (int tab = 0; tab < 13; ++tab) {
    Surface s = frame(tab);
    cairo_surface_write_to_png(s.get(), (folder / (std::string(tabPages[tab]) + ".png")).c_str());
  }
  // Each popup gets a fresh tab-1 frame and is centred in the skin area. E.g. a width of 800 and a
  // popup 400 wide give x = 200.
  for (const char* popup : {"CMPage", "UserAssignmentsPage"}) {
    Surface s = frame(1);
    Context cr = makeContext(s.get());
    const Page& p = findPage(skin, popup);
    drawPage(cr.get(), skin, p, (skin.width - p.rect.w) / 2, (skin.height - p.rect.h) / 2, 1);
    cairo_surface_write_to_png(s.get(), (folder / (std::string(popup) + ".png")).c_str());
  }
}

}  // namespace morvo::skin
