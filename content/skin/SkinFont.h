#pragma once
// Bitmap fonts cut from a real typeface. The image's top row marks the first column of every
// glyph in one marker colour; glyph k (character 32 + k) is drawn from row 1 down on the
// font's own background, since the editor copies glyphs opaquely. Characters 32..126 come
// from the typeface; 0x81 is the arrow menu buttons draw before their label and 0x82 the
// folder of the preset browser, both drawn here.
#include <string>
#include <vector>

#include "content/skin/SkinGraphics.h"

namespace morvo::skin {

inline constexpr int kFirstGlyph = 32;
inline constexpr int kLastGlyph = 0x82;
inline constexpr int kMenuArrow = 0x81;
inline constexpr int kFolderGlyph = 0x82;

struct FontSpec {
  Face face = Face::Sans;
  double size = 11;
  Rgb ink;
  Rgb background;
  Rgb arrow;                 // colour of the arrow and folder glyphs
  bool figureSpace = false;  // a space as wide as a digit, so padded numbers line up
  int tracking = 0;          // extra pixels after every glyph
};

struct FontImage {
  Surface surface;              // marker row plus glyph rows
  std::vector<int> glyphStart;  // first column of each glyph, then the image width
  int height = 0;               // rows below the marker row: the height a text box needs
  int baseline = 0;             // row of the baseline, counted from the first glyph row
  int width(const std::string& text) const;
};

FontImage makeBitmapFont(const FontSpec& spec);

// Draws `text` with the font's glyph images onto `cr` as the editor would, from (x, y) (y is
// the first glyph row). Used by the preview.
int drawBitmapText(cairo_t* cr, const FontImage& font, const std::string& text, int x, int y,
                   int maxRight = 1 << 20);

}  // namespace morvo::skin
