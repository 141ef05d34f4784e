/*
 * Turns rendered stereo sample vectors into single numbers for content checks: loudness with K
 * weighting and two gates, peaks, tail length, correlation, level, balance, DC offset, spectral
 * centroid and band share, and a harmonic analysis of one channel. Range measures clip their range
 * to the shorter channel and report kSilenceDb where a logarithm would be of zero. Spectral
 * measures share one in-place radix-2 transform whose twiddle table, like the harmonic window, is
 * cached per thread for the last size used.
 */
#include "bench/content/AudioMeasures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace morvo::measure {

namespace {

// Mean square to dB, with silence kept finite.
double powerDb(double meanSquare) { return meanSquare > 0 ? 10.0 * std::log10(meanSquare) : kSilenceDb; }

void filter(const Biquad& q, std::vector<double>& x) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& v : x) {
    const double y = q.b0 * v + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
    x2 = x1;
    x1 = v;
    y2 = y1;
    y1 = y;
    v = y;
  }
}

// Widens to double, then runs the shelf and the high-pass in turn, the two stages of K weighting.
std::vector<double> kWeighted(const std::vector<float>& in, double rate) {
  std::vector<double> x(in.begin(), in.end());
  filter(kWeightingShelf(rate), x);
  filter(kWeightingHighPass(rate), x);
  return x;
}

// The twiddle factors of an n-point transform, e^(-2 pi i j / n) for j < n / 2, kept for the
// size last asked for: the measures run thousands of transforms of one size.
const std::vector<std::complex<double>>& twiddles(size_t n) {
  // Rebuilt only when the half-size differs, so the returned reference stays valid until the same
  // thread asks for another size; n = 4096 keeps 2048 factors.
  static thread_local std::vector<std::complex<double>> table;
  if (table.size() != n / 2) {
    table.resize(n / 2);
    for (size_t j = 0; j < n / 2; ++j)
      table[j] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n));
  }
  return table;
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Bit-reversal permutation: j holds the reverse of i, advanced by adding one from the top bit
  // with the carry running downward; for n = 8, i = 3 gives j = 6, swapped once since i < j.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const std::vector<std::complex<double>>& w = twiddles(n);
  for (size_t len = 2; len <= n; len <<= 1) {
    // The table holds factors for n points, so a stage of len points takes every (n / len)-th; for
    // n = 8 and len = 4, k = 1 reads w[2] = e^(-i pi / 2).
    const size_t stride = n / len;
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w[k * stride];
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
}

// Seven-term Blackman-Harris: side lobes far below anything measured here, main lobe of
// seven bins either side.
constexpr double kWindow[7] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                               0.01081174209837, 0.00077658482522, 0.00001388721735};
constexpr int kMainLobeBins = 7;

struct Peak {
  double bin;
  double db;
};
// The peak near `bin` (largest within +-span), refined by a parabola through the dB of its bin
// and the two beside it.
Peak findPeak(const std::vector<double>& power, double bin, int span) {
  // Only bins with a neighbour on each side may replace the rounded centre, so the parabola below
  // has three points.
  const long centre = std::lround(bin);
  long best = centre;
  for (long k = centre - span; k <= centre + span; ++k)
    if (k > 0 && k + 1 < static_cast<long>(power.size()) &&
        power[static_cast<size_t>(k)] > power[static_cast<size_t>(best)])
      best = k;
  if (best <= 0 || best + 1 >= static_cast<long>(power.size())) return {bin, kSilenceDb};
  const double a = powerDb(power[static_cast<size_t>(best - 1)]);
  const double b = powerDb(power[static_cast<size_t>(best)]);
  const double c = powerDb(power[static_cast<size_t>(best + 1)]);
  // d < 0 means the three dB values bend down around b; the vertex offset is clamped to half a
  // bin. For a = -3, b = 0, c = -9: d = -12, offset = -0.25, peak 0.375 dB at best - 0.25.
  const double d = a - 2 * b + c;
  const double offset = d < 0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
  return {static_cast<double>(best) + offset, b - 0.25 * (a - c) * offset};
}

}  // namespace

