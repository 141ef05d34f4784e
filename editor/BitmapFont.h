#pragma once
// Text drawn from a skin bitmap. The bitmap's top row marks where each glyph starts (every
// pixel of the first pixel's colour); glyph k shows character 32 + k and is copied, opaque,
// from row 1 down. Characters without a glyph (below 32, or past the cut glyphs) are skipped.
//
// The font cache is process-wide and shared by all editors; it owns the fonts, and the skin
// bitmap cache owns their bitmaps.
//
// Threads: GUI thread only. Locks: none.
#include <string>
#include <vector>

#include "platform/gui/CDrawContext.h"
#include "platform/gui/GuiTypes.h"

namespace morvo {

class SkinBitmap;

inline constexpr int kMaxGlyphs = 128;

class BitmapFont {
 public:
  // Cuts the glyph table from `bitmap` (which may be null or empty: then there are no glyphs).
  explicit BitmapFont(SkinBitmap* bitmap);

  // Draws the first `n` characters of `text` (all when n is -1; never past its terminator)
  // from rect.left on; `result` is `rect` with its right edge at the last drawn column.
  void drawString(CDrawContext* context, const char* text, const CRect& rect, CRect& result,
                  int n = -1) const;
  // The strings of a list ended by a null entry, drawn as if joined.
  void drawStrings(CDrawContext* context, const char* const* strings, const CRect& rect, CRect& result) const;
  // The width of the glyph of '0'; 0 when the font has no such glyph.
  int digitWidth() const;
  // The columns the first `n` characters of `text` take when drawn (all when n is -1).
  int textWidth(const char* text, int n = -1) const;
  bool hasGlyph(unsigned char c) const;
  // `text` as it fits in `width` columns: whole when it fits, else cut after a whole glyph and
  // ended with an ellipsis ("..." when the font draws the full stop), so that the result is
  // never wider than `width`. Never cut before a byte 0x80..0xBF, which may continue a
  // multi-byte character; blanks before the ellipsis are dropped. Every text display fits its
  // text with it, so a text stays inside its own box.
  std::string fitText(const std::string& text, int width) const;

  int glyphCount() const { return glyphStart_.empty() ? 0 : int(glyphStart_.size()) - 1; }
  // The rows a glyph has (the bitmap below its marker row); 0 without glyphs.
  int glyphHeight() const;
  const std::vector<int>& glyphStart() const { return glyphStart_; }

 private:
  // Draws one string from x on; returns the x after it.
  int drawRun(CDrawContext* context, const char* text, int n, const CRect& rect, int x) const;

  SkinBitmap* bitmap_;
  std::vector<int> glyphStart_;
};

// The cached font of a skin file name; when none is cached and `bitmap` is given, a new font
// cut from it. Null when neither.
BitmapFont* findOrCreateFont(const std::string& name, SkinBitmap* bitmap);
// Deletes every cached font (when the last editor ends).
void clearFontCache();
std::size_t fontCacheSize();

}  // namespace morvo
