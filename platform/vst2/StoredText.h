#pragma once
// The character set of the synthesizer's own texts (program and bank names, the text blocks,
// category names): one byte per character in Windows-1252, the code page the stored files were
// written in (ISO Latin-1 for every printable character Latin-1 has). Stored files, chunks and
// presets keep those bytes as they are; texts cross into UTF-8 only where someone outside reads
// or writes them: a host, the desktop clipboard, the system font.
//
// Threads: any thread. Locks: none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvo {

// The Unicode code point of one stored byte. The five bytes Windows-1252 leaves undefined give
// the Latin-1 control code of the same number, as Windows maps them.
uint32_t storedByteToCodePoint(unsigned char byte);
// The stored byte of a code point; false when the code page has none.
bool codePointToStoredByte(uint32_t codePoint, unsigned char& byte);

// Stored bytes as UTF-8, written into `out` with at most `maxBytes` bytes before the terminating
// zero (out holds maxBytes + 1): a character that does not fit whole ends the text, so a cut
// never leaves part of a sequence. Returns the bytes written, the zero not counted.
std::size_t storedTextToUtf8(const char* stored, char* out, std::size_t maxBytes);
std::string storedTextToUtf8(std::string_view stored);

// UTF-8 as stored bytes: a character the code page lacks becomes `missing` (left out when that
// is 0); a byte that does not start a well-formed sequence is taken as a stored byte itself (a
// host or a program that hands single-byte text).
std::string utf8ToStoredText(std::string_view utf8, char missing = '?');

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace morvo
