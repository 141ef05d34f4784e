#pragma once
// The text form that stored preset bytes take in the preset library: any bytes become a text
// with no zero byte and no single quote, so it can live in a TEXT column of libraries made
// long ago as well as new ones.
//
// Form: the first character is an offset e (1..255, never 0x27); every byte b then becomes
// c = (b - e) mod 256, written as is, except c = 0x00 -> 0x01 0x01, c = 0x01 -> 0x01 0x02,
// c = 0x27 -> 0x01 0x03. The encoder picks the offset that needs the fewest escapes.
//
// Threads: any. Locks: none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvo {

std::string encodeByteText(const uint8_t* bytes, std::size_t n);

// The bytes of an encoded text of n characters (the text also ends at a zero byte, as the
// stored form is zero-terminated). None when the text is empty or holds an escape other than
// 0x01 0x01..0x03, including one cut off by the end.
std::optional<std::vector<uint8_t>> decodeByteText(const char* text, std::size_t n);

}  // namespace morvo
