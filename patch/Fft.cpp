/*
 * Copies the inputs into bit-reversed order, then combines them in butterflies of doubling block
 * size, using twiddles generated by recurrence rather than per-point sin and cos calls.
 */
#include "patch/Fft.h"

#include <bit>
#include <cmath>

namespace morvo {

Fft& Fft::setSize(uint32_t n) {
  if (n == 0 || !std::has_single_bit(n)) {
    size_ = 0;
    log2Size_ = 0;
    return *this;
  }
  size_ = n;
  // For a power of two, the count of trailing zeros is log2: n = 8 gives 3.
  log2Size_ = std::countr_zero(n);
  return *this;
}

void Fft::transform(const float* realIn, const float* imagIn, float* realOut, float* imagOut) const {
  const uint32_t n = size_;
  if (n == 0) return;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t j = 0;
    // Reverses the low log2Size_ bits of i: with n = 8, i = 1 (001) lands at j = 4 (100).
    for (int b = 0; b < log2Size_; ++b) j |= ((i >> b) & 1u) << (log2Size_ - 1 - b);
    realOut[j] = realIn[i];
    imagOut[j] = imagIn ? imagIn[i] : 0.0f;
  }
  const double twoPi = 6.2831855f;
  for (uint32_t half = 1, blockSize = 2; blockSize <= n; half = blockSize, blockSize *= 2) {
    const double delta = twoPi / blockSize;
    const double sm2 = std::sin(-2.0 * delta);
    const double sm1 = std::sin(-delta);
    const double cm2 = std::cos(-2.0 * delta);
    const double cm1 = std::cos(-delta);
    const double w = 2.0 * cm1;
    for (uint32_t i = 0; i < n; i += blockSize) {
      // Seeded with angles -2*delta and -delta so the first recurrence step yields cos 0 = 1 and
      // sin 0 = 0. Step m then gives cos(m*delta) and sin(m*delta), the e^(+i*m*delta) twiddle.
      double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
      for (uint32_t m = 0; m < half; ++m) {
        const uint32_t j = i + m;
        const uint32_t k = j + half;
        const double ar0 = w * ar1 - ar2;
        ar2 = ar1;
        ar1 = ar0;
        const double ai0 = w * ai1 - ai2;
        ai2 = ai1;
        ai1 = ai0;
        const double tr = ar0 * realOut[k] - ai0 * imagOut[k];
        const double ti = ar0 * imagOut[k] + ai0 * realOut[k];
        realOut[k] = static_cast<float>(realOut[j] - tr);
        imagOut[k] = static_cast<float>(imagOut[j] - ti);
        realOut[j] = static_cast<float>(realOut[j] + tr);
        imagOut[j] = static_cast<float>(imagOut[j] + ti);
      }
    }
  }
}

}  // namespace morvo
