/*
 * Builds band-limited single-cycle waveforms and writes them into an archive. addCycleWaveform
 * walks keyBands, picks a harmonic count per band from kBandLimitHz and the band's top key, and
 * synthesizes one cycle at the band's centre note through synthesizeCycle and sumPartials.
 * addWaveform then measures each zone's peak and RMS, chooses gains, converts the zones with
 * toPcm16 and adds each zone sample before the split list naming them. zoneSampleName is shared by
 * both writers, so sample entries and split-list lines always name the same samples.
 */
#include "content/WaveSynthesis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "platform/os/CLocale.h"

namespace morvo::content {

const std::vector<KeyBand>& keyBands() {
  static const std::vector<KeyBand> bands = [] {
    std::vector<KeyBand> b;
    // Bands start at 0, 3, …, 126, and min caps the last one at 127, giving 43 bands with the
    // final one {126, 127}.
    for (int low = 0; low < 128; low += 3) b.push_back({low, std::min(low + 2, 127)});
    return b;
  }();
  return bands;
}

const std::vector<KeyBand>& octaveBands() {
  static const std::vector<KeyBand> bands = {{0, 23},  {24, 35}, {36, 47},  {48, 59},  {60, 71},
                                             {72, 83}, {84, 95}, {96, 107}, {108, 127}};
  return bands;
}

// Equal temperament around key 69: key 69 gives 440 Hz, key 81 gives 880 Hz.
double noteFrequency(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

namespace {

// In place, with e^{+i...}: the sum over k of a[k] e^{2 pi i k n / N} for every n.
void inverseFft(std::vector<std::complex<double>>& a) {
  // The bit-reversal permutation only works when n is a power of two, which sumPartials checks
  // before calling.
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Butterflies with a positive angle and no division by n, so the result is the plain sum that
  // sumPartials needs.
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2.0 * std::numbers::pi / static_cast<double>(len);
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
}

}  // namespace

std::vector<double> sumPartials(const std::vector<IndexedPartial>& partials, int frames) {
  std::vector<double> out(static_cast<size_t>(frames), 0.0);
  // A power of two, such as 8192, has one set bit, so frames & (frames - 1) is zero only then;
  // other lengths take the slower table path below.
  if (frames > 0 && (frames & (frames - 1)) == 0) {
    // s sin(x) + c cos(x) is the real part of (c - i s) e^{ix}.
    std::vector<std::complex<double>> spectrum(static_cast<size_t>(frames));
    // Only bins 1 to frames/2 - 1 are filled, so this path leaves out partials at zero, at half
    // the frame count or above it.
    for (const IndexedPartial& p : partials)
      if (p.cycles > 0 && p.cycles < frames / 2)
        spectrum[static_cast<size_t>(p.cycles)] += std::complex<double>(p.cosine, -p.sine);
    inverseFft(spectrum);
    for (size_t n = 0; n < out.size(); ++n) out[n] = spectrum[n].real();
    return out;
  }
  // One sine period serves both terms: the cosine is read a quarter period ahead, and cycles * n
  // modulo frames keeps the index inside the table.
  std::vector<double> table(static_cast<size_t>(frames));
  for (int n = 0; n < frames; ++n)
    table[static_cast<size_t>(n)] = std::sin(2.0 * std::numbers::pi * n / frames);
  const int64_t quarter = frames / 4;
  for (const IndexedPartial& p : partials) {
    if (p.cycles <= 0 || (p.sine == 0.0 && p.cosine == 0.0)) continue;
    for (int n = 0; n < frames; ++n) {
      const int64_t index = (static_cast<int64_t>(p.cycles) * n) % frames;
      out[static_cast<size_t>(n)] += p.sine * table[static_cast<size_t>(index)] +
                                     p.cosine * table[static_cast<size_t>((index + quarter) % frames)];
    }
  }
  return out;
}

std::vector<double> synthesizeCycle(const Spectrum& spectrum, int frames, int maxHarmonic,
                                    double fundamentalHz) {
  std::vector<IndexedPartial> partials;
  // Every harmonic is evaluated at the same fundamental, so a spectrum can shape its partials by
  // the band's pitch.
  for (int h = 1; h <= maxHarmonic; ++h) {
    const Partial p = spectrum(h, fundamentalHz);
    partials.push_back({h, p.sine, p.cosine});
  }
  return sumPartials(partials, frames);
}

std::vector<uint8_t> toPcm16(const std::vector<double>& samples, double gain) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // The value is rounded and clipped before the cast; two's complement then gives the bytes low
    // first, so -1 becomes FF FF.
    const double v = std::clamp(std::round(samples[i] * gain), -32768.0, 32767.0);
    const auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
    bytes[2 * i] = static_cast<uint8_t>(s & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
  }
  return bytes;
}

std::string zoneSampleName(const std::string& waveName, int zoneIndex) {
  char suffix[16];
  // For example, zone 3 of "Saw" is named "Saw #3".
  cformat(suffix, sizeof suffix, " #%d", zoneIndex);
  return waveName + suffix;
}

std::string splitListText(const std::string& name, const std::vector<Zone>& zones) {
  std::string text = name + "\n";
  for (size_t i = 0; i < zones.size(); ++i) {
    char line[512];
    // With a 44100 / 8192 Hz root, band 0-2 of "Saw" gives "0-2|Saw #0|5.383056641Hz|0|0".
    cformat(line, sizeof line, "%d-%d|%s|%.9fHz|0|%d\n", zones[i].band.low, zones[i].band.high,
            zoneSampleName(name, static_cast<int>(i)).c_str(), zones[i].rootHz, zones[i].loopStart);
    text += line;
  }
  return text;
}

int addWaveform(VfsArchive& archive, const std::string& name, const std::vector<Zone>& zones, double peak,
                ZoneLevels levels) {
  std::vector<double> peaks, rms;
  for (const Zone& z : zones) {
    double p = 0.0, sum = 0.0;
    for (double v : z.samples) {
      p = std::max(p, std::fabs(v));
      sum += v * v;
    }
    peaks.push_back(p);
    rms.push_back(z.samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(z.samples.size())));
  }
  // With peak 0.8, full is about 26214 in 16-bit units.
  const double full = peak * 32767.0;
  std::vector<double> gains(zones.size(), 0.0);
  if (levels == ZoneLevels::kEven) {
    // The loudest level every zone reaches without passing the peak.
    double target = 1e300;
    // full * rms / peak is the RMS a zone would have with its peak at full; the smallest of these
    // is a level every zone can reach, and zones with a zero peak are skipped.
    for (size_t i = 0; i < zones.size(); ++i)
      if (peaks[i] > 0.0) target = std::min(target, full * rms[i] / peaks[i]);
    for (size_t i = 0; i < zones.size(); ++i) gains[i] = rms[i] > 0.0 ? target / rms[i] : 0.0;
  } else {
    // kNatural: one gain for every zone, set by the loudest peak of all of them.
    const double loudest = peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end());
    for (double& g : gains) g = loudest > 0.0 ? full / loudest : 0.0;
  }
  for (size_t i = 0; i < zones.size(); ++i) {
    const std::vector<uint8_t> pcm = toPcm16(zones[i].samples, gains[i]);
    const int result =
        archive.addEntry(zoneSampleName(name, static_cast<int>(i)), pcm.data(), pcm.size(), 1, false);
    // Stops at the first failing entry, before the split list is written.
    if (result != kWaveOk) return result;
  }
  const std::string text = splitListText(name, zones);
  return archive.addEntry(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1, true);
}

int addCycleWaveform(VfsArchive& archive, const std::string& name, const Spectrum& spectrum,
                     ZoneLevels levels) {
  std::vector<Zone> zones;
  for (const KeyBand& band : keyBands()) {
    // Band 69..71: its top key sounds at about 493.9 Hz, giving 40 harmonics; the cycle is built
    // at key 70, about 466.2 Hz. The lowest band allows about 2179 harmonics.
    const double top = noteFrequency(band.high);
    const double centre = noteFrequency((band.low + band.high + 1) / 2);
    const int harmonics = std::clamp(static_cast<int>(kBandLimitHz / top), 1, kCycleFrames / 2 - 1);
    zones.push_back(
        {band, synthesizeCycle(spectrum, kCycleFrames, harmonics, centre), kSampleRate / kCycleFrames, 0});
  }
  return addWaveform(archive, name, zones, 0.8, levels);
}

}  // namespace morvo::content
