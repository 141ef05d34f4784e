// A bitmap font: whatever skin bitmap it is cut from, every character draws within its glyph
// table and the target.
#include <cstdint>

#include "editor/BitmapFont.h"
#include "editor/SkinSettings.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace morvo;
  const std::string path = fuzz::Sandbox::get().scratch(data, size, "font.bmp");
  SkinBitmap bitmap;
  if (!bitmap.loadFromFile(path)) return 0;
  static auto target = COffscreenContext::create(nullptr, 64, 16);
  if (!target) return 0;
  const BitmapFont font(&bitmap);
  char text[256];
  for (int i = 0; i < 255; ++i) text[i] = char(i + 1);
  text[255] = 0;
  CRect result;
  font.drawString(target.get(), text, CRect(-8, -4, 56, 40), result);
  (void)font.digitWidth();
  return 0;
}
