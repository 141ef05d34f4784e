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

#include "tests/gui/ImageCompare.h"

namespace morvo::test {

inline std::filesystem::path goldenPath(const std::string& folder, const std::string& name) {
  const char* src = std::getenv("MORVO_SOURCE_DIR");
  std::filesystem::path root = src ? src : ".";
  return root / "tests" / folder / "golden" / (name + ".png");
}

// True when every pixel's red, green and blue are within `tolerance` of the golden's
// (compareImages).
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
  const ImageComparison c = compareImages(actual, golden, tolerance);
  if (!c.matches()) return fail(c.describe());
  cairo_surface_destroy(golden);
  return ::testing::AssertionSuccess();
}

}  // namespace morvo::test
