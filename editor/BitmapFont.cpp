/*
 * Cuts a skin bitmap into glyphs at the marker colour of its top row, then draws and measures text
 * with them. Measuring runs the same loop as drawing, only without a context, so widths match what
 * is drawn. Fonts are kept by name in a function-local map that owns them.
 */
#include "editor/BitmapFont.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "editor/SkinSettings.h"

namespace morvo {

namespace {
std::map<std::string, std::unique_ptr<BitmapFont>>& fontCache() {
  // Made on the first call.
  static std::map<std::string, std::unique_ptr<BitmapFont>> cache;
  return cache;
}
}  // namespace

BitmapFont::BitmapFont(SkinBitmap* bitmap) : bitmap_(bitmap) {
  if (!bitmap_ || !bitmap_->isLoaded()) return;
  const int width = bitmap_->getWidth();
  const uint32_t* marker = bitmap_->getPixels();  // the top row
  // Column 0 always opens glyph 0; only the low 24 bits of each pixel are compared.
  const uint32_t key = marker[0] & 0xFFFFFFu;
  for (int x = 0; x < width && int(glyphStart_.size()) < kMaxGlyphs; ++x)
    if ((marker[x] & 0xFFFFFFu) == key) glyphStart_.push_back(x);
  // The closing entry gives glyph k the columns glyphStart_[k]..glyphStart_[k+1]-1, so there is
  // one fewer glyph than there are entries.
  glyphStart_.push_back(width);
}

int BitmapFont::drawRun(CDrawContext* context, const char* text, int n, const CRect& rect, int x) const {
  if (!text) return x;
  if (n < 0) n = int(std::strlen(text));
  const int glyphs = glyphCount();
  // A count past the terminator stops there: what follows it is not this text.
  for (int i = 0; i < n && text[i] != 0; ++i) {
    // As an unsigned byte: a character above 127 stays above, one below 32 wraps high.
    const int k = uint8_t(uint8_t(text[i]) - 32);
    // A skipped character adds no width.
    if (k >= glyphs) continue;
    const int w = glyphStart_[std::size_t(k) + 1] - glyphStart_[std::size_t(k)];
    if (context && bitmap_)
      bitmap_->draw(context, CRect(x, rect.top, x + w, rect.bottom), CPoint(glyphStart_[std::size_t(k)], 1));
    x += w;
  }
  return x;
}

void BitmapFont::drawString(CDrawContext* context, const char* text, const CRect& rect, CRect& result,
                            int n) const {
  result = rect;
  // Empty text gives right = rect.left - 1.
  result.right = drawRun(context, text, n, rect, rect.left) - 1;
}

void BitmapFont::drawStrings(CDrawContext* context, const char* const* strings, const CRect& rect,
                             CRect& result) const {
  result = rect;
  int x = rect.left;
  if (strings)
    for (; *strings; ++strings) x = drawRun(context, *strings, -1, rect, x);
  result.right = x - 1;
}

int BitmapFont::glyphHeight() const {
  return glyphCount() > 0 && bitmap_ ? std::max(0, bitmap_->getHeight() - 1) : 0;
}

int BitmapFont::digitWidth() const {
  // Glyph 16 shows '0' (48 - 32); its width needs entries 16 and 17.
  if (glyphStart_.size() < 18) return 0;
  return glyphStart_[17] - glyphStart_[16];
}

int BitmapFont::textWidth(const char* text, int n) const { return drawRun(nullptr, text, n, CRect(), 0); }

bool BitmapFont::hasGlyph(unsigned char c) const { return c >= 32 && c - 32 < glyphCount(); }

std::string BitmapFont::fitText(const std::string& text, int width) const {
  // Fitting text is returned unchanged.
  if (textWidth(text.c_str(), int(text.size())) <= width) return text;
  std::string ellipsis = hasGlyph('.') ? "..." : "";
  int room = width - textWidth(ellipsis.c_str());
  if (room < 0) {
    // Not even the ellipsis fits: as much of it as does.
    while (!ellipsis.empty() && textWidth(ellipsis.c_str()) > width) ellipsis.pop_back();
    return ellipsis;
  }
  // The longest head that leaves room for the ellipsis; widths only grow with the length.
  std::size_t cut = 0;
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Widths are added byte by byte; for example, with width 20 and "..." 6 wide, the loop stops
    // at the first byte that pushes the total past 14.
    used += textWidth(text.c_str() + i, 1);
    if (used > room) break;
    // A cut is placed only where the next byte is not a continuation byte.
    const bool boundary = i + 1 == text.size() || uint8_t(text[i + 1]) < 0x80 || uint8_t(text[i + 1]) > 0xBF;
    if (boundary) cut = i + 1;
  }
  while (cut > 0 && text[cut - 1] == ' ') --cut;
  return text.substr(0, cut) + ellipsis;
}

BitmapFont* findOrCreateFont(const std::string& name, SkinBitmap* bitmap) {
  auto& cache = fontCache();
  // The name alone is the key: a cached font is returned even when another bitmap is passed.
  if (auto it = cache.find(name); it != cache.end()) return it->second.get();
  if (!bitmap) return nullptr;
  auto font = std::make_unique<BitmapFont>(bitmap);
  BitmapFont* f = font.get();
  cache[name] = std::move(font);
  return f;
}

void clearFontCache() { fontCache().clear(); }

std::size_t fontCacheSize() { return fontCache().size(); }

}  // namespace morvo
