/*
 * Checks each filter type against models and against itself. The helpers at the top give analytic
 * gains from the defining difference equations: state-variable stages at a doubled rate, analog
 * low and high shelves, the comb and the allpass. measureGain drives a filter with a cosine and
 * fits a sinusoid to its settled output. The tests then compare measured and analytic gains.
 * Further tests cover type-table lookups, per-rate table caching, end-of-table cutoffs, the comb
 * delay, reset, finite output under extreme inputs, and bit-exact agreement of processBlock with
 * process() and of repeated settings with a single one. The last test checks that FilterSlot
 * builds each type in place to match createFilter.
 */
#include "engine/voice/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morvo {
namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// ---- analytic responses, written from the defining difference equations ----

enum class Family { Svf, AnalogLow, AnalogHigh, Comb, Allpass };
// Which output of a state-variable stage a type reads: low, band, high or notch.
enum SvfTap { kLow, kBand, kHigh, kNotch };

// Maps a type id to its analytic model; stages is the cascade length, and tap is read only for the
// Svf family.
struct TypeInfo {
  int32_t id;
  Family family;
  int stages;
  SvfTap tap = kLow;
};

const TypeInfo kTypes[] = {
    {1, Family::Svf, 1, kLow},   {2, Family::Svf, 2, kLow},   {9, Family::Svf, 3, kLow},
    {3, Family::Svf, 1, kHigh},  {4, Family::Svf, 2, kHigh},  {10, Family::Svf, 3, kHigh},
    {5, Family::Svf, 1, kBand},  {6, Family::Svf, 2, kBand},  {11, Family::Svf, 3, kBand},
    {7, Family::Svf, 1, kNotch}, {8, Family::Svf, 2, kNotch}, {12, Family::Svf, 3, kNotch},
    {13, Family::AnalogLow, 1},  {14, Family::AnalogLow, 2},  {15, Family::AnalogLow, 3},
    {16, Family::AnalogHigh, 1}, {17, Family::AnalogHigh, 2}, {18, Family::AnalogHigh, 3},
    {20, Family::Comb, 1},       {30, Family::Allpass, 1},
};

// One state-variable stage at the doubled rate (z^-1 = zi): L, B, H, N per unit input.
cd svfTap(SvfTap tap, double f, double q, cd zi) {
  // The denominator shared by all four taps. At DC (zi = 1) it reduces to f*f, so low and notch
  // give 1 and band and high give 0.
  const cd den = (1.0 - zi) * (1.0 - zi) + f * q * zi * (1.0 - zi) + f * f * zi;
  switch (tap) {
    case kLow: return f * f * zi / den;
    case kBand: return f * (1.0 - zi) / den;
    case kHigh: return (1.0 - zi) * (1.0 - zi) / den;
    case kNotch: return 1.0 - q * zi * f * (1.0 - zi) / den;
  }
  return 0.0;
}

// Each stage runs twice per sample: the first stage on the linearly interpolated input,
// later stages on their input held, and each gives the mean of its two outputs.
// The whole is linear and time-invariant at the base rate; the image at theta + pi folds in.
double svfGain(SvfTap tap, int stages, double f, double q, double omega) {
  // Per stage, k = 0 is the base-rate frequency and k = 1 its image at theta + pi. The (1 + zi)/2
  // factor averages the two doubled-rate outputs, and 0.5 * sum folds both images back. At omega =
  // 0 the k = 1 term vanishes because 1 + zi = 0, and the k = 0 term gives exactly the tap's DC
  // gain.
  cd total = 1.0;
  for (int s = 0; s < stages; ++s) {
    cd sum = 0.0;
    for (int k = 0; k < 2; ++k) {
      const double theta = omega / 2 + k * kPi;
      const cd zi = std::polar(1.0, -theta);
      // The first stage's interpolated input weighs the frequency by the real 1 + cos(theta). A
      // later stage sees its input held over both subsamples, which gives 1 + 1/zi.
      const cd interp = s == 0 ? cd(1.0 + std::cos(theta)) : 1.0 + 1.0 / zi;
      sum += 0.5 * (1.0 + zi) * svfTap(tap, f, q, zi) * interp;
    }
    total *= 0.5 * sum;
  }
  return std::abs(total);
}

