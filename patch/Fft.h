#pragma once
// Complex radix-2 transform of a power-of-two number of points, used to analyse one period
// of a sample into harmonics. The twiddle factors come from a trigonometric recurrence in
// double precision; results are stored as floats. Its kernel is e^(+i*2*pi*n*k/N): the
// additive analysis derives its phases from exactly this convention.
//
// Threads: any (the object holds only its size). Locks: none. Allocates nothing.
#include <cstdint>

namespace morvo {

class Fft {
 public:
  // N must be a power of two and not 0; any other N leaves the object empty (size 0), and an
  // empty transform writes nothing.
  Fft& setSize(uint32_t n);
  uint32_t getSize() const { return size_; }
  int32_t getLog2Size() const { return log2Size_; }

  // Unscaled transform of size_ points. imagIn may be null (zeros). The outputs must not
  // alias the inputs.
  void transform(const float* realIn, const float* imagIn, float* realOut, float* imagOut) const;

 private:
  uint32_t size_ = 0;
  int32_t log2Size_ = 0;
};

}  // namespace morvo
