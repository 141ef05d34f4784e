#pragma once
// Compares a rendered surface with a committed golden PNG. The golden files live beside the
// tests (MORVO_SOURCE_DIR/tests/<folder>/golden). With MORVO_UPDATE_GOLDEN=1 the golden is
// (re)written instead; on a mismatch the actual image is written next to the test binary's
// working folder as <name>.actual.png for inspection.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvo::test {

inline std::filesystem::path goldenPath(const std::string& folder, const std::string& name) {
  const char* src = std::getenv("MORVO_SOURCE_DIR");
  std::filesystem::path root = src ? src : ".";
  return root / "tests" / folder / "golden" / (name + ".png");
}

// True when every pixel's red, green and blue are within `tolerance` of the golden's.
inline ::testing::AssertionResult matchesGolden(cairo_surface_t* actual, const std::string& folder,
                                                const std::string& name, int tolerance = 0) {
  cairo_surface_flush(actual);
  const auto path = goldenPath(folder, name);
  const char* update = std::getenv("MORVO_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    cairo_surface_write_to_png(actual, path.c_str());
    return ::testing::AssertionSuccess() << "golden written";
  }
  cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
  auto fail = [&](const std::string& why) {
    cairo_surface_write_to_png(actual, (name + ".actual.png").c_str());
    cairo_surface_destroy(golden);
    return ::testing::AssertionFailure() << name << ": " << why;
  };
  if (cairo_surface_status(golden) != CAIRO_STATUS_SUCCESS) return fail("no golden at " + path.string());
  const int w = cairo_image_surface_get_width(actual);
  const int h = cairo_image_surface_get_height(actual);
  if (cairo_image_surface_get_width(golden) != w || cairo_image_surface_get_height(golden) != h)
    return fail("size differs");
  const auto* a = cairo_image_surface_get_data(actual);
  const auto* g = cairo_image_surface_get_data(golden);
  const int as = cairo_image_surface_get_stride(actual);
  const int gs = cairo_image_surface_get_stride(golden);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t pa = reinterpret_cast<const uint32_t*>(a + y * as)[x];
      const uint32_t pg = reinterpret_cast<const uint32_t*>(g + y * gs)[x];
      for (int shift = 0; shift <= 16; shift += 8) {
        const int d = int((pa >> shift) & 0xFF) - int((pg >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
          return fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs");
      }
    }
  }
  cairo_surface_destroy(golden);
  return ::testing::AssertionSuccess();
}

}  // namespace morvo::test