double svfF(double x, double sr) {
  // Scales the sine argument by 44100 / sr so that one x names one frequency at any rate. With x =
  // 0.5 at 44.1 kHz, 0.5005 * 0.3927 = 0.1965 and F = 2 sin(0.1965) = 0.391. With x = 1, F would
  // be 0.765, so the 0.5 cap applies.
  const double k = static_cast<double>(3.1415927f) * 44100.0 / sr * 0.125;
  return std::min(2.0 * std::sin((0.999 * x + 0.001) * k), 0.5);
}
// q falls from 2 at r = 0 to 0 at r = 1 and is never above 2 / f - f / 2. With r = 0.5 and f =
// 0.391, 2(1 - 0.841) = 0.318 is the smallest of the three.
double svfQ(double r, double f) { return std::min({2.0 * (1.0 - std::pow(r, 0.25)), 2.0 / f - f / 2, 2.0}); }

// The analog tables place entry i at 44100 (i + 0.25) / 401 Hz at every rate.
double analogCutoffHz(int entry) { return 44100.0 * (entry + 0.25) / 401.0; }

// ---- measurement ----

// Steady-state gain at omega (radians per sample) by a least-squares sinusoid fit.
double measureGain(Filter& filter, double omega, double amplitude = 1e-3) {
  // 40000 samples let transients die before the 8192 fitted ones. The small default amplitude
  // keeps the signal far below the level where loud inputs reach the state-variable band limit.
  const int warmup = 40000, n = 8192;
  auto input = [&](int i) { return amplitude * std::cos(omega * i); };
  for (int i = 0; i < warmup; ++i) {
    filter.process(static_cast<float>(input(i)));
    if (i % 64 == 63) filter.flushDenormals();
  }
  // Sums for the least-squares fit y = a cos + b sin. The normal equations are solved by Cramer's
  // rule below.
  double scc = 0, sss = 0, ssc = 0, syc = 0, sys = 0;
  for (int i = warmup; i < warmup + n; ++i) {
    const double y = filter.process(static_cast<float>(input(i)));
    if (i % 64 == 63) filter.flushDenormals();
    const double c = std::cos(omega * i), s = std::sin(omega * i);
    scc += c * c, sss += s * s, ssc += s * c, syc += y * c, sys += y * s;
  }
  // At omega 0 or pi the sine samples are all about zero, so the two-by-two system is singular;
  // the gain then comes from the cosine coefficient alone.
  if (sss < 1e-9 * n) return std::abs(syc / scc) / amplitude;  // DC or Nyquist: cosine only
  const double det = scc * sss - ssc * ssc;
  const double a = (syc * sss - sys * ssc) / det;
  const double b = (sys * scc - syc * ssc) / det;
  return std::hypot(a, b) / amplitude;
}

