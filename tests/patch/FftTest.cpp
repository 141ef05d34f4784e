/*
 * Checks a radix-2 complex Fft object. setSize accepts only powers of two and returns the object,
 * so a transform can be chained onto it. transform reads real input and optional imaginary input,
 * and writes separate real and imaginary outputs. Results are compared with a direct
 * double-precision sum using the positive-exponent kernel, with a delayed impulse and with a sine
 * of known phase. A size that is not a power of two leaves the object at size 0, where transform
 * writes nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "patch/Fft.h"

namespace morvo {
namespace {

TEST(Fft, SizeIsAPowerOfTwo) {
  Fft fft;
  EXPECT_EQ(4096u, fft.setSize(4096).getSize());
  EXPECT_EQ(12, fft.getLog2Size());
  // Size 1 is 2^0, so it is accepted and its log2 size is 0.
  EXPECT_EQ(0, fft.setSize(1).getLog2Size());
  // Zero, 3, one below 4096 and the largest 32-bit value are all rejected, and each must drop the
  // size to 0 rather than keep the previous 1.
  for (uint32_t bad : {0u, 3u, 4095u, 0xFFFFFFFFu}) {
    fft.setSize(bad);
    EXPECT_EQ(0u, fft.getSize()) << bad;
    // The -7 sentinels show that the outputs were left untouched.
    float in = 1.0f, re = -7.0f, im = -7.0f;
    fft.transform(&in, nullptr, &re, &im);  // writes nothing
    EXPECT_EQ(-7.0f, re);
    EXPECT_EQ(-7.0f, im);
  }
}

TEST(Fft, SinglePointAndImpulse) {
  Fft fft;
  float in = 0.75f, inIm = -0.5f, re = 0, im = 0;
  fft.setSize(1).transform(&in, &inIm, &re, &im);
  EXPECT_EQ(0.75f, re);
  EXPECT_EQ(-0.5f, im);

  // A unit impulse at t = 0 meets the kernel only at n = 0, where every term is 1, so every bin is
  // 1 + 0i.
  std::vector<float> x(64, 0.0f), outRe(64), outIm(64);
  x[0] = 1.0f;
  fft.setSize(64).transform(x.data(), nullptr, outRe.data(), outIm.data());
  for (int k = 0; k < 64; ++k) {
    EXPECT_FLOAT_EQ(1.0f, outRe[k]) << k;
    EXPECT_NEAR(0.0f, outIm[k], 1e-6) << k;
  }
}

TEST(Fft, MatchesTheDirectSumWithItsKernelSign) {
  // A delayed impulse of 4 points gives X[1] = +i: the kernel is e^(+i 2 pi n k / N).
  Fft fft;
  float d[4] = {0, 1, 0, 0}, re[4], im[4];
  fft.setSize(4).transform(d, nullptr, re, im);
  EXPECT_NEAR(0.0f, re[1], 1e-7);
  EXPECT_NEAR(1.0f, im[1], 1e-7);

  // A fixed seed keeps the random inputs, and so any failure, reproducible.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (uint32_t n : {2u, 8u, 64u, 512u}) {
    std::vector<float> xr(n), xi(n), zeros(n, 0.0f), re1(n), im1(n), re2(n), im2(n);
    for (uint32_t i = 0; i < n; ++i) xr[i] = dist(rng), xi[i] = dist(rng);
    fft.setSize(n).transform(xr.data(), xi.data(), re1.data(), im1.data());
    for (uint32_t k = 0; k < n; ++k) {
      std::complex<double> sum = 0;
      for (uint32_t t = 0; t < n; ++t)
        sum += std::complex<double>(xr[t], xi[t]) * std::polar(1.0, 2.0 * M_PI * double(t) * k / n);
      // The tolerance grows with n because float error builds up over more terms; at n = 512 it is
      // about 0.05.
      ASSERT_NEAR(sum.real(), re1[k], 1e-4 * n) << n << " " << k;
      ASSERT_NEAR(sum.imag(), im1[k], 1e-4 * n) << n << " " << k;
    }
    // A null imaginary input is the same as zeros, bit for bit.
    fft.transform(xr.data(), nullptr, re1.data(), im1.data());
    fft.transform(xr.data(), zeros.data(), re2.data(), im2.data());
    EXPECT_EQ(0, std::memcmp(re1.data(), re2.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(im1.data(), im2.data(), n * sizeof(float)));
  }
}

TEST(Fft, SineOfKnownPhaseLandsInItsBin) {
  // sin(2 pi (3 t / N) + phi) has X[3] = (N/2) * (sin phi + i cos phi) under this kernel.
  const uint32_t n = 4096;
  const double phi = 0.7;
  std::vector<float> x(n), re(n), im(n);
  // For phi = 0.7, sin phi is about 0.644 and cos phi about 0.765, so with N/2 = 2048 bin 3 should
  // hold about 1319.4 + 1566.4i.
  for (uint32_t t = 0; t < n; ++t) x[t] = static_cast<float>(std::sin(2.0 * M_PI * 3.0 * t / n + phi));
  Fft fft;
  fft.setSize(n).transform(x.data(), nullptr, re.data(), im.data());
  EXPECT_NEAR(n / 2 * std::sin(phi), re[3], 0.05);
  EXPECT_NEAR(n / 2.0 * std::cos(phi), im[3], 0.05);
  // Exactly three whole cycles fit the window, so there is no leakage and both the neighbouring
  // and the distant bins stay near zero.
  for (uint32_t k : {1u, 2u, 4u, 100u}) EXPECT_LT(std::hypot(re[k], im[k]), 0.05) << k;
}

}  // namespace
}  // namespace morvo
