#pragma once
// Circular float delay line and wrapped linear interpolation, the building blocks of the
// effects and the comb filter.
//
// Threads: a line belongs to one effect or filter and is used under the engine lock of its
// owner. Only resize() allocates; every per-sample operation is allocation-free.

#include <cmath>
#include <cstdint>
#include <memory>

namespace morvo {

// Added by every recursive signal path so that its state never decays into denormals.
inline constexpr float kDenormalOffset = 1e-24f;

// Longest line resize() accepts; a larger request is refused like a failed allocation.
// 2^25 samples is far beyond any length the effects ask for (16 s at 192 kHz is about 3e6).
inline constexpr int32_t kMaxDelayBufferSize = 1 << 25;

class DelayBuffer {
 public:
  DelayBuffer() = default;
  DelayBuffer(const DelayBuffer&) = delete;
  DelayBuffer& operator=(const DelayBuffer&) = delete;

  // Sizes the line to n samples, allocating only when n exceeds every size it had before, so a
  // delay time moved back and forth (automation, MIDI controllers, program changes on the
  // audio thread) reuses its memory; always zeroes every sample,
  // sets writePosition 0 and readPosition 1 (so sequential reads lag n - 1 samples).
  // A negative n, an n above kMaxDelayBufferSize or a failed allocation leaves an empty line
  // (size 0, no data) and returns false. Sequential access needs size >= 2.
  bool resize(int32_t n);

  // Zeroes the samples; the positions stay.
  void clear();

  bool empty() const { return data_ == nullptr || size_ == 0; }
  int32_t size() const { return size_; }
  int32_t writePosition() const { return writePosition_; }
  int32_t readPosition() const { return readPosition_; }
  const float* samples() const { return data_.get(); }

  void write(float x) {
    data_[writePosition_] = x;
    advance(writePosition_);
  }

  float readNext() {
    const float y = data_[readPosition_];
    advance(readPosition_);
    return y;
  }

  float writeRead(float x) {
    write(x);
    return readNext();
  }

  // Block access for loops that keep the positions in registers: the caller writes
  // writeSpan()[k] and reads readSpan()[k] for k < span() in the order the per-sample calls
  // would, then moves both positions with skip(k).
  int32_t span() const { return size_ - (writePosition_ > readPosition_ ? writePosition_ : readPosition_); }
  float* writeSpan() { return data_.get() + writePosition_; }
  const float* readSpan() const { return data_.get() + readPosition_; }
  void skip(int32_t n) {
    writePosition_ += n;
    if (writePosition_ == size_) writePosition_ = 0;
    readPosition_ += n;
    if (readPosition_ == size_) readPosition_ = 0;
  }

  // For loops that write the samples themselves: the samples, and the write position moved
  // on as n >= 0 calls of write would move it.
  float* mutableSamples() { return data_.get(); }
  void advanceWrite(int32_t n) {
    if (size_ > 0) writePosition_ = static_cast<int32_t>((static_cast<int64_t>(writePosition_) + n) % size_);
  }

  // Read, then write x + g * (what was read).
  float feedbackStep(float x, float g) {
    const float y = readNext();
    write(static_cast<float>(static_cast<double>(x) + static_cast<double>(g) * y));
    return y;
  }

  // The sample n writes back: after write(x), tap(1) is x. 0 <= n <= size.
  float tap(int32_t n) const {
    int32_t i = writePosition_ - n;
    if (i < 0) i += size_;
    return data_[i];
  }

  // The sample d samples behind writePosition, linearly interpolated; after write(x),
  // readFractional(1) is x. 0 <= d <= size.
  float readFractional(float d) const {
    const double p = static_cast<double>(writePosition_) - static_cast<double>(d);
    int32_t i = static_cast<int32_t>(p);
    if (static_cast<double>(i) > p) --i;  // floor for negative p
    const double f = p - static_cast<double>(i);
    if (i < 0) i += size_;
    int32_t j = i + 1;
    if (j >= size_) j -= size_;
    const double a = data_[i];
    return static_cast<float>(a + f * (static_cast<double>(data_[j]) - a));
  }

 private:
  void advance(int32_t& position) {
    if (++position == size_) position = 0;
  }

  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t writePosition_ = 0;
  int32_t readPosition_ = 0;
  std::unique_ptr<float[]> data_;
};

// Linear interpolation in a circular table of count floats at fractional index x,
// valid for -count <= x < 2 * count.
inline float interpolateWrapped(double x, const float* table, int32_t count) {
  int32_t i = static_cast<int32_t>(x);
  if (static_cast<double>(i) > x) --i;
  const double f = x - static_cast<double>(i);
  if (i < 0)
    i += count;
  else if (i >= count)
    i -= count;
  int32_t j = i + 1;
  if (j >= count) j -= count;
  const double a = table[i];
  return static_cast<float>(a + f * (static_cast<double>(table[j]) - a));
}

}  // namespace morvo
