#pragma once
// Windows bitmap files as the editor reads them: 24 bits per pixel, uncompressed, bottom-up
// rows padded to four bytes.
#include <cairo.h>

#include <filesystem>

namespace morvo::skin {

// Writes an RGB24 or ARGB32 surface (alpha is dropped); false when the file cannot be written.
bool writeBmp24(const std::filesystem::path& path, cairo_surface_t* surface);

}  // namespace morvo::skin
