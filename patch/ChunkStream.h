#pragma once
// The byte stream under every stored form: 32-bit big-endian integers and floats and raw
// byte runs, written and read through a cursor that cannot leave its buffer.
//
// A write or read that would pass the end does nothing to the buffer, leaves the cursor at
// the end and marks the cursor failed; a failed read yields zeros. Callers check `failed()`
// once after a sequence of operations. A negative count reads or writes nothing and leaves
// the cursor where it is.
//
// Threads: any (a cursor belongs to one thread). Locks: none.
#include <cstddef>
#include <cstdint>

namespace morvo {

class ChunkWriter {
 public:
  ChunkWriter(uint8_t* buffer, std::size_t size) : begin_(buffer), pos_(buffer), end_(buffer + size) {}
  bool failed() const { return failed_; }
  std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  // Reserves n bytes; null (and failed) when they do not fit.
  uint8_t* take(std::size_t n);

 private:
  uint8_t* begin_;
  uint8_t* pos_;
  uint8_t* end_;
  bool failed_ = false;
};

class ChunkReader {
 public:
  ChunkReader(const uint8_t* buffer, std::size_t size) : begin_(buffer), pos_(buffer), end_(buffer + size) {}
  bool failed() const { return failed_; }
  std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  bool atEnd() const { return pos_ == end_; }
  // Consumes n bytes; null (and failed, cursor at the end) when fewer remain.
  const uint8_t* take(std::size_t n);
  void fail() {
    failed_ = true;
    pos_ = end_;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* pos_;
  const uint8_t* end_;
  bool failed_ = false;
};

void putInt32(ChunkWriter& cursor, int32_t value);
// Writes n 32-bit values big-endian with their bit patterns unchanged.
void putFloats(ChunkWriter& cursor, const float* values, int n);
void putFloats(ChunkWriter& cursor, const int32_t* values, int n);
void putBytes(ChunkWriter& cursor, const void* bytes, int n);

// Each returns false when the data ran out (the outputs are then zero).
bool getInt32(ChunkReader& cursor, int32_t& value);
bool getFloats(ChunkReader& cursor, float* values, int n);
bool getFloats(ChunkReader& cursor, int32_t* values, int n);
bool getBytes(ChunkReader& cursor, void* bytes, int n);

// Plain big-endian helpers for fixed headers.
inline void storeBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint32_t loadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace morvo
