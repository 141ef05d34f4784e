#include "bench/content/AudioMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace morvo::measure {
namespace {

constexpr double kRate = 48000.0;

std::vector<float> sine(double hz, double amplitude, double seconds, double rate = kRate) {
  std::vector<float> x(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return x;
}

// The filter design must give the published 48 kHz coefficients, or every reading shifts.
TEST(AudioMeasures, KWeightingMatchesThePublishedCoefficientsAt48k) {
  const Biquad shelf = kWeightingShelf(48000.0);
  EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-9);
  EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-9);
  EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-9);
  EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-9);
  EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-9);
  const Biquad highPass = kWeightingHighPass(48000.0);
  EXPECT_NEAR(highPass.a1, -1.99004745483398, 1e-9);
  EXPECT_NEAR(highPass.a2, 0.99007225036621, 1e-9);
}

TEST(AudioMeasures, LoudnessOfReferenceTonesAndGating) {
  const std::vector<float> tone = sine(997.0, 1.0, 5.0);
  const std::vector<float> silent(tone.size(), 0.0f);
  // A full-scale 1 kHz tone in one channel reads -3.01 LUFS, in both 0.
  EXPECT_NEAR(integratedLoudness(tone, silent, kRate), -3.01, 0.05);
  EXPECT_NEAR(integratedLoudness(tone, tone, kRate), 0.0, 0.05);
  // 20 dB down and followed by silence: the silent blocks are gated away, while the three
  // blocks over the edge (3/4, 1/2, 1/4 full) count beside the 47 full ones.
  std::vector<float> quiet = sine(997.0, 0.1, 5.0);
  quiet.insert(quiet.end(), tone.size(), 0.0f);
  EXPECT_NEAR(integratedLoudness(quiet, quiet, kRate), -20.0 + 10.0 * std::log10(48.5 / 50.0), 0.01);
  // 2 s at full level, then 2 s 20 dB down: the quiet blocks fall under the relative gate
  // (13 dB below the mean of all), the edge blocks stay.
  std::vector<float> mixed = sine(997.0, 1.0, 2.0);
  const std::vector<float> low = sine(997.0, 0.1, 2.0);
  mixed.insert(mixed.end(), low.begin(), low.end());
  EXPECT_NEAR(integratedLoudness(mixed, mixed, kRate), 10.0 * std::log10(18.515 / 20.0), 0.01);
  EXPECT_EQ(integratedLoudness(silent, silent, kRate), kSilenceDb);
  EXPECT_NEAR(samplePeakDb(quiet, silent), -20.0, 0.01);
}

// A tone held for 1 s, then decaying by 60 dB a second: 60 dB down after about 1 s.
TEST(AudioMeasures, TailEndsWhereTheLevelHasFallenByTheRange) {
  std::vector<float> x = sine(440.0, 0.5, 3.0);
  for (size_t i = 48000; i < x.size(); ++i)
    x[i] *= static_cast<float>(std::pow(10.0, -3.0 * (i - 48000) / kRate));
  EXPECT_NEAR(tailSeconds(x, x, kRate, 48000), 1.0, 0.06);
  EXPECT_NEAR(tailSeconds(x, x, kRate, 48000, 30.0), 0.5, 0.06);
  const std::vector<float> steady = sine(440.0, 0.5, 3.0);
  EXPECT_NEAR(tailSeconds(steady, steady, kRate, 48000), 2.0, 0.06);  // still sounding at the end
}

