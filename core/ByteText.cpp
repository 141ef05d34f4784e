/*
 * Turns arbitrary bytes into a text with no zero byte and no quote, and back. The encoder counts
 * each byte value, picks the offset that needs the fewest escapes, writes that offset first, then
 * writes every byte shifted down by it, escaping the three forbidden results. The decoder adds the
 * offset back modulo 256.
 */
#include "core/ByteText.h"

#include <array>

namespace morvo {
namespace {
constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kQuote = 0x27;

bool needsEscape(uint8_t c) { return c == 0x00 || c == kEscape || c == kQuote; }
}  // namespace

std::string encodeByteText(const uint8_t* bytes, std::size_t n) {
  std::array<std::size_t, 256> histogram{};
  for (std::size_t i = 0; i < n; ++i) ++histogram[bytes[i]];

  // Offset e turns byte b into b - e, so the escaped bytes are e, e + 1 and e + 0x27.
  uint8_t best = 1;
  std::size_t bestCost = SIZE_MAX;
  // Offset 0 would make the leading character zero, and 0x27 would make it a quote. The strict <
  // keeps the lowest offset among ties, so the bytes {0x05} get offset 1 and the text 0x01 0x04.
  for (int e = 1; e < 256; ++e) {
    if (e == kQuote) continue;
    const std::size_t cost = histogram[e & 0xFF] + histogram[(e + 1) & 0xFF] + histogram[(e + kQuote) & 0xFF];
    if (cost < bestCost) {
      bestCost = cost;
      best = static_cast<uint8_t>(e);
    }
  }

  std::string out;
  out.reserve(1 + n + bestCost);
  out.push_back(static_cast<char>(best));
  for (std::size_t i = 0; i < n; ++i) {
    // The subtraction wraps modulo 256: byte 0x00 with offset 1 becomes 0xFF, which needs no
    // escape.
    const auto c = static_cast<uint8_t>(bytes[i] - best);
    if (needsEscape(c)) {
      out.push_back(static_cast<char>(kEscape));
      out.push_back(static_cast<char>(c == 0x00 ? 0x01 : c == kEscape ? 0x02 : 0x03));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> decodeByteText(const char* text, std::size_t n) {
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  if (n == 0 || in[0] == 0) return std::nullopt;
  const uint8_t e = in[0];
  std::vector<uint8_t> out;
  out.reserve(n - 1);
  for (std::size_t i = 1; i < n && in[i] != 0; ++i) {
    uint8_t c = in[i];
    if (c == kEscape) {
      if (++i >= n) return std::nullopt;
      switch (in[i]) {
        case 0x01: c = 0x00; break;
        case 0x02: c = kEscape; break;
        case 0x03: c = kQuote; break;
        default: return std::nullopt;
      }
    }
    // After an escape, c holds the shifted value again, so adding e restores the byte for both
    // plain and escaped characters.
    out.push_back(static_cast<uint8_t>(c + e));
  }
  return out;
}

}  // namespace morvo
