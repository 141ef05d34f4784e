/*
 * Checks parseNoteName and formatNoteName: C5 is key 60, a sharp and a flat can name the same key,
 * bare numbers from 0 to 127 are read as keys, and malformed, lowercase or out-of-range text gives
 * -1.
 */
#include <gtest/gtest.h>

#include "patch/NoteName.h"

namespace morvo {
namespace {

TEST(NoteName, Parse) {
  const struct {
    const char* text;
    int note;
  } cases[] = {
      {"C5", 60},
      {"C#5", 61},
      {"Db5", 61},
      {"E#5", -1},
      {"Cb5", -1},
      {"Fb5", -1},
      {"Bb4", 58},
      {"B9", 119},
      {"G10", 127},
      {"G#10", -1},
      {"A10", -1},
      {"C0", 0},
      {"C-1", -12},
      {"60", 60},
      {"0", 0},
      {"-3", -1},
      {"x", -1},
      {"C", -1},
      {"", -1},
      {"c5", -1},
      {"128", -1},
      {"99999999999999999999", -1},
      {"C99999999999", -1},
      {" 7", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNoteName(c.text), c.note) << c.text;
  EXPECT_EQ(parseNoteName(nullptr), -1);
}

TEST(NoteName, Format) {
  const struct {
    int note;
    const char* text;
  } cases[] = {{60, "C5"}, {61, "C#5"}, {0, "C0"}, {127, "G10"}, {-1, "B-1"}, {-12, "C-1"}, {-13, "B-2"}};
  for (const auto& c : cases) EXPECT_EQ(formatNoteName(c.note), c.text) << c.note;
  // Every key from 0 to 127 comes back unchanged from formatting and parsing again.
  for (int note = 0; note < 128; ++note) EXPECT_EQ(parseNoteName(formatNoteName(note).c_str()), note);

  char small[3];
  // A three-byte buffer keeps two characters and the terminator, cutting C#5 to C#.
  formatNoteName(61, small, sizeof small);
  EXPECT_STREQ(small, "C#");
}

}  // namespace
}  // namespace morvo
