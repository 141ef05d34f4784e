/*
 * Builder lays out one page: each call paints static art behind a control, appends a View with its
 * class, name, tag, position and extra keys, and fills in a preview of how the control will look.
 * Looks are named sections in the shared skin, keyed by size and font, so controls of the same
 * size share one section made the first time it is needed. Bitmaps go through skin_.bitmap with a
 * function that draws them, named by size and caption. Names default to prefix_ plus a camel-cased
 * tag or caption, and previews start from the parameter table's defaults.
 */
#include "content/skin/SkinBuilder.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "content/skin/SkinArt.h"
#include "patch/ParameterTable.h"

namespace morvo::skin {

namespace {

// A tag is a parameter's short name or, failing that, a number when it starts with a digit: "12"
// finds tag 12 unless some parameter's short name is "12". Anything else, including an empty tag,
// gives an invalid id.
ParamId parameterOf(const std::string& tag) {
  if (const ParamId byName = findParameterByShortName(tag.c_str()); byName.valid()) return byName;
  if (!tag.empty() && std::isdigit(static_cast<unsigned char>(tag[0])))
    return ParamId::fromTag(std::atoi(tag.c_str()));
  return {};
}

std::string itos(int v) { return std::to_string(v); }

// The envelope editors' plot margins above and below.
constexpr int kEnvelopeMarginTop = 22;
constexpr int kEnvelopeMarginBottom = 24;

// Colours and sizes every graph editor shares.
Keys graphKeys() {
  return {
      {"dynamicValueFontSize", "5"},  // the kit's 10-pixel font
      {"dynamicValueForeground", palette::well.hex()},
      {"dynamicValueBackground", palette::accent.hex()},
      {"gridColor", palette::grid.hex()},
      {"curveColor", palette::accent.hex()},
      {"curveEndColor", rgb(0xe6e8eb).hex()},
      {"curveMiddleColor", rgb(0x8a939d).hex()},
      {"curveDisabledColor", rgb(0x4a4f56).hex()},
      {"squareMarkersSize", "3"},
      {"circleMarkersSize", "3"},
      {"curveTopAxisColor", palette::gridStrong.hex()},
      {"curveBottomAxisColor", rgb(0x3c4148).hex()},
  };
}

}  // namespace

// The parameter's default as its own display function formats it into a 16-byte buffer; empty for
// an unknown tag.
std::string defaultDisplay(const std::string& tag) {
  const ParamId p = parameterOf(tag);
  if (!p.valid()) return {};
  char text[16] = {};
  parameterInfo(p).displayFunction(parameterInfo(p).defaultValue, text);
  return text;
}

// The default as a fraction of the maximum, for preview positions: default 64 of 127 gives about
// 0.504. Unknown tags give 0.
double defaultValue(const std::string& tag) {
  const ParamId p = parameterOf(tag);
  return p.valid() ? parameterInfo(p).defaultValue / parameterInfo(p).maxValue : 0.0;
}

Builder::Builder(Skin& skin, Page& page, std::string prefix)
    : skin_(skin), page_(page), prefix_(std::move(prefix)) {}

// Prefix plus each run of letters and digits with its first character upper-cased; everything else
// is dropped and starts a new run, and other characters keep their case. With prefix "Osc1",
// "lfo-2 rate" becomes "Osc1Lfo2Rate".
std::string Builder::nameFor(const std::string& text) const {
  std::string name = prefix_;
  bool upper = true;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

// ---- Art ----

void Builder::panel(Rect r, const std::string& title) {
  // Art calls take drawing functions; the lambdas here hold copies of their rectangle, text and
  // colours.
  art([r, title](cairo_t* cr) { drawPanel(cr, r.x, r.y, r.w, r.h, title); });
}

void Builder::caption(int x, int y, const std::string& text, Align align, Rgb colour, double size) {
  art([=](cairo_t* cr) {
    useFont(cr, Face::SansBold, size);
    drawText(cr, text, x, y, align, colour, 0.7);
  });
}

void Builder::hint(int x, int y, const std::string& text) {
  art([=](cairo_t* cr) {
    useFont(cr, Face::Sans, kHintSize);
    drawText(cr, text, x, y, Align::Left, palette::labelDim);
  });
}

void Builder::well(Rect r) {
  art([r](cairo_t* cr) { drawWell(cr, r.x, r.y, r.w, r.h); });
}

// ---- Looks ----

std::string Builder::knobLook(int size) {
  // One section per knob size, naming both strips: the plain one and the centred one for bipolar
  // parameters. Later calls with the same size just return the name.
  const std::string name = "Knob" + itos(size);
  if (!skin_.hasSection(name)) {
    const std::string strip = skin_.bitmap(
        "knob" + itos(size) + ".bmp", [size] { return knobStrip(size, kKnobFrames, false, palette::panel); });
    const std::string centred = skin_.bitmap("knob" + itos(size) + "_centred.bmp", [size] {
      return knobStrip(size, kKnobFrames, true, palette::panel);
    });
    skin_.addSection(
        name, {{"mode", "1"}, {"bitmap", strip}, {"bitmapCentered", centred}, {"nknobs", itos(kKnobFrames)}});
  }
  return name;
}

std::string Builder::valueLook(int width, int digits) {
  // "Value36" for the usual 3 digits, "Value36x4" for 4, so looks with different digit counts do
  // not collide.
  const std::string name = "Value" + itos(width) + (digits == 3 ? "" : "x" + itos(digits));
  if (!skin_.hasSection(name)) {
    const FontImage& f = skin_.fontImage(fonts::value);
    // Centres a row of zeros as wide as the digit count: width 36 and a 21-pixel "000" give hspace
    // 7, after integer division.
    const int hspace = (width - f.width(std::string(digits, '0'))) / 2;
    const int vspace = (kValueHeight - f.height) / 2;
    skin_.addSection(name, {{"width", itos(width)},
                            {"height", itos(kValueHeight)},
                            {"hspace", itos(hspace)},
                            {"vspace", itos(vspace)},
                            {"valueX", itos(hspace)},
                            {"ndigits", "3"},
                            {"font", fonts::value},
                            {"fontDisabled", fonts::valueDim},
                            {"hasLabel", "0"}});
  }
  return name;
}

std::string Builder::sliderLook(int width) {
  const std::string name = "Slider" + itos(width);
  if (!skin_.hasSection(name)) {
    const std::string fill = skin_.bitmap("slider" + itos(width) + ".bmp", [width] {
      return sliderFill(width, kSliderHeight, palette::panel);
    });
    // All slider widths share one 9-pixel handle bitmap.
    const std::string handle =
        skin_.bitmap("slider_handle.bmp", [] { return sliderHandle(9, kSliderHeight); });
    skin_.addSection(name, {{"mode", "0"},
                            {"sliderBackgroundBitmap", fill},
                            {"sliderItemBitmap", handle},
                            {"spacing1", "0"},
                            {"spacing2", "0"},
                            {"handlex", "0"},
                            {"handley", "0"}});
  }
  return name;
}

std::string Builder::textLook(int width, int height, const std::string& font, const std::string& fontDisabled,
                              int hspace) {
  const FontImage& f = skin_.fontImage(font);
  // The name covers every size argument, with a suffix for the name and small fonts; vspace
  // centres the font's height in the box.
  const std::string name = "Text" + itos(width) + "x" + itos(height) + "h" + itos(hspace) +
                           (font == fonts::name    ? "Name"
                            : font == fonts::small ? "Small"
                                                   : "");
  if (!skin_.hasSection(name)) {
    skin_.addSection(name, {{"width", itos(width)},
                            {"height", itos(height)},
                            {"hspace", itos(hspace)},
                            {"vspace", itos((height - f.height) / 2)},
                            {"font", font},
                            {"fontDisabled", fontDisabled},
                            {"uppercase", "0"},
                            {"hasLabel", "0"}});
  }
  return name;
}

// ---- Views ----

View& Builder::view(const std::string& klass, const std::string& name, const std::string& tag,
                    const std::string& look, Rect rect, std::vector<std::string> params) {
  // Every view starts with its x and y keys; callers append or insert further keys after this
  // returns.
  View v;
  v.klass = klass;
  v.name = name;
  v.tag = tag;
  v.params = std::move(params);
  v.look = look;
  v.rect = rect;
  v.keys = {{"x", itos(rect.x)}, {"y", itos(rect.y)}};
  page_.views.push_back(std::move(v));
  return page_.views.back();
}

int Builder::knob(int cx, int top, const KnobSpec& s) {
  // Layout from top: caption baseline at top + 8, knob at top + 11, value box 3 pixels under the
  // knob. The return value is the first free y below the value box, for stacking the next row.
  caption(cx, top + 8, s.caption, Align::Centre, palette::label, s.size >= kKnobLarge ? 8.5 : 7.5);
  const std::string name = s.name.empty() ? nameFor(s.tag) : s.name;
  View& k =
      view(s.klass, name, s.tag, knobLook(s.size), {cx - s.size / 2, top + 11, s.size, s.size}, s.params);
  k.preview.kind = Preview::Kind::Knob;
  // The preview uses the strip matching bipolar, while the section offers both.
  k.preview.bitmap = "knob" + itos(s.size) + (s.bipolar ? "_centred.bmp" : ".bmp");
  k.preview.frames = kKnobFrames;
  k.preview.value = defaultValue(s.tag);
  // Large knobs get a 40-pixel value box, others 36.
  const int width = s.size >= kKnobLarge ? 40 : 36;
  value(cx - width / 2, top + 14 + s.size, width, s.tag, s.valueClass, s.valueParams, name + "Value");
  return top + 14 + s.size + kValueHeight;
}

View& Builder::slider(int x, int y, int width, const std::string& tag, const std::vector<std::string>& params,
                      const std::string& name, bool centreMark) {
  // The unlit groove is painted into the page art, under the slider's own bitmaps.
  art([=](cairo_t* cr) { drawSliderGroove(cr, x, y, width, kSliderHeight, centreMark); });
  View& v = view("SliderOrKnob", name.empty() ? nameFor(tag) + "Slider" : name, tag, sliderLook(width),
                 {x, y, width, kSliderHeight}, params);
  v.preview.kind = Preview::Kind::Slider;
  v.preview.bitmap = "slider" + itos(width) + ".bmp";
  v.preview.handle = "slider_handle.bmp";
  v.preview.value = defaultValue(tag);
  return v;
}

View& Builder::value(int x, int y, int width, const std::string& tag, const std::string& klass,
                     const std::vector<std::string>& params, const std::string& name, int digits,
                     const std::string& sample) {
  well({x, y, width, kValueHeight});
  View& v = view(klass, name.empty() ? nameFor(tag) + "Value" : name, tag, valueLook(width, digits),
                 {x, y, width, kValueHeight}, params);
  const FontImage& f = skin_.fontImage(fonts::value);
  const int hspace = (width - f.width(std::string(digits, '0'))) / 2;
  // Left-padding with spaces right-aligns the preview text in the digit width: a default shown as
  // "5" becomes "  5" for 3 digits.
  std::string text = sample.empty() ? defaultDisplay(tag) : sample;
  while (int(text.size()) < digits) text = " " + text;
  v.preview.kind = Preview::Kind::Text;
  v.preview.font = fonts::value;
  v.preview.text = text;
  v.preview.textRect = {hspace, (kValueHeight - f.height) / 2, width - 2 * hspace, f.height};
  return v;
}

View& Builder::labelledValue(Rect r, const std::string& tag, const std::string& klass,
                             const std::vector<std::string>& params, const std::string& name,
                             const std::string& label, const std::string& sample) {
  well(r);
  const FontImage& f = skin_.fontImage(fonts::text);
  // The "L" suffix separates labelled looks from plain ones of the same size.
  const std::string look = "Labelled" + itos(r.w) + "x" + itos(r.h) + (label.empty() ? "" : "L");
  // The value sits at the right, 6 pixels in from the edge and three digits wide; the label, or
  // the sample, starts 6 pixels from the left.
  const int valueX = r.w - 6 - f.width("000");
  if (!skin_.hasSection(look)) {
    Keys keys = {{"width", itos(r.w)},     {"height", itos(r.h)},
                 {"hspace", "6"},          {"vspace", itos((r.h - f.height) / 2)},
                 {"valueX", itos(valueX)}, {"ndigits", "3"},
                 {"font", fonts::text},    {"fontDisabled", fonts::textDim},
                 {"uppercase", "0"},       {"hasLabel", "0"}};
    skin_.addSection(look, keys);
  }
  View& v = view(klass, name, tag, look, r, params);
  // The label is a per-view key, so labelled views of one size share one look.
  if (!label.empty()) v.keys.push_back({"label", label});
  std::string text = defaultDisplay(tag);
  while (text.size() < 3) text = " " + text;
  v.preview.kind = Preview::Kind::Text;
  v.preview.font = fonts::text;
  v.preview.text = label.empty() ? sample : label;
  v.preview.valueText = text;
  v.preview.valueX = valueX;
  v.preview.textRect = {6, (r.h - f.height) / 2, r.w - 12, f.height};
  return v;
}

View& Builder::text(Rect r, const std::string& klass, const std::string& tag, const std::string& name,
                    const std::string& sample, const std::vector<std::string>& params,
                    const std::string& fontFile, int hspace) {
  well(r);
  // Without an explicit font, boxes 22 pixels or taller use the name font, others the text font.
  const std::string& font = !fontFile.empty() ? fontFile : r.h >= 22 ? fonts::name : fonts::text;
  View& v = view(klass, name, tag, textLook(r.w, r.h, font, fonts::textDim, hspace), r, params);
  const FontImage& f = skin_.fontImage(font);
  v.preview.kind = Preview::Kind::Text;
  v.preview.font = font;
  v.preview.text = sample;
  v.preview.textRect = {hspace, (r.h - f.height) / 2, r.w - 2 * hspace, f.height};
  return v;
}

View& Builder::menu(Rect r, const std::string& klass, const std::string& tag, const std::string& name,
                    const std::string& sample, const std::vector<std::string>& params) {
  // A menu is a text box whose preview starts with the menu arrow character.
  View& v = text(r, klass, tag, name, std::string(1, char(kMenuArrow)) + sample, params);
  return v;
}

View& Builder::toggle(Rect r, const std::string& tag, const std::string& cap, const std::string& klass,
                      const std::vector<std::string>& params, const std::string& name, bool on) {
  // The file is named by the caption without the prefix plus the size: prefix "Osc1" and caption
  // "key sync" at 40 x 16 give "button_KeySync_40x16.bmp".
  const std::string file = skin_.bitmap(
      "button_" + nameFor(cap).substr(prefix_.size()) + "_" + itos(r.w) + "x" + itos(r.h) + ".bmp",
      [=] { return button(ButtonKind::Toggle, r.w, r.h, cap, palette::panel); });
  View& v = view(klass, name.empty() ? nameFor(tag) : name, tag, "", r, params);
  // The bitmap key goes before x and y.
  v.keys.insert(v.keys.begin(), {"bitmap", file});
  v.preview.kind = Preview::Kind::Picture;
  v.preview.bitmap = file;
  v.preview.frames = 2;
  // frame picks which of the two stacked images the preview shows: 1 for on.
  v.preview.frame = on ? 1 : 0;
  return v;
}

View& Builder::kick(Rect r, const std::string& tag, const std::string& cap, const std::string& name) {
  const std::string file =
      skin_.bitmap("kick_" + nameFor(cap).substr(prefix_.size()) + "_" + itos(r.w) + "x" + itos(r.h) + ".bmp",
                   [=] { return button(ButtonKind::Kick, r.w, r.h, cap, palette::panel); });
  // Without a name, a kick button is named from its caption, not its tag.
  View& v = view("KickButton", name.empty() ? nameFor(cap) : name, tag, "", r);
  v.keys.insert(v.keys.begin(), {"bitmap", file});
  v.preview.kind = Preview::Kind::Picture;
  v.preview.bitmap = file;
  v.preview.frames = 2;
  return v;
}

View& Builder::curve(Rect r, const std::string& klass, const std::string& tag,
                     const std::vector<std::string>& params, const std::string& name, Strip strip) {
  well(r);
  // The shared Curve section is built once, from the common graph keys plus curve margins.
  if (!skin_.hasSection("Curve")) {
    Keys keys = graphKeys();
    keys.insert(keys.end(), {{"gridX", "5"},
                             {"gridY", "5"},
                             {"marginLeft", "8"},
                             {"marginRight", "8"},
                             {"marginTop", "22"},
                             {"menuFont", fonts::small},
                             {"namesMenuX", "8"},
                             {"namesMenuY", "4"},
                             {"namesMenuWidth", "220"},
                             {"namesMenuHeight", itos(skin_.fontImage(fonts::small).height)},
                             {"defaultOffsetPercent", "0"}});
    skin_.addSection("Curve", keys);
  }
  View& v = view(klass, name, tag, "Curve", r, params);
  int bottom = 8;
  if (strip != Strip::None) {
    // The strip spans the plot between the 8-pixel left and right margins. The keyboard strip is
    // 10 pixels high and the ramp 7, and the bottom margin grows to the strip's height plus 4: 14
    // or 11 instead of 8.
    const int plot = r.w - 16;
    const int h = strip == Strip::Keyboard ? 10 : 7;
    const std::string file =
        skin_.bitmap((strip == Strip::Keyboard ? "keys" : "ramp") + itos(plot) + ".bmp",
                     [=] { return strip == Strip::Keyboard ? keyboardStrip(plot, h) : rampStrip(plot, h); });
    v.keys.push_back({"bottomBitmap", file});
    bottom = h + 4;
  }
  // Size and bottom margin are per view, after any bottomBitmap key.
  v.keys.insert(v.keys.end(), {{"width", itos(r.w)}, {"height", itos(r.h)}, {"marginBottom", itos(bottom)}});
  v.preview.kind = Preview::Kind::Graph;
  return v;
}

View& Builder::envelope(Rect r, const std::string& klass, const std::string& tag,
                        const std::vector<std::string>& params, const std::string& name) {
  well(r);
  if (!skin_.hasSection("Envelope")) {
    // The sync switch is 30 x 12, two stacked states.
    const std::string sync = skin_.bitmap("sync.bmp", [] { return syncSwitch(30, 12); });
    Keys keys = graphKeys();
    keys.insert(keys.end(), {{"gridX", "5"},
                             {"gridY", "5"},
                             {"marginLeft", "10"},
                             {"marginRight", "24"},
                             {"marginTop", itos(kEnvelopeMarginTop)},
                             {"marginBottom", itos(kEnvelopeMarginBottom)},
                             {"menuFont", fonts::small},
                             {"namesMenuX", "10"},
                             {"namesMenuY", "4"},
                             {"namesMenuWidth", "240"},
                             {"namesMenuHeight", itos(skin_.fontImage(fonts::small).height)},
                             {"defaultOffsetPercent", "0"},
                             {"gridTextColor", rgb(0x6c747d).hex()},
                             {"gridTextFont", "6"},  // the kit's 9-pixel font
                             {"syncBitmap", sync},
                             {"sustainAreaBackgroundColor", rgb(0x241d12).hex()},
                             {"sustainHandleForegroundColor", palette::accent.hex()},
                             {"sustainHandleBackgroundColor", palette::accentDim.hex()},
                             {"timeHandleForegroundColor", rgb(0x8a939d).hex()},
                             {"timeHandleBackgroundColor", rgb(0x2a2e33).hex()},
                             {"scrollbarWidth", "10"},
                             {"scrollbarPosition", "1"},
                             {"scrollbarColor", rgb(0x181a1d).hex()},
                             {"handleColor", palette::accent.scaled(0.75).hex()},
                             {"handleWidth", "6"}});
    skin_.addSection("Envelope", keys);
  }
  // The level bar at the right edge gets its name, upright along it, in the column between the
  // plot and the bar, above the ruler's middle line.
  art([r](cairo_t* cr) {
    // The label is centred 18 pixels in from the right edge, in the 24-pixel right margin, halfway
    // between the plot's top and the ruler's middle: with r.y 0 and r.h 120, plotTop is 22, middle
    // 59 and the centre y 40.5.
    const int plotTop = r.y + kEnvelopeMarginTop;
    const int middle = r.y + (kEnvelopeMarginTop + r.h - kEnvelopeMarginBottom) / 2;
    // Save and restore confine the rotation to this label, so later art draws unrotated.
    cairo_save(cr);
    cairo_translate(cr, r.x + r.w - 18, (plotTop + middle) / 2.0);
    cairo_rotate(cr, -M_PI / 2);
    useFont(cr, Face::SansBold, 7.5);
    drawText(cr, "LEVEL", 0, 3, Align::Centre, palette::labelDim, 1);
    cairo_restore(cr);
  });
  View& v = view(klass, name, tag, "Envelope", r, params);
  // Size keys are per view, since all envelopes share one section.
  v.keys.insert(v.keys.end(), {{"width", itos(r.w)}, {"height", itos(r.h)}});
  v.preview.kind = Preview::Kind::Graph;
  return v;
}

}  // namespace morvo::skin