// The menu index of id 9 is 3 and of id 30 is 20, while id 0 sits at index 0; ids with no type
// give -1.
TEST(FilterTypeTable, MenuOrderCreationAndNames) {
  struct Case {
    int32_t id;
    int index;
  } cases[] = {{9, 3}, {30, 20}, {0, 0}, {99, -1}, {19, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(filterMenuIndex(c.id), c.index) << c.id;
  // The table ends in a sentinel entry with id -1 at index kFilterTypeCount.
  EXPECT_EQ(filterTypeTable[kFilterTypeCount].id, -1);
  const FilterTables& t = initFilterTables(44100.0f);
  // Every id without a type yields null from the factory, id 0 included.
  for (int32_t id : {0, 19, 21, 29, -1, 31}) EXPECT_EQ(createFilter(id, t), nullptr) << id;
  for (int i = 1; i < kFilterTypeCount; ++i) {
    auto f = createFilter(filterTypeTable[i].id, t);
    ASSERT_NE(f, nullptr) << filterTypeTable[i].name;
    EXPECT_EQ(f->typeId(), filterTypeTable[i].id);
    EXPECT_STREQ(f->name(), filterTypeTable[i].name);
    EXPECT_EQ(f->getSmoothingFactor(), 0.95f);
    EXPECT_NEAR(f->process(0.0f), 0.0f, 1e-20f) << "a new filter starts silent";
  }
}

TEST(FilterTables, BuiltOncePerRateAndKeptApart) {
  const FilterTables& a = initFilterTables(44100.0f);
  const FilterTables& b = initFilterTables(96000.0f);
  EXPECT_EQ(&a, &initFilterTables(44100.0f));
  EXPECT_NE(&a, &b);
  EXPECT_EQ(a.sampleRate, 44100.0f);
  EXPECT_EQ(b.sampleRate, 96000.0f);
  EXPECT_EQ(&initFilterTables(std::numeric_limits<float>::quiet_NaN()), &a);
  EXPECT_EQ(&initFilterTables(-5.0f), &a);
  for (const FilterTables* t : {&a, &b}) {
    // Entry 100 repeats entry 99, so a cutoff of exactly 1 reads inside the table.
    EXPECT_EQ(t->lowpassWarp[100], t->lowpassWarp[99]);
    EXPECT_EQ(t->highpassWarp[100], t->highpassWarp[99]);
    for (int i : {0, 37, 99}) {
      // Highpass warp is tan(pi fc / sr) and lowpass warp its reciprocal. Entry 0 is 44100 * 0.25
      // / 401 = 27.5 Hz, and entry 99 is 10915 Hz.
      const double tn = std::tan(kPi * analogCutoffHz(i) / t->sampleRate);
      EXPECT_NEAR(t->highpassWarp[i], tn, 1e-5 * tn);
      EXPECT_NEAR(t->lowpassWarp[i], 1.0 / tn, 1e-5 / tn);
    }
  }
}

// Gain at DC, at the cutoff and near Nyquist against the analytic response of every type.
TEST(FilterResponse, MatchesDefiningEquations) {
  const double sr = 44100.0;
  const double x = 0.5, r = 0.5;
  const FilterTables& tables = initFilterTables(static_cast<float>(sr));
  for (const TypeInfo& type : kTypes) {
    auto filter = [&] {
      auto f = createFilter(type.id, tables);
      f->setCutoffAndResonance(static_cast<float>(x), static_cast<float>(r));
      return f;
    };
    struct Point {
      double omega, expected;
    };
    std::vector<Point> points;
    switch (type.family) {
      case Family::Svf: {
        const double f = svfF(x, sr), q = svfQ(r, f);
        // F = 2 sin(w / 2) at the doubled rate, so w = 2 asin(F / 2), and doubling converts it to
        // the base rate. With F = 0.391 the cutoff is 0.786 radians per sample.
        const double cutoff = 2.0 * std::asin(f / 2.0) * 2.0;  // F = 2 sin(w/2) at the doubled rate
        for (double w : {0.0, cutoff / 4, cutoff, 2.0, kPi})
          points.push_back({w, svfGain(type.tap, type.stages, f, q, w)});
        break;
      }
      case Family::AnalogLow:
      case Family::AnalogHigh: {
        const bool low = type.family == Family::AnalogLow;
        // With r = 0.5, d = 0.545, so each stage gives 1.835 at the cutoff, cubed for three
        // stages. Entry 50 is 5526 Hz, about 0.787 radians per sample at 44.1 kHz.
        const double d = 1.01 - 0.93 * r;
        const double wc = 2.0 * kPi * analogCutoffHz(50) / sr;  // x = 0.5 is table entry 50
        points.push_back({0.0, low ? 1.0 : 0.0});
        points.push_back({wc, std::pow(1.0 / d, type.stages)});
        points.push_back({kPi, low ? 0.0 : 1.0});
        break;
      }
      case Family::Comb: {
        // At cutoff 1 the delay is one sample: DC (2 - g)/(1 - g), Nyquist g/(1 + g).
        const double g = 0.995 * r;
        auto f = createFilter(type.id, tables);
        f->setCutoffAndResonance(1.0f, static_cast<float>(r));
        EXPECT_NEAR(measureGain(*f, 0.0), (2 - g) / (1 - g), 1e-3);
        // Clears the echo left by the DC measurement before Nyquist is measured.
        f->reset();
        EXPECT_NEAR(measureGain(*f, kPi), g / (1 + g), 1e-3);
        continue;
      }
      case Family::Allpass:
        for (double w : {0.0, 0.3, 2.0, kPi}) points.push_back({w, 1.0});
        break;
    }
    for (const Point& p : points) {
      auto f = filter();
      const double gain = measureGain(*f, p.omega);
      // The tolerance is relative for gains above 1 and absolute below. The 1e-4 floor allows for
      // the zeros expected at DC or Nyquist.
      EXPECT_NEAR(gain, p.expected, 2e-3 * std::max(1.0, p.expected) + 1e-4)
          << filterTypeTable[filterMenuIndex(type.id)].name << " at omega " << p.omega;
    }
  }
}

// Resonance 0 makes svfQ equal 2 at both rates, since 2 / F - F / 2 exceeds 2 there. That is why
// the model is called with q = 2.
TEST(FilterResponse, StateVariableCutoffCapAndResonanceRange) {
  // Cutoff 1 at 44.1 kHz hits the F = 0.5 cap; at 96 kHz it does not.
  for (double sr : {44100.0, 96000.0}) {
    auto f = createFilter(1, initFilterTables(static_cast<float>(sr)));
    f->setCutoffAndResonance(1.0f, 0.0f);
    const double ff = svfF(1.0, sr);
    EXPECT_EQ(ff == 0.5, sr == 44100.0);
    EXPECT_NEAR(measureGain(*f, 1.0), svfGain(kLow, 1, ff, 2.0, 1.0), 2e-3);
  }
}

TEST(FilterResponse, AnalogCutoffEndsReadInsideTheTable) {
  // x = 1 reads entry 100 (equal to 99): the same response as x = 0.99; beyond 1 is held there.
  const FilterTables& t = initFilterTables(44100.0f);
  for (int32_t id : {13, 16}) {
    std::vector<float> reference;
    // The first setting, 0.99, fills the reference. Entries 99 and 100 are equal, so every larger
    // x must give the same impulse response.
    for (float x : {0.99f, 1.0f, 1.5f, std::numeric_limits<float>::infinity()}) {
      auto f = createFilter(id, t);
      f->setCutoffAndResonance(x, 0.3f);
      std::vector<float> out;
      for (int i = 0; i < 64; ++i) out.push_back(f->process(i == 0 ? 1.0f : 0.0f));
      if (reference.empty()) reference = out;
      EXPECT_EQ(out, reference) << id << " x " << x;
    }
    // NaN counts as 0: the lowest table entry.
    auto a = createFilter(id, t), b = createFilter(id, t);
    a->setCutoffAndResonance(std::numeric_limits<float>::quiet_NaN(), 0.3f);
    b->setCutoffAndResonance(0.0f, 0.3f);
    // The bool argument converts to 1 or 0, giving a unit impulse.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(a->process(i == 0), b->process(i == 0));
  }
}

TEST(FilterComb, EchoSitsAtTheDelayTheCutoffGives) {
  for (float sr : {44100.0f, 48000.0f}) {
    // With resonance 0 the echo is a single copy of the dry impulse, possibly spread over
    // neighbouring samples by a fractional delay. Its weights sum to 1 and their centroid is the
    // delay, as in 0.99 * 1322 + 1 = 1309.78 samples at 44.1 kHz for x = 0. The loop runs to
    // length + 1 so the longest echo falls fully inside.
    const int length = static_cast<int>(std::trunc(0.03 * sr));  // 1323 and 1440
    struct Case {
      float x;
      double delay;
    } cases[] = {{1.0f, 1.0}, {0.0f, 0.99 * (length - 1) + 1}, {0.5f, (length - 1) * 0.5 * 0.99 + 1}};
    for (const auto& c : cases) {
      auto f = createFilter(20, initFilterTables(sr));
      f->setCutoffAndResonance(c.x, 0.0f);
      double weight = 0, moment = 0;
      EXPECT_FLOAT_EQ(f->process(1.0f), 1.0f);  // the dry part
      for (int n = 1; n < length + 2; ++n) {
        const double y = f->process(0.0f);
        weight += y, moment += y * n;
      }
      EXPECT_NEAR(weight, 1.0, 1e-5) << sr << " x " << c.x;
      EXPECT_NEAR(moment / weight, c.delay, 1e-2) << sr << " x " << c.x;
    }
  }
}

// setResonance after the combined call must also leave the allpass output unchanged.
TEST(FilterAllpass, IgnoresResonance) {
  const FilterTables& t = initFilterTables(44100.0f);
  auto a = createFilter(30, t), b = createFilter(30, t);
  a->setCutoffAndResonance(0.4f, 0.0f);
  b->setCutoffAndResonance(0.4f, 1.0f);
  b->setResonance(0.7f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    const float x = noise(rng);
    ASSERT_EQ(a->process(x), b->process(x));
  }
}

TEST(FilterReset, ClearsAllState) {
  const FilterTables& t = initFilterTables(44100.0f);
  for (const TypeInfo& type : kTypes) {
    auto f = createFilter(type.id, t), fresh = createFilter(type.id, t);
    for (Filter* g : {f.get(), fresh.get()}) g->setCutoffAndResonance(0.6f, 0.7f);
    for (int i = 0; i < 3000; ++i) f->process(std::sin(i * 0.1f));
    f->process(0.0f);  // reset keeps the previous input: end on the 0 a fresh filter holds
    f->reset();
    for (int i = 0; i < 2000; ++i) {
      const float x = i == 0 ? 1.0f : 0.0f;
      // After reset, an impulse response must match a fresh filter to within 1e-6 on every sample.
      ASSERT_NEAR(f->process(x), fresh->process(x), 1e-6f) << type.id << " sample " << i;
    }
  }
}

// Every type stays finite for extreme settings, rates and loud or odd inputs.
TEST(FilterStability, FiniteEverywhere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Includes out-of-range settings (-1, 3) and NaN for both cutoff and resonance. All rates,
  // types, settings and signals are crossed: 6 x 20 x 7 x 7 x 5 = 29400 filters of 2000 samples
  // each.
  const float settings[] = {0.0f, 0.001f, 0.5f, 1.0f, -1.0f, 3.0f, nan};
  const float rates[] = {22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
  enum Signal { kNoise, kImpulse, kDc, kSquare, kLoudNoise };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (float sr : rates) {
    const FilterTables& t = initFilterTables(sr);
    for (const TypeInfo& type : kTypes) {
      for (float x : settings) {
        for (float r : settings) {
          for (Signal s : {kNoise, kImpulse, kDc, kSquare, kLoudNoise}) {
            auto f = createFilter(type.id, t);
            f->setCutoffAndResonance(x, r);
            for (int i = 0; i < 2000; ++i) {
              float in = 0.0f;
              switch (s) {
                case kNoise: in = noise(rng); break;
                case kImpulse: in = i == 0 ? 1.0f : 0.0f; break;
                case kDc: in = 1.0f; break;
                case kSquare: in = (i / 7) % 2 ? 4.0f : -4.0f; break;
                case kLoudNoise: in = 100.0f * noise(rng); break;
              }
              const float y = f->process(in);
              if (i % 64 == 63) f->flushDenormals();
              ASSERT_TRUE(std::isfinite(y)) << "type " << type.id << " sr " << sr << " x " << x << " r " << r
                                            << " signal " << s << " sample " << i;
            }
          }
        }
      }
    }
  }
}

// processBlock over runs of odd lengths, with new coefficients and the denormal flush between
// runs as a voice gives them, leaves outputs and state bit for bit as process() does: extreme
// settings, loud inputs that reach the state-variable band limit, denormal-range inputs.
TEST(FilterBlock, MatchesProcessBitForBit) {
  const FilterTables& t = initFilterTables(48000.0f);
  // The run lengths repeat for three rounds. Filter state carries across runs, so a mismatch in
  // state would show in a later run's output.
  const int32_t runs[] = {1, 3, 7, 64, 5, 127, 2, 33};
  enum Signal { kNoise, kLoud, kDenormal, kImpulse };
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const TypeInfo& type : kTypes) {
    for (Signal signal : {kNoise, kLoud, kDenormal, kImpulse}) {
      auto reference = createFilter(type.id, t), block = createFilter(type.id, t);
      std::vector<float> in, expected, out;
      // Counts samples across all runs, so the impulse signal has its single 1 only at the
      // stream's first sample.
      int sample = 0;
      for (int round = 0; round < 3; ++round) {
        for (int32_t n : runs) {
          // A run of 1 takes cutoff 1, a run of 2 takes both settings 0, and a run of 3 takes
          // resonance 1. Every other length takes random settings.
          const float x = n == 1   ? 1.0f
                          : n == 2 ? 0.0f
                                   : unit(rng),
                      r = n == 3   ? 1.0f
                          : n == 2 ? 0.0f
                                   : unit(rng);
          for (Filter* f : {reference.get(), block.get()}) {
            f->setCutoffAndResonance(x, r);
            f->flushDenormals();
          }
          in.resize(n);
          for (float& v : in) {
            const float noise = 2.0f * unit(rng) - 1.0f;
            switch (signal) {
              case kNoise: v = noise; break;
              case kLoud: v = 1000.0f * noise; break;
              case kDenormal: v = 1e-41f * noise; break;
              case kImpulse: v = sample == 0 ? 1.0f : 0.0f; break;
            }
            ++sample;
          }
          expected.resize(n);
          for (int32_t i = 0; i < n; ++i) expected[i] = reference->process(in[i]);
          out.assign(n, 0.0f);
          // Runs of 5 share one buffer for input and output.
          if (n == 5) {
            out = in;  // in place
            block->processBlock(out.data(), out.data(), n);
          } else {
            block->processBlock(in.data(), out.data(), n);
          }
          // memcmp compares bit patterns, so NaN and signed zeros must match too.
          ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(float) * n), 0)
              << "type " << type.id << " signal " << signal << " run of " << n << " round " << round;
        }
      }
    }
  }
}

