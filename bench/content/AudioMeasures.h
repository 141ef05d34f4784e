#pragma once
// Measures of rendered audio that judge the factory content: integrated loudness after ITU-R
// BS.1770 (K-weighting, 400 ms blocks, absolute and relative gates), sample peak, the length
// of a release tail, balance, DC offset, spectral centroid, and how a steady periodic tone
// splits into harmonic and other energy.
// Plain double-precision code with no engine dependency, so any renderer can feed it.
#include <cstddef>
#include <vector>

namespace morvo::measure {

inline constexpr double kSilenceDb = -200.0;

// One biquad section, a0 normalised to 1.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
// The two K-weighting stages (high shelf, then high pass) designed for `rate`.
Biquad kWeightingShelf(double rate);
Biquad kWeightingHighPass(double rate);

// Integrated loudness in LUFS of a stereo signal (both channels weighted 1);
// kSilenceDb when no block passes the absolute gate.
double integratedLoudness(const std::vector<float>& left, const std::vector<float>& right, double rate);

// Largest magnitude of either channel in dBFS (kSilenceDb for silence).
double samplePeakDb(const std::vector<float>& left, const std::vector<float>& right, size_t from = 0,
                    size_t to = static_cast<size_t>(-1));

// Seconds from `releaseFrame` to the end of the last 50 ms window whose mean square (both
// channels summed) lies within `rangeDb` of the loudest window before the release, and above
// `floorDb` dBFS. 0 when nothing after the release reaches it; the render's end when the
// sound is still there.
double tailSeconds(const std::vector<float>& left, const std::vector<float>& right, double rate,
                   size_t releaseFrame, double rangeDb = 60.0, double floorDb = -100.0);

// Correlation of the two channels over a range (1 for identical, 0 for unrelated).
double channelCorrelation(const std::vector<float>& left, const std::vector<float>& right, size_t from,
                          size_t to);

// Mean square of both channels over a range, in dB (kSilenceDb for silence).
double meanSquareDb(const std::vector<float>& left, const std::vector<float>& right, size_t from = 0,
                    size_t to = static_cast<size_t>(-1));

// Energy of the right channel over the left's over a range, in dB: positive leans right.
double balanceDb(const std::vector<float>& left, const std::vector<float>& right, size_t from = 0,
                 size_t to = static_cast<size_t>(-1));

// The larger of the two channels' means over a range, as a magnitude in dBFS: the DC offset.
double dcOffsetDb(const std::vector<float>& left, const std::vector<float>& right, size_t from = 0,
                  size_t to = static_cast<size_t>(-1));

// Spectral centroid in Hz of both channels over a range: the power-weighted mean frequency,
// between lowHz and highHz, of the power spectra of Hann-windowed frames of 4096 samples every
// 2048, summed (a range shorter than a frame is one frame of its length, zero-padded). 0 for
// silence or an empty band.
double spectralCentroidHz(const std::vector<float>& left, const std::vector<float>& right, double rate,
                          double lowHz, double highHz, size_t from = 0, size_t to = static_cast<size_t>(-1));

// The share of the energy (DC left out) that lies between lowHz and highHz, in dB, from the
// same spectra as spectralCentroidHz; kSilenceDb for silence or an empty band. A band at the
// top, rate / 2 - 60 Hz up to rate / 2, finds a loop oscillating at half the sample rate.
double bandShareDb(const std::vector<float>& left, const std::vector<float>& right, double rate, double lowHz,
                   double highHz, size_t from = 0, size_t to = static_cast<size_t>(-1));

struct HarmonicAnalysis {
  double fundamentalHz = 0;  // refined from the spectrum
  double reachHz = 0;        // highest harmonic within reachRangeDb of the strongest
  double bandHz = 0;         // highest harmonic within 90 dB of the strongest: the band limit
  double nonHarmonicDb = 0;  // energy off the harmonics over energy on them
  int harmonics = 0;         // harmonics below half the rate
};
// Analyses `samples` (a steady tone near `expectedHz`) over a window of 2^16 samples or less.
HarmonicAnalysis analyseHarmonics(const std::vector<float>& samples, double rate, double expectedHz,
                                  double reachRangeDb = 50.0);

}  // namespace morvo::measure
