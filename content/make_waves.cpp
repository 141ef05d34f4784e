// Writes the factory wavetable archives into the folder given: single cycles, additive
// organs and formants, a noise loop and detuned ensembles, plus an empty "External" folder
// for the user's own split lists.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "content/WaveSynthesis.h"
#include "engine/waves/WavetableArchive.h"

namespace fs = std::filesystem;
using namespace morvo;
using namespace morvo::content;

namespace {

Partial sine(int h, double) { return h == 1 ? Partial{1.0, 0.0} : Partial{}; }
Partial saw(int h, double) { return {1.0 / h, 0.0}; }
Partial square(int h, double) { return h % 2 ? Partial{1.0 / h, 0.0} : Partial{}; }
Partial triangle(int h, double) {
  if (h % 2 == 0) return {};
  return {((h / 2) % 2 ? -1.0 : 1.0) / (static_cast<double>(h) * h), 0.0};
}
Spectrum pulse(double width) {
  return [width](int h, double) { return Partial{0.0, std::sin(std::numbers::pi * h * width) / h}; };
}
Spectrum drawbars(std::vector<std::pair<int, double>> bars) {
  return [bars](int h, double) {
    for (const auto& [harmonic, level] : bars)
      if (harmonic == h) return Partial{level, 0.0};
    return Partial{};
  };
}
struct Formant {
  double hz, bandwidth, gain;
};
// A buzz source shaped by fixed resonances, evaluated at each band's own pitch. Each resonance
// falls off beside its peak as a tuned circuit does, so high notes, whose partials all lie
// beside the formants, keep a voice of their own. The partials' phases spread quadratically
// (the same for every band, so bands cross-fade cleanly): a buzz in phase is one spike a
// cycle, and scaled to the peak it would leave the rest of the wave near the 16-bit floor.
Spectrum vowel(std::vector<Formant> formants) {
  return [formants](int h, double fundamentalHz) {
    const double f = h * fundamentalHz;
    double g = 0.02;
    for (const Formant& k : formants) g += k.gain / std::sqrt(1.0 + std::pow((f - k.hz) / k.bandwidth, 2.0));
    const double a = g / std::sqrt(static_cast<double>(h));
    const double phase = std::numbers::pi * h * h / 64.0;
    return Partial{a * std::cos(phase), a * std::sin(phase)};
  };
}

// Detuned copies of a spectrum over a long loop: each voice completes a whole number of cycles
// in the loop, so it loops without a seam.
int addEnsemble(VfsArchive& archive, const std::string& name, const Spectrum& spectrum) {
  constexpr int kFrames = 32768;
  const int cycles[] = {128, 127, 129};
  std::vector<Zone> zones;
  for (const KeyBand& band : octaveBands()) {
    const double top = noteFrequency(band.high) * 129.0 / 128.0;
    const int harmonics = std::max(1, static_cast<int>(kBandLimitHz / top));
    std::vector<IndexedPartial> partials;
    for (int c : cycles)
      for (int h = 1; h <= harmonics && h * c < kFrames / 2; ++h) {
        const Partial p = spectrum(h, noteFrequency((band.low + band.high + 1) / 2));
        partials.push_back({h * c, p.sine, p.cosine});
      }
    zones.push_back({band, sumPartials(partials, kFrames), 128.0 * kSampleRate / kFrames, 0});
  }
  return addWaveform(archive, name, zones);
}

int addNoise(VfsArchive& archive, const std::string& name) {
  std::vector<double> samples(65536);
  uint32_t state = 0x2545F491u;
  for (double& v : samples) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
  }
  return addWaveform(archive, name, {{{0, 127}, samples, noteFrequency(60), 0}}, 0.6);
}

bool report(int result, const std::string& what) {
  if (result == kWaveOk) return true;
  std::fprintf(stderr, "morvo_make_waves: %s: %s\n", what.c_str(), vfsErrorText(result));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvo_make_waves OUTPUT_FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code ec;
  fs::create_directories(folder / "External", ec);
  if (ec) {
    std::fprintf(stderr, "morvo_make_waves: cannot create %s\n", folder.string().c_str());
    return 1;
  }
  struct Item {
    const char* name;
    int (*add)(VfsArchive&, const std::string&, const Spectrum&);
    Spectrum spectrum;
  };
  const auto cycle = [](VfsArchive& a, const std::string& n, const Spectrum& s) {
    return addCycleWaveform(a, n, s);
  };
  // A vowel keeps its loudness up the keyboard, as a voice would.
  const auto voice = [](VfsArchive& a, const std::string& n, const Spectrum& s) {
    return addCycleWaveform(a, n, s, ZoneLevels::kEven);
  };
  const auto ensemble = [](VfsArchive& a, const std::string& n, const Spectrum& s) {
    return addEnsemble(a, n, s);
  };
  const auto noise = [](VfsArchive& a, const std::string& n, const Spectrum&) { return addNoise(a, n); };
  const std::vector<std::pair<const char*, std::vector<Item>>> archives = {
      {"Basic.vfs",
       {{"Single Cycle\\Sine", cycle, sine},
        {"Single Cycle\\Saw", cycle, saw},
        {"Single Cycle\\Square", cycle, square},
        {"Single Cycle\\Triangle", cycle, triangle},
        {"Single Cycle\\Pulse 10%", cycle, pulse(0.10)},
        {"Single Cycle\\Pulse 25%", cycle, pulse(0.25)},
        {"Single Cycle\\Pulse 40%", cycle, pulse(0.40)}}},
      {"Additive.vfs",
       {{"Additive\\Organ 1", cycle, drawbars({{1, 1.0}, {2, 0.8}, {3, 0.6}, {4, 0.5}, {6, 0.3}, {8, 0.25}})},
        {"Additive\\Organ 2", cycle,
         drawbars({{1, 1.0}, {2, 1.0}, {3, 0.9}, {4, 0.8}, {5, 0.5}, {6, 0.7}, {8, 0.8}})},
        {"Additive\\Flute", cycle, drawbars({{1, 1.0}, {2, 0.25}, {3, 0.12}, {4, 0.05}})},
        {"Additive\\Formant A", voice, vowel({{800, 90, 1.0}, {1150, 100, 0.5}, {2900, 150, 0.15}})},
        {"Additive\\Formant O", voice, vowel({{450, 70, 1.0}, {800, 90, 0.4}, {2830, 150, 0.08}})},
        {"Additive\\Formant E", voice, vowel({{400, 70, 1.0}, {2000, 120, 0.35}, {2600, 150, 0.2}})}}},
      {"Textures.vfs",
       {{"Noise\\White Noise", noise, {}},
        {"Multisample\\Saw Ensemble", ensemble, saw},
        {"Multisample\\Square Ensemble", ensemble, square}}},
  };
  for (const auto& [file, items] : archives) {
    const fs::path path = folder / file;
    fs::remove(path, ec);
    VfsArchive archive;
    if (!report(archive.mount(path.string(), VfsArchive::kCreate), path.string())) return 1;
    for (const Item& item : items)
      if (!report(item.add(archive, item.name, item.spectrum), item.name)) return 1;
  }
  return 0;
}