// Balance, DC and centroid read what a lopsided, offset, two-tone signal holds.
TEST(AudioMeasures, BalanceOffsetAndCentroid) {
  const std::vector<float> low = sine(1000.0, 0.25, 1.0), high = sine(3000.0, 0.25, 1.0);
  std::vector<float> left(low.size()), right(low.size());
  for (size_t i = 0; i < low.size(); ++i) {
    left[i] = low[i] + high[i] + 0.001f;  // 1 kHz and 3 kHz at one power: the centroid between
    right[i] = 2.0f * (low[i] + high[i]);
  }
  EXPECT_NEAR(balanceDb(left, right), 6.02, 0.01);
  EXPECT_NEAR(balanceDb(right, left), -6.02, 0.01);
  EXPECT_NEAR(dcOffsetDb(left, right), -60.0, 0.05);
  EXPECT_LT(dcOffsetDb(right, right), -100.0);  // whole periods: only rounding is left
  const double all = kRate / 2;
  EXPECT_NEAR(spectralCentroidHz(left, right, kRate, 0, all), 2000.0, 5.0);
  EXPECT_NEAR(spectralCentroidHz(low, low, kRate, 0, all), 1000.0, 5.0);
  // A band leaves out what lies beyond it: here the tone above, or everything.
  EXPECT_NEAR(spectralCentroidHz(left, right, kRate, 20, 2000), 1000.0, 5.0);
  EXPECT_EQ(spectralCentroidHz(left, right, kRate, all + 1, 2 * all), 0.0);
  // A range shorter than one frame still reads.
  EXPECT_NEAR(spectralCentroidHz(high, high, kRate, 0, all, 100, 1100), 3000.0, 60.0);
  EXPECT_NEAR(meanSquareDb(low, low), 20.0 * std::log10(0.25) - 3.01, 0.01);
  EXPECT_EQ(meanSquareDb(low, low, 10, 10), kSilenceDb);
}

// A tone with a sample-by-sample flip 30 dB below it: the top band holds just that share.
TEST(AudioMeasures, BandShareFindsAToneAtHalfTheRate) {
  std::vector<float> x = sine(1000.0, 0.5, 1.0);
  const std::vector<float> clean = x;
  const double flip = 0.5 / std::sqrt(2.0) * std::pow(10.0, -30.0 / 20.0);  // power 30 dB below
  for (size_t i = 0; i < x.size(); ++i) x[i] += static_cast<float>(i % 2 ? -flip : flip);
  EXPECT_NEAR(bandShareDb(x, x, kRate, kRate / 2 - 60, kRate / 2), -30.0, 0.2);
  EXPECT_LT(bandShareDb(clean, clean, kRate, kRate / 2 - 60, kRate / 2), -100.0);
  EXPECT_NEAR(bandShareDb(clean, clean, kRate, 900, 1100), 0.0, 0.01);
  EXPECT_EQ(bandShareDb(clean, clean, kRate, 900, 1100, 10, 10), kSilenceDb);
}

// A band-limited saw with one partial off the harmonics 60 dB below the harmonic energy.
TEST(AudioMeasures, HarmonicAnalysisSeparatesReachAndStrayEnergy) {
  const double rate = 44100.0, f0 = 110.0;
  std::vector<float> x(88200);
  double harmonicEnergy = 0;
  for (int h = 1; h * f0 < 12000.0; ++h) harmonicEnergy += 0.5 / (h * h);
  const double strayAmplitude = std::sqrt(2.0 * harmonicEnergy * 1e-6);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = strayAmplitude * std::sin(2.0 * std::numbers::pi * 5005.0 * t);
    for (int h = 1; h * f0 < 12000.0; ++h) v += std::sin(2.0 * std::numbers::pi * h * f0 * t) / h;
    x[i] = static_cast<float>(0.3 * v);
  }
  const HarmonicAnalysis a = analyseHarmonics(x, rate, f0 * 1.01);
  EXPECT_NEAR(a.fundamentalHz, f0, 1e-3);
  EXPECT_NEAR(a.nonHarmonicDb, -60.0, 0.5);
  // 1/h stays within 50 dB up to h = 316, but the tone stops at 11.99 kHz.
  EXPECT_NEAR(a.reachHz, 109 * f0, 1e-3 * 109);
  EXPECT_NEAR(analyseHarmonics(x, rate, f0, 30.0).reachHz, 31 * f0, 0.1);  // 1/32 is 30.1 dB down
}

}  // namespace
}  // namespace morvo::measure
