#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vst2/StoredText.h"

namespace morvo {
namespace {

TEST(StoredText, ConvertsBetweenTheCodePageAndUtf8) {
  const struct {
    std::string stored, utf8;
  } cases[] = {
      {"Warm Pad", "Warm Pad"},
      {"B\xE4sse", "B\xC3\xA4sse"},  // Latin-1 letter
      {"\x80 5", "\xE2\x82\xAC 5"},  // Windows-1252 euro sign
      {"\xFF", "\xC3\xBF"},          // last byte
      {"\x81", "\xC2\x81"},          // undefined in 1252: its Latin-1 control
      {"\xA0\xBF\xC0", "\xC2\xA0\xC2\xBF\xC3\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.utf8, storedTextToUtf8(c.stored)) << c.stored;
    EXPECT_EQ(c.stored, utf8ToStoredText(c.utf8)) << c.utf8;
    EXPECT_TRUE(isValidUtf8(storedTextToUtf8(c.stored)));
  }
  // Every byte survives the trip out and back.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(char(b));
  EXPECT_EQ(all, utf8ToStoredText(storedTextToUtf8(all)));
  EXPECT_FALSE(isValidUtf8(all));
  EXPECT_TRUE(isValidUtf8(storedTextToUtf8(all)));
}

TEST(StoredText, Utf8TheCodePageLacksOrThatIsMalformed) {
  const struct {
    std::string utf8, stored;
  } cases[] = {
      {"\xE2\x99\xAA Lead", "? Lead"},   // a note sign: no byte for it
      {"\xF0\x9F\x98\x80", "?"},         // outside the basic plane
      {"B\xE4sse", "B\xE4sse"},          // a lone Latin-1 byte is kept as it is
      {"\xC3", "\xC3"},                  // a cut sequence
      {"\xC0\xAF", "\xC0\xAF"},          // overlong: taken byte by byte
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(c.stored, utf8ToStoredText(c.utf8)) << c.utf8;
  EXPECT_EQ(" Lead", utf8ToStoredText("\xE2\x99\xAA Lead", '\0'));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));
  EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF"));
}

// However small the room, the text handed out is whole characters: a prefix of the full text
// that is valid UTF-8 and fits.
TEST(StoredText, ACutNeverSplitsACharacter) {
  const std::string stored = "A\xE4\x80\xFFz";  // 1, 2, 3, 2 and 1 bytes in UTF-8
  const std::string full = storedTextToUtf8(stored);
  ASSERT_EQ(9u, full.size());
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 8, 9, 9};
  for (std::size_t room = 0; room <= 10; ++room) {
    char out[16];
    std::memset(out, 'X', sizeof out);
    const std::size_t n = storedTextToUtf8(stored.c_str(), out, room);
    EXPECT_EQ(expected[room], n) << room;
    EXPECT_EQ('\0', out[n]) << room;
    EXPECT_EQ(full.substr(0, n), std::string(out)) << room;
    EXPECT_TRUE(isValidUtf8(out)) << room;
  }
}

}  // namespace
}  // namespace morvo