// Settings given again are not worked out again: after any sequence of cutoffs and resonances
// (repeats, both zeros, NaN, out of range, either alone), a filter sounds bit for bit as a new
// one given only the last cutoff and resonance.
TEST(FilterSettings, AnySequenceSoundsAsTheLastSettingsAlone) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const FilterTables& t = initFilterTables(44100.0f);
  const float cutoffs[] = {0.3f, 0.3f, -0.0f, 0.0f, kNan, 1.5f, 0.7f, -2.0f};
  const float resonances[] = {0.5f, 0.5f, 0.0f, -0.0f, kNan, 2.0f, 0.9f, 1.0f};
  std::mt19937 rng(7);
  // Both tables hold eight entries, so the cutoff size indexes either.
  auto pick = [&](const float* table) { return table[rng() % std::size(cutoffs)]; };
  std::vector<float> noise(96);
  for (float& v : noise) v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
  for (const TypeInfo& type : kTypes) {
    for (int sequence = 0; sequence < 40; ++sequence) {
      auto played = createFilter(type.id, t), fresh = createFilter(type.id, t);
      float x = pick(cutoffs), r = pick(resonances);
      played->setCutoffAndResonance(x, r);
      // Between 0 and 5 further calls. Each assignment inside tracks the last cutoff and
      // resonance, even when only one of them is set.
      for (int call = 0, calls = static_cast<int>(rng() % 6); call < calls; ++call) {
        switch (rng() % 3) {
          case 0: played->setCutoff(x = pick(cutoffs)); break;
          case 1: played->setResonance(r = pick(resonances)); break;
          default: played->setCutoffAndResonance(x = pick(cutoffs), r = pick(resonances)); break;
        }
      }
      fresh->setCutoffAndResonance(x, r);
      std::vector<float> a(noise.size()), b(noise.size());
      played->processBlock(noise.data(), a.data(), static_cast<int32_t>(noise.size()));
      fresh->processBlock(noise.data(), b.data(), static_cast<int32_t>(noise.size()));
      ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0)
          << "type " << type.id << " sequence " << sequence << " cutoff " << x << " resonance " << r;
    }
  }
}

}  // namespace
}  // namespace morvo