Biquad kWeightingShelf(double rate) {
  // The published analogue shelf (about +4 dB above 1.7 kHz), by the bilinear transform.
  const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double vh = std::pow(10.0, gainDb / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Biquad kWeightingHighPass(double rate) {
  const double f0 = 38.13547087602444, q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double a0 = 1.0 + k / q + k * k;
  // The numerator 1, -2, 1 puts a double zero at z = 1, so DC is removed entirely.
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

double integratedLoudness(const std::vector<float>& left, const std::vector<float>& right, double rate) {
  const std::vector<double> l = kWeighted(left, rate);
  const std::vector<double> r = kWeighted(right, rate);
  const size_t frames = std::min(l.size(), r.size());
  // Blocks of 400 ms stepped by a quarter of that: at 48 kHz, 19200 frames stepped by 4800. Input
  // shorter than one block leaves no energies and so returns silence.
  const size_t block = static_cast<size_t>(std::lround(0.4 * rate));
  const size_t step = block / 4;
  std::vector<double> energies;  // per block, both channels summed
  for (size_t at = 0; at + block <= frames; at += step) {
    double sum = 0;
    for (size_t i = at; i < at + block; ++i) sum += l[i] * l[i] + r[i] * r[i];
    energies.push_back(sum / static_cast<double>(block));
  }
  const auto loudness = [](double energy) { return -0.691 + powerDb(energy); };
  const auto gatedMean = [&](double gate) {
    double sum = 0;
    int count = 0;
    for (double e : energies)
      if (loudness(e) > gate) {
        sum += e;
        ++count;
      }
    return count ? sum / count : 0.0;
  };
  // The absolute gate keeps blocks louder than -70; the relative gate then keeps only blocks
  // louder than 10 below the loudness of the mean that survived it.
  const double absolute = gatedMean(-70.0);
  if (absolute <= 0) return kSilenceDb;
  const double relative = gatedMean(loudness(absolute) - 10.0);
  return relative > 0 ? loudness(relative) : kSilenceDb;
}

double samplePeakDb(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to) {
  double peak = 0;
  to = std::min({to, left.size(), right.size()});
  for (size_t i = from; i < to; ++i)
    peak =
        std::max({peak, std::fabs(static_cast<double>(left[i])), std::fabs(static_cast<double>(right[i]))});
  // Full scale, 1.0, reads 0 dB; an empty range leaves the peak at 0 and so gives silence.
  return peak > 0 ? 20.0 * std::log10(peak) : kSilenceDb;
}

double tailSeconds(const std::vector<float>& left, const std::vector<float>& right, double rate,
                   size_t releaseFrame, double rangeDb, double floorDb) {
  const size_t frames = std::min(left.size(), right.size());
  // Non-overlapping 50 ms windows, 2205 frames at 44.1 kHz; a trailing partial window is dropped.
  const size_t window = static_cast<size_t>(std::lround(0.05 * rate));
  std::vector<double> level;  // dB of each window
  for (size_t at = 0; at + window <= frames; at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i)
      sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
    level.push_back(powerDb(sum / static_cast<double>(window)));
  }
  double loudest = kSilenceDb;
  // The reference is the loudest window ending at or before the release frame; windows that
  // straddle it count as after.
  for (size_t w = 0; w < level.size() && (w + 1) * window <= releaseFrame; ++w)
    loudest = std::max(loudest, level[w]);
  const double threshold = std::max(loudest - rangeDb, floorDb);
  double end = 0;
  // The tail ends at the last window after release still at or above the threshold, even past
  // quieter ones: release 44100, window 29 last, end = 30 * 2205 - 44100 = 22050 frames, 0.5 s.
  for (size_t w = 0; w < level.size(); ++w)
    if ((w + 1) * window > releaseFrame && level[w] >= threshold)
      end = static_cast<double>((w + 1) * window) - static_cast<double>(releaseFrame);
  return end / rate;
}

double channelCorrelation(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                          size_t to) {
  to = std::min({to, left.size(), right.size()});
  double ll = 0, rr = 0, lr = 0;
  for (size_t i = from; i < to; ++i) {
    ll += static_cast<double>(left[i]) * left[i];
    rr += static_cast<double>(right[i]) * right[i];
    lr += static_cast<double>(left[i]) * right[i];
  }
  // Normalised without removing means: identical channels give 1, inverted ones -1, and a silent
  // channel 0.
  return ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0.0;
}

double meanSquareDb(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to) {
  to = std::min({to, left.size(), right.size()});
  if (from >= to) return kSilenceDb;
  double sum = 0;
  for (size_t i = from; i < to; ++i)
    sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
  // Divided by both channels' sample count, so a full-scale sine in both reads about -3.01 dB.
  return powerDb(sum / static_cast<double>(2 * (to - from)));
}

double balanceDb(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to) {
  to = std::min({to, left.size(), right.size()});
  double ll = 0, rr = 0;
  for (size_t i = from; i < to; ++i) {
    ll += static_cast<double>(left[i]) * left[i];
    rr += static_cast<double>(right[i]) * right[i];
  }
  // Positive when the right channel carries more energy; a silent channel on either side gives 0
  // dB.
  return ll > 0 && rr > 0 ? 10.0 * std::log10(rr / ll) : 0.0;
}

double dcOffsetDb(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to) {
  to = std::min({to, left.size(), right.size()});
  if (from >= to) return kSilenceDb;
  double l = 0, r = 0;
  for (size_t i = from; i < to; ++i) {
    l += left[i];
    r += right[i];
  }
  // The larger of the two channels' absolute means: a constant 0.01 gives -40 dB.
  const double mean = std::max(std::fabs(l), std::fabs(r)) / static_cast<double>(to - from);
  return mean > 0 ? 20.0 * std::log10(mean) : kSilenceDb;
}

namespace {

constexpr size_t kSpectrumFrame = 4096, kSpectrumHop = 2048;

// The power spectra (bins 0..kSpectrumFrame / 2) of Hann-windowed frames of both channels over
// a range, summed; empty for an empty range.
std::vector<double> summedPowerSpectrum(const std::vector<float>& left, const std::vector<float>& right,
                                        size_t from, size_t to) {
  constexpr size_t kFrame = kSpectrumFrame, kHop = kSpectrumHop;
  to = std::min({to, left.size(), right.size()});
  if (from >= to) return {};
  // A range shorter than a frame shrinks the Hann window to its length and zero-pads the rest, so
  // one frame still runs.
  const size_t length = std::min(kFrame, to - from);
  std::vector<double> window(length);
  for (size_t i = 0; i < length; ++i)
    window[i] =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
  std::vector<double> power(kFrame / 2 + 1, 0.0);
  std::vector<std::complex<double>> x(kFrame);
  for (const std::vector<float>* channel : {&left, &right}) {
    // Frames start at from and any remainder shorter than the window is left out; power is summed,
    // not averaged, over frames and channels, which the ratios below cancel.
    for (size_t at = from; at + length <= to; at += kHop) {
      for (size_t i = 0; i < kFrame; ++i) x[i] = i < length ? (*channel)[at + i] * window[i] : 0.0;
      fft(x);
      for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(x[k]);
    }
  }
  return power;
}

}  // namespace

double spectralCentroidHz(const std::vector<float>& left, const std::vector<float>& right, double rate,
                          double lowHz, double highHz, size_t from, size_t to) {
  const std::vector<double> power = summedPowerSpectrum(left, right, from, to);
  // At 44.1 kHz one bin is about 10.77 Hz; the DC bin is skipped and both band edges are
  // inclusive.
  const double binHz = rate / static_cast<double>(kSpectrumFrame);
  double weighted = 0, total = 0;
  for (size_t k = 1; k < power.size(); ++k) {
    const double hz = static_cast<double>(k) * binHz;
    if (hz < lowHz || hz > highHz) continue;
    weighted += power[k] * hz;
    total += power[k];
  }
  return total > 0 ? weighted / total : 0.0;
}

double bandShareDb(const std::vector<float>& left, const std::vector<float>& right, double rate, double lowHz,
                   double highHz, size_t from, size_t to) {
  const std::vector<double> power = summedPowerSpectrum(left, right, from, to);
  double band = 0, total = 0;
  for (size_t k = 1; k < power.size(); ++k) {
    // Every bin but the one at half the rate stands for its mirror above it as well.
    const double p = (k + 1 < power.size() ? 2.0 : 1.0) * power[k];
    const double hz = static_cast<double>(k) * rate / static_cast<double>(kSpectrumFrame);
    if (hz >= lowHz && hz <= highHz) band += p;
    total += p;
  }
  if (total <= 0) return kSilenceDb;
  return band > 0 ? 10.0 * std::log10(band / total) : kSilenceDb;
}

HarmonicAnalysis analyseHarmonics(const std::vector<float>& samples, double rate, double expectedHz,
                                  double reachRangeDb) {
  HarmonicAnalysis result;
  // n becomes the largest power of two no longer than the input, at most 65536: 100000 samples
  // give 65536, 3000 give 2048; fewer than 1024 give an empty result.
  size_t n = 1;
  while (n * 2 <= samples.size() && n < (size_t{1} << 16)) n *= 2;
  if (n < 1024 || expectedHz <= 0) return result;
  const size_t start = samples.size() - n;  // the steadiest part: the end
  static thread_local std::vector<double> window;
  if (window.size() != n) {
    window.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
      double w = 0;
      // Alternating signs put the window's peak at its centre, i = n / 2.
      for (int k = 0; k < 7; ++k) w += (k % 2 ? -1.0 : 1.0) * kWindow[k] * std::cos(k * t);
      window[i] = w;
    }
  }
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = samples[start + i] * window[i];
  fft(x);
  std::vector<double> power(n / 2);
  for (size_t i = 0; i < n / 2; ++i) power[i] = std::norm(x[i]);
  const double binHz = rate / static_cast<double>(n);

  // The fundamental from its own peak, then from ever higher strong harmonics.
  double f0 =
      findPeak(power, expectedHz / binHz, static_cast<int>(0.03 * expectedHz / binHz) + 2).bin * binHz;
  const double strongest0 = power[static_cast<size_t>(std::lround(f0 / binHz))];
  // Each doubled harmonic refines f0 by its own peak divided by h, shrinking a bin's error h
  // times; the walk stops at a harmonic 40 dB below the fundamental or near half the rate.
  for (int h = 2; h * f0 < rate / 2 - 10 * binHz; h *= 2) {
    const double bin = h * f0 / binHz;
    if (power[static_cast<size_t>(std::lround(bin))] < strongest0 * 1e-4) break;
    f0 = findPeak(power, bin, 3).bin * binHz / h;
  }
  result.fundamentalHz = f0;

  const double halfWidth = kMainLobeBins + 1.5;
  std::vector<char> onHarmonic(power.size(), 0);
  std::vector<double> peaksDb;
  // Each harmonic below half the rate marks the bins within halfWidth of its ideal position and
  // records its peak found within one bin.
  for (int h = 1; h * f0 / binHz < static_cast<double>(power.size()); ++h) {
    const double bin = h * f0 / binHz;
    for (long k = std::lround(std::ceil(bin - halfWidth)); k <= std::lround(std::floor(bin + halfWidth)); ++k)
      if (k >= 0 && k < static_cast<long>(power.size())) onHarmonic[static_cast<size_t>(k)] = 1;
    peaksDb.push_back(findPeak(power, bin, 1).db);
  }
  result.harmonics = static_cast<int>(peaksDb.size());
  const double strongest = peaksDb.empty() ? kSilenceDb : *std::max_element(peaksDb.begin(), peaksDb.end());
  // reachHz is the highest harmonic within reachRangeDb of the strongest, bandHz within 90 dB;
  // weaker harmonics below it do not stop the search.
  for (size_t h = 0; h < peaksDb.size(); ++h)
    if (strongest > kSilenceDb && peaksDb[h] >= strongest - reachRangeDb)
      result.reachHz = static_cast<double>(h + 1) * f0;
  for (size_t h = 0; h < peaksDb.size(); ++h)
    if (strongest > kSilenceDb && peaksDb[h] >= strongest - 90.0)
      result.bandHz = static_cast<double>(h + 1) * f0;

  double harmonic = 0, other = 0;
  // Starts at bin 9, past the region around DC; the result is off-harmonic over on-harmonic power,
  // 0 when the harmonics hold nothing.
  for (size_t k = static_cast<size_t>(halfWidth) + 1; k < power.size(); ++k)
    (onHarmonic[k] ? harmonic : other) += power[k];
  result.nonHarmonicDb = harmonic > 0 ? powerDb(other) - powerDb(harmonic) : 0.0;
  return result;
}

}  // namespace morvo::measure
