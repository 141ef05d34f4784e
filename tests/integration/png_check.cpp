// Compares a screenshot with its golden image: same size, and every pixel's red, green and
// blue within TOLERANCE of the golden's. Writes where they differ as DIFF (a PNG: the golden
// dimmed, differing pixels in red) when given. Exit status 0 when they match.
//   png_check ACTUAL GOLDEN TOLERANCE [DIFF]
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: png_check ACTUAL GOLDEN TOLERANCE [DIFF]\n");
    return 2;
  }
  cairo_surface_t* a = cairo_image_surface_create_from_png(argv[1]);
  cairo_surface_t* g = cairo_image_surface_create_from_png(argv[2]);
  const int tolerance = std::atoi(argv[3]);
  if (cairo_surface_status(a) || cairo_surface_status(g)) {
    std::fprintf(stderr, "png_check: cannot read %s\n", cairo_surface_status(a) ? argv[1] : argv[2]);
    return 1;
  }
  const int w = cairo_image_surface_get_width(g), h = cairo_image_surface_get_height(g);
  if (cairo_image_surface_get_width(a) != w || cairo_image_surface_get_height(a) != h) {
    std::fprintf(stderr, "png_check: %s is %dx%d, the golden %dx%d\n", argv[1],
                 cairo_image_surface_get_width(a), cairo_image_surface_get_height(a), w, h);
    return 1;
  }
  cairo_surface_flush(a);
  cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  const auto* pa = cairo_image_surface_get_data(a);
  const auto* pg = cairo_image_surface_get_data(g);
  auto* pd = cairo_image_surface_get_data(diff);
  long differing = 0;
  for (int y = 0; y < h; ++y) {
    const auto* ra = reinterpret_cast<const uint32_t*>(pa + y * cairo_image_surface_get_stride(a));
    const auto* rg = reinterpret_cast<const uint32_t*>(pg + y * cairo_image_surface_get_stride(g));
    auto* rd = reinterpret_cast<uint32_t*>(pd + y * cairo_image_surface_get_stride(diff));
    for (int x = 0; x < w; ++x) {
      bool same = true;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int d = int((ra[x] >> shift) & 0xff) - int((rg[x] >> shift) & 0xff);
        if (d > tolerance || d < -tolerance) same = false;
      }
      differing += !same;
      const uint32_t grey = (((rg[x] >> 8) & 0xff) / 3) * 0x010101u;
      rd[x] = same ? grey : 0xff0000u;
    }
  }
  cairo_surface_mark_dirty(diff);
  if (differing && argc > 4) cairo_surface_write_to_png(diff, argv[4]);
  std::printf("%s: %ld of %d pixels differ by more than %d\n", argv[1], differing, w * h, tolerance);
  cairo_surface_destroy(diff);
  cairo_surface_destroy(a);
  cairo_surface_destroy(g);
  return differing ? 1 : 0;
}