namespace morvo {
namespace {

TEST(FilterSlot, BuildsEveryTypeInPlaceLikeTheFactory) {
  const FilterTables& t = initFilterTables(48000.0f);
  FilterSlot slot;
  // Before reserve, the comb type is refused rather than given a line.
  EXPECT_EQ(slot.create(20, t), nullptr) << "no comb line reserved yet";
  ASSERT_TRUE(slot.reserve(t));
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (const TypeInfo& type : kTypes) {
    // Each create replaces the previous occupant, and get returns the newest one.
    Filter* inPlace = slot.create(type.id, t);
    auto heap = createFilter(type.id, t);
    ASSERT_NE(inPlace, nullptr) << type.id;
    ASSERT_EQ(slot.get(), inPlace);
    EXPECT_EQ(inPlace->typeId(), type.id);
    inPlace->setCutoffAndResonance(0.4f, 0.8f);
    heap->setCutoffAndResonance(0.4f, 0.8f);
    for (int i = 0; i < 3000; ++i) {
      const float x = noise(rng);
      ASSERT_EQ(inPlace->process(x), heap->process(x)) << type.id << " sample " << i;
    }
  }
  // An id without a type leaves the slot empty.
  EXPECT_EQ(slot.create(0, t), nullptr);
  EXPECT_EQ(slot.get(), nullptr);
  // A line reserved for 48 kHz is too short at 96 kHz: refused rather than allocated.
  const FilterTables& high = initFilterTables(96000.0f);
  // A line reserved at 48 kHz is too short for 96 kHz. Reserving at the higher rate allows both
  // rates afterwards.
  EXPECT_EQ(slot.create(20, high), nullptr);
  ASSERT_TRUE(slot.reserve(high));
  EXPECT_NE(slot.create(20, high), nullptr);
  EXPECT_NE(slot.create(20, t), nullptr);  // a longer line serves a lower rate
  // clear empties the slot.
  slot.clear();
  EXPECT_EQ(slot.get(), nullptr);
}

}  // namespace
}  // namespace morvo
