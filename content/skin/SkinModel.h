#pragma once
// What the skin generator builds before it writes anything: the pages with their views and
// background art, the shared looks, and the bitmaps and fonts they name. The page tables
// (SkinPages.cpp) fill it; the writer turns it into skin.ini, skin.dat and the picture files,
// and the preview composes it into one picture per page.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/skin/SkinFont.h"
#include "content/skin/SkinGraphics.h"

namespace morvo::skin {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool overlaps(const Rect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
};

// Keys of one skin.ini section, in the order they are written.
using Keys = std::vector<std::pair<std::string, std::string>>;

// How the preview draws a view in a plain state (the real editor draws the real state).
struct Preview {
  enum class Kind { None, Picture, Knob, Slider, Text, Graph, List, Tabs };
  Kind kind = Kind::None;
  std::string bitmap;  // the picture, filmstrip, fill or row
  std::string handle;  // slider handle
  int frame = 0;       // image of a stacked picture
  int frames = 1;      // images in it
  double value = 0;    // knob or slider position 0..1
  bool bipolar = false;
  std::string font;
  std::string text;
  Rect textRect;          // inside the view
  std::string valueText;  // drawn after the text, from valueX
  int valueX = 0;
  std::vector<std::string> rows;  // list rows
  int rowHeight = 0;
};

struct View {
  std::string klass;
  std::string name;  // instance name, also its skin.ini section
  std::string tag;   // as skin.dat writes it: a number, a parameter short name or a block key
  std::vector<std::string> params;
  std::string look;  // shared section copied with "@"
  Keys keys;         // own keys, after the look's
  Rect rect;         // in page coordinates
  Preview preview;
};

using Art = std::function<void(cairo_t*)>;

struct Page {
  std::string name;
  Rect rect;  // in the frame (popups: their size; the editor centres them where they open)
  bool popup = false;
  std::vector<View> views;
  std::vector<Art> art;  // drawn in order into the page's background
  std::string background() const { return "bg_" + name + ".bmp"; }
};

struct Section {
  std::string name;
  Keys keys;
};

class Skin {
 public:
  int width = 0, height = 0;
  std::vector<Page> pages;
  std::vector<Section> sections;  // shared looks and fixed sections, written before the views

  Page& addPage(const std::string& name, Rect rect, bool popup = false);
  Section& addSection(const std::string& name, Keys keys);
  bool hasSection(const std::string& name) const;

  // Picture files, each made once on first use.
  const std::string& bitmap(const std::string& file, const std::function<Surface()>& make);
  const std::string& font(const std::string& file, const FontSpec& spec);
  cairo_surface_t* surface(const std::string& file) const;
  const FontImage& fontImage(const std::string& file) const;
  const std::map<std::string, Surface>& bitmaps() const { return bitmaps_; }
  const std::map<std::string, FontImage>& fonts() const { return fonts_; }

 private:
  std::map<std::string, Surface> bitmaps_;
  std::map<std::string, FontImage> fonts_;
};

// Builds the whole default skin.
std::unique_ptr<Skin> buildDefaultSkin();

}  // namespace morvo::skin
