#pragma once
// The drag cursor (resource 211): an arrow carrying a row, shown while a tab or a list row is
// dragged onto another view. 'X' is the outline, 'o' the fill, blanks are see-through; the
// hot spot is the arrow's tip at (0, 0).
//
// Threads: constant data, read from any thread.
#include <array>
#include <cstdint>

namespace morvo {

inline constexpr int kDragCursorSize = 16;

// clang-format off
inline constexpr std::array<const char*, kDragCursorSize> kDragCursorArt = {
    "X               ",
    "XX              ",
    "XoX             ",
    "XooX            ",
    "XoooX           ",
    "XooooX          ",
    "XoooooX         ",
    "XooooooX        ",
    "XoooooooX       ",
    "XooooXXXXX      ",
    "XooXooX  XXXXXXX",
    "XoX XooX XoooooX",
    "XX   XX  XoXXXoX",
    "         XoooooX",
    "         XXXXXXX",
    "                ",
};
// clang-format on

// One row of an X bitmap (least significant bit first) of the pixels whose art is one of
// `marks`.
inline uint16_t dragCursorBits(int row, const char* marks) {
  uint16_t bits = 0;
  for (int x = 0; x < kDragCursorSize; ++x) {
    for (const char* m = marks; *m; ++m)
      if (kDragCursorArt[row][x] == *m) bits |= uint16_t(1u << x);
  }
  return bits;
}

}  // namespace morvo
