#pragma once
// Generated waveforms for the factory archives. Every waveform is written as a listed split
// list and its samples: raw mono 16-bit little-endian PCM at 44.1 kHz, one band-limited zone
// per key band, so high notes play fewer harmonics instead of aliasing.
//
// Everything here is deterministic: the same build writes the same bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/waves/WavetableArchive.h"

namespace morvo::content {

inline constexpr double kSampleRate = 44100.0;
// Highest partial written for the top key of a band. A bend moves a voice to the band of the
// key it sounds at, so what is left to half the sample rate (1.7 semitones) serves vibrato
// and fine tuning; bands of three keys keep the lowest key of a band above 17.8 kHz.
inline constexpr double kBandLimitHz = 20000.0;
// Long cycles keep the images of the voices' linear interpolation low even for the many
// partials of the lowest notes (a 33 Hz cycle read at 44.1 kHz steps 1/1350 of it per sample).
inline constexpr int kCycleFrames = 8192;

struct KeyBand {
  int low;
  int high;
};
// Key bands of the single-cycle waveforms (three keys each), covering 0..127 without gaps.
const std::vector<KeyBand>& keyBands();
// The coarser bands of the long ensemble loops (an octave each).
const std::vector<KeyBand>& octaveBands();

double noteFrequency(int note);

// One partial: sine and cosine amplitudes of harmonic h.
struct Partial {
  double sine = 0.0;
  double cosine = 0.0;
};
// The partial of harmonic h (1-based) of a cycle whose fundamental is `fundamentalHz`, which
// lets a spectrum follow the band (formants stay put as the pitch rises).
using Spectrum = std::function<Partial(int h, double fundamentalHz)>;

// A partial that completes `cycles` whole cycles in the frames summed.
struct IndexedPartial {
  int cycles;
  double sine;
  double cosine;
};
// Sums the partials over `frames` frames (whole cycles each, so the result loops seamlessly).
std::vector<double> sumPartials(const std::vector<IndexedPartial>& partials, int frames);

// Frames of one cycle summed from harmonics 1..maxHarmonic.
std::vector<double> synthesizeCycle(const Spectrum& spectrum, int frames, int maxHarmonic,
                                    double fundamentalHz);

// Samples to little-endian 16-bit bytes, scaled by `gain` and clipped to the 16-bit range.
std::vector<uint8_t> toPcm16(const std::vector<double>& samples, double gain);

// A waveform built from zones whose samples are already made. `rootHz` of each zone is the
// frequency at which it plays at its own speed.
struct Zone {
  KeyBand band;
  std::vector<double> samples;
  double rootHz;
  int loopStart = 0;
};
enum class ZoneLevels {
  kNatural,  // one gain for every zone: bands that lose partials get quieter, as they should
  kEven,     // every zone as loud (RMS) as every other, within the peak
};
// Writes the zones (scaled so that the loudest peaks at `peak`) and the split list naming them.
// Returns the archive's result code (0 on success).
int addWaveform(VfsArchive& archive, const std::string& name, const std::vector<Zone>& zones,
                double peak = 0.8, ZoneLevels levels = ZoneLevels::kNatural);

// A band-limited single-cycle waveform over every key band.
int addCycleWaveform(VfsArchive& archive, const std::string& name, const Spectrum& spectrum,
                     ZoneLevels levels = ZoneLevels::kNatural);

// The split-list text of a waveform.
std::string splitListText(const std::string& name, const std::vector<Zone>& zones);
std::string zoneSampleName(const std::string& waveName, int zoneIndex);

}  // namespace morvo::content
