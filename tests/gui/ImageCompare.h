#pragma once
// The one comparison of a picture with its golden, used by the view tests (GoldenImage.h) and by
// the screenshot check of the integration tests (png_check): same size, and every pixel's red,
// green and blue within `tolerance` levels of the golden's.
#include <cairo.h>

#include <cstdint>
#include <string>

namespace morvo::test {

struct ImageComparison {
  bool sameSize = false;
  long differing = 0;  // pixels beyond the tolerance
  int firstX = -1;     // the first of them, in reading order
  int firstY = -1;
  bool matches() const { return sameSize && differing == 0; }
  std::string describe() const {
    if (!sameSize) return "size differs";
    if (!differing) return "matches";
    return std::to_string(differing) + " pixels differ, the first at (" + std::to_string(firstX) + ", " +
           std::to_string(firstY) + ")";
  }
};

// Compares two image surfaces (RGB24 or ARGB32; alpha is not compared). When `diff` is given
// (an RGB24 surface of the golden's size) it is painted with the golden dimmed and the
// differing pixels red.
inline ImageComparison compareImages(cairo_surface_t* actual, cairo_surface_t* golden, int tolerance,
                                     cairo_surface_t* diff = nullptr) {
  ImageComparison result;
  const int w = cairo_image_surface_get_width(golden), h = cairo_image_surface_get_height(golden);
  if (cairo_image_surface_get_width(actual) != w || cairo_image_surface_get_height(actual) != h)
    return result;
  result.sameSize = true;
  cairo_surface_flush(actual);
  cairo_surface_flush(golden);
  const auto* pa = cairo_image_surface_get_data(actual);
  const auto* pg = cairo_image_surface_get_data(golden);
  const int sa = cairo_image_surface_get_stride(actual), sg = cairo_image_surface_get_stride(golden);
  unsigned char* pd = diff ? cairo_image_surface_get_data(diff) : nullptr;
  const int sd = diff ? cairo_image_surface_get_stride(diff) : 0;
  for (int y = 0; y < h; ++y) {
    const auto* ra = reinterpret_cast<const uint32_t*>(pa + y * sa);
    const auto* rg = reinterpret_cast<const uint32_t*>(pg + y * sg);
    for (int x = 0; x < w; ++x) {
      bool same = true;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int d = int((ra[x] >> shift) & 0xFF) - int((rg[x] >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) same = false;
      }
      if (!same && result.differing++ == 0) {
        result.firstX = x;
        result.firstY = y;
      }
      if (pd) {
        const uint32_t grey = (((rg[x] >> 8) & 0xFF) / 3) * 0x010101u;
        reinterpret_cast<uint32_t*>(pd + y * sd)[x] = same ? grey : 0xFF0000u;
      }
    }
  }
  if (diff) cairo_surface_mark_dirty(diff);
  return result;
}

}  // namespace morvo::test
