/*
 * Implements the bounded cursors and the big-endian put and get routines built on them. Every
 * routine goes through take(), which returns a pointer to n in-range bytes or null. Failure is
 * sticky: once a cursor has failed, every later take() returns null even for a size that would
 * fit. Writers then skip the copy; readers fill their outputs with zeros and return false.
 */
#include "patch/ChunkStream.h"

#include <cstring>

namespace morvo {

uint8_t* ChunkWriter::take(std::size_t n) {
  // Checking failed_ first keeps a failed writer failed; moving pos_ to end_ makes remaining() 0.
  if (failed_ || n > remaining()) {
    failed_ = true;
    pos_ = end_;
    return nullptr;
  }
  uint8_t* p = pos_;
  pos_ += n;
  return p;
}

const uint8_t* ChunkReader::take(std::size_t n) {
  if (failed_ || n > remaining()) {
    fail();
    return nullptr;
  }
  const uint8_t* p = pos_;
  pos_ += n;
  return p;
}

void putInt32(ChunkWriter& cursor, int32_t value) {
  // Writes the two's-complement bits, so -1 becomes FF FF FF FF and 258 becomes 00 00 01 02.
  if (uint8_t* p = cursor.take(4)) storeBE32(p, static_cast<uint32_t>(value));
}

void putFloats(ChunkWriter& cursor, const int32_t* values, int n) {
  if (n <= 0) return;
  // Reserves all 4n bytes at once, so a run that does not fit writes none of it; n = 3 takes 12
  // bytes.
  uint8_t* p = cursor.take(static_cast<std::size_t>(n) * 4);
  if (!p) return;
  for (int i = 0; i < n; ++i) storeBE32(p + 4 * i, static_cast<uint32_t>(values[i]));
}

void putFloats(ChunkWriter& cursor, const float* values, int n) {
  if (n <= 0) return;
  uint8_t* p = cursor.take(static_cast<std::size_t>(n) * 4);
  if (!p) return;
  for (int i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    storeBE32(p + 4 * i, bits);
  }
}

void putBytes(ChunkWriter& cursor, const void* bytes, int n) {
  if (n <= 0) return;
  if (uint8_t* p = cursor.take(static_cast<std::size_t>(n)))
    std::memcpy(p, bytes, static_cast<std::size_t>(n));
}

bool getInt32(ChunkReader& cursor, int32_t& value) {
  const uint8_t* p = cursor.take(4);
  value = p ? static_cast<int32_t>(loadBE32(p)) : 0;
  return p != nullptr;
}

bool getFloats(ChunkReader& cursor, int32_t* values, int n) {
  // A zero or negative count touches nothing but still reports an earlier failure.
  if (n <= 0) return !cursor.failed();
  const uint8_t* p = cursor.take(static_cast<std::size_t>(n) * 4);
  for (int i = 0; i < n; ++i) values[i] = p ? static_cast<int32_t>(loadBE32(p + 4 * i)) : 0;
  return p != nullptr;
}

bool getFloats(ChunkReader& cursor, float* values, int n) {
  if (n <= 0) return !cursor.failed();
  const uint8_t* p = cursor.take(static_cast<std::size_t>(n) * 4);
  for (int i = 0; i < n; ++i) {
    const uint32_t bits = p ? loadBE32(p + 4 * i) : 0u;
    std::memcpy(&values[i], &bits, 4);
  }
  return p != nullptr;
}

bool getBytes(ChunkReader& cursor, void* bytes, int n) {
  if (n <= 0) return !cursor.failed();
  const uint8_t* p = cursor.take(static_cast<std::size_t>(n));
  if (p)
    std::memcpy(bytes, p, static_cast<std::size_t>(n));
  else
    std::memset(bytes, 0, static_cast<std::size_t>(n));
  return p != nullptr;
}

}  // namespace morvo
