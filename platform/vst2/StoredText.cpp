/*
 * Converts between the one-byte stored character set and UTF-8. Two single-character maps use the
 * table for bytes 0x80..0x9F, and the text functions run them over whole strings with a local
 * UTF-8 decoder and encoder. A byte sequence the decoder rejects is read as a stored byte itself.
 */
#include "platform/vst2/StoredText.h"

#include <cstring>

namespace morvo {

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0 where the code page defines none.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// One well-formed sequence at the start of `s`: its code point and length; 0 when there is none.
std::size_t decodeUtf8(std::string_view s, uint32_t& codePoint) {
  if (s.empty()) return 0;
  const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t n = 0;
  uint32_t cp = 0, min = 0;
  // The lead byte sets the length, its payload bits and the smallest code point that length may
  // carry.
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    cp = lead & 0x1Fu;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    cp = lead & 0x0Fu;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    cp = lead & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past U+10FFFF are refused: C3 A9 decodes to 0xE9 with
  // length 2, but C0 80 gives 0, below the 0x80 minimum.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  codePoint = cp;
  return n;
}

// Three bytes at most, which covers every code point storedByteToCodePoint can give, since the
// table entries and the bytes both fit in 16 bits.
std::size_t encodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = char(0xE0 | (cp >> 12));
  out[1] = char(0x80 | ((cp >> 6) & 0x3F));
  out[2] = char(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace

uint32_t storedByteToCodePoint(unsigned char byte) {
  // An empty table slot leaves the byte as its own code point.
  if (byte >= 0x80 && byte < 0xA0 && kHighControls[byte - 0x80] != 0) return kHighControls[byte - 0x80];
  return byte;
}

bool codePointToStoredByte(uint32_t codePoint, unsigned char& byte) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    byte = static_cast<unsigned char>(codePoint);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    // Empty slots stand for their own byte 0x80+i, so this scan inverts storedByteToCodePoint over
    // the whole range.
    const uint32_t mapped = kHighControls[i] != 0 ? kHighControls[i] : 0x80u + uint32_t(i);
    if (mapped == codePoint) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

std::size_t storedTextToUtf8(const char* stored, char* out, std::size_t maxBytes) {
  if (!out) return 0;
  std::size_t n = 0;
  if (stored)
    for (; *stored; ++stored) {
      char seq[4];
      const std::size_t len = encodeUtf8(storedByteToCodePoint(static_cast<unsigned char>(*stored)), seq);
      // Example: with maxBytes 3, "ab" followed by byte 0xE9 writes "ab" and stops, since 0xE9
      // needs two bytes.
      if (n + len > maxBytes) break;
      std::memcpy(out + n, seq, len);
      n += len;
    }
  out[n] = '\0';
  return n;
}

std::string storedTextToUtf8(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (const char c : stored) {
    if (c == '\0') break;
    char seq[4];
    out.append(seq, encodeUtf8(storedByteToCodePoint(static_cast<unsigned char>(c)), seq));
  }
  return out;
}

std::string utf8ToStoredText(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    uint32_t cp = 0;
    std::size_t len = decodeUtf8(utf8, cp);
    unsigned char byte = 0;
    // A byte that starts no well-formed sequence is kept as a stored byte, and the scan moves on
    // by one byte.
    if (len == 0) {
      byte = static_cast<unsigned char>(utf8[0]);
      len = 1;
    } else if (!codePointToStoredByte(cp, byte)) {
      byte = static_cast<unsigned char>(missing);
      if (byte == 0) {
        utf8.remove_prefix(len);
        continue;
      }
    }
    // A zero byte, whether from a NUL character or a raw zero, ends the text.
    if (byte == 0) break;
    out.push_back(char(byte));
    utf8.remove_prefix(len);
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    uint32_t cp = 0;
    const std::size_t len = decodeUtf8(text, cp);
    if (len == 0) return false;
    text.remove_prefix(len);
  }
  return true;
}

}  // namespace morvo
