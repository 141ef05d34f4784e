// Compares a screenshot with its golden image with the tests' one comparison
// (tests/gui/ImageCompare.h): same size, and every pixel's red, green and blue within TOLERANCE
// of the golden's. Writes where they differ as DIFF (a PNG: the golden dimmed, differing pixels
// in red) when given. Exit status 0 when they match.
//   png_check ACTUAL GOLDEN TOLERANCE [DIFF]
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

#include "tests/gui/ImageCompare.h"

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
  cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  const morvo::test::ImageComparison c = morvo::test::compareImages(a, g, tolerance, diff);
  if (!c.sameSize) {
    std::fprintf(stderr, "png_check: %s is %dx%d, the golden %dx%d\n", argv[1],
                 cairo_image_surface_get_width(a), cairo_image_surface_get_height(a), w, h);
  } else {
    std::printf("%s: %ld of %d pixels differ by more than %d\n", argv[1], c.differing, w * h, tolerance);
    if (c.differing && argc > 4) cairo_surface_write_to_png(diff, argv[4]);
  }
  cairo_surface_destroy(diff);
  cairo_surface_destroy(a);
  cairo_surface_destroy(g);
  return c.matches() ? 0 : 1;
}
