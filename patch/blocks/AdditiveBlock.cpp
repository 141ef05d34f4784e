/*
 * Keeps an amplitude and a phase per harmonic, with harmonic h meaning h+1 cycles per period. From
 * these it renders single cycles, builds a multisample with one 16-bit table per non-zero
 * harmonic, or fills them by analysing a sampled cycle. load and copyLoaded both replace
 * non-finite values with 0. fingerprint hashes only the harmonics that sound, so identical spectra
 * give identical keys.
 */
#include "patch/blocks/AdditiveBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "patch/Fft.h"

namespace morvo {

namespace {

constexpr float kTwoPi = 6.2831855f;

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

float peakOf(const float* values, int n) {
  float peak = 0.0f;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(values[i]));
  return peak;
}

}  // namespace

// The table is built once, on first use. For each key it holds floor(22050 / key frequency) capped
// at 64, where key 69 is 440 Hz. For example, key 69 gives floor(50.1) = 50, key 60 (261.6 Hz)
// caps at 64, and key 127 (about 12544 Hz) gives 1.
const std::array<uint8_t, 128>& harmonicsPerKey() {
  static const std::array<uint8_t, 128> table = [] {
    std::array<uint8_t, 128> t{};
    for (int k = 0; k < 128; ++k) {
      const double f = 440.0 * std::pow(2.0, (k - 69) / 12.0);
      t[static_cast<std::size_t>(k)] = static_cast<uint8_t>(std::min(64.0, std::floor(22050.0 / f)));
    }
    return t;
  }();
  return table;
}

// The peak is found before anything is written, so source and destination may be the same buffer.
// An all-zero source yields zeros rather than a division by zero.
void normalizePeak(const float* source, float* destination, int n) {
  const float peak = peakOf(source, n);
  for (int i = 0; i < n; ++i) destination[i] = peak > 0.0f ? source[i] / peak : 0.0f;
}

AdditiveBlock::AdditiveBlock(const char* displayName, const char* groupName)
    : PatchBlock(displayName, groupName) {}

// The older size, 192, is three arrays of 16 four-byte values (harmonic numbers, amplitudes and
// phases).
int AdditiveBlock::getSize(int version) const { return version >= 11 ? 512 : 192; }

void AdditiveBlock::save(ChunkWriter& cursor) const {
  putFloats(cursor, amplitudes_.data(), kHarmonics);
  putFloats(cursor, phases_.data(), kHarmonics);
}

void AdditiveBlock::load(ChunkReader& cursor, int version) {
  // Everything is read into locals first, so data that runs out leaves the block's spectrum
  // unchanged.
  std::array<float, kHarmonics> amplitudes{}, phases{};
  if (version >= 11) {
    getFloats(cursor, amplitudes.data(), kHarmonics);
    getFloats(cursor, phases.data(), kHarmonics);
    if (cursor.failed()) return;
  } else {
    int32_t numbers[16];
    float oldAmplitudes[16], oldPhases[16];
    getFloats(cursor, numbers, 16);
    getFloats(cursor, oldAmplitudes, 16);
    getFloats(cursor, oldPhases, 16);
    if (cursor.failed()) return;
    // Harmonic numbers outside 1..63 are skipped, and any harmonic not named by an entry stays at
    // 0. For example, the entry (3, 0.5, 0.25) sets harmonic index 2.
    for (int e = 0; e < 16; ++e) {
      const int32_t n = numbers[e];
      if (n < 1 || n > 63) continue;  // 0 marks an empty entry
      amplitudes[static_cast<std::size_t>(n - 1)] = oldAmplitudes[e];
      phases[static_cast<std::size_t>(n - 1)] = oldPhases[e];
    }
  }
  for (int h = 0; h < kHarmonics; ++h) {
    amplitudes_[static_cast<std::size_t>(h)] = finiteOrZero(amplitudes[static_cast<std::size_t>(h)]);
    phases_[static_cast<std::size_t>(h)] = finiteOrZero(phases[static_cast<std::size_t>(h)]);
  }
}

// Applies the same finite-or-zero rule as load, so a copy matches what save followed by load would
// leave.
void AdditiveBlock::copyLoaded(const AdditiveBlock& other) {
  for (std::size_t h = 0; h < kHarmonics; ++h) {
    amplitudes_[h] = finiteOrZero(other.amplitudes_[h]);
    phases_[h] = finiteOrZero(other.phases_[h]);
  }
}

void AdditiveBlock::setAmplitude(int h, float value) {
  if (h >= 0 && h < kHarmonics) amplitudes_[static_cast<std::size_t>(h)] = value;
}

void AdditiveBlock::setPhase(int h, float value) {
  if (h >= 0 && h < kHarmonics) phases_[static_cast<std::size_t>(h)] = value;
}

void AdditiveBlock::addPartial(float* buffer, int n, int h, float step) const {
  if (h < 0 || h >= kHarmonics || n <= 0) return;
  if (step == 0.0f) step = kTwoPi / static_cast<float>(n);
  const float amplitude = amplitudes_[static_cast<std::size_t>(h)];
  // A step of 0 means one period over n samples, so harmonic h makes h+1 whole turns across the
  // buffer. The stored phase counts in cycles, which is why it is multiplied by 2π.
  const float w = static_cast<float>(h + 1) * step;
  const float theta = phases_[static_cast<std::size_t>(h)] * kTwoPi;
  float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float k = static_cast<float>(2.0 * std::sin(static_cast<double>(w) / 2.0));
  // A rotation without a sine per sample, pulled back to unit length every step.
  for (int i = 0; i < n; ++i) {
    buffer[i] += s * amplitude;
    const float c1 = c + k * s;
    const float s1 = s - k * c1;
    // Here g is close to 1/|(c1, s1)| when that length is near 1. Multiplying by it stops the
    // rotation's amplitude from drifting over many samples.
    const float g = 1.5f - 0.5f * (c1 * c1 + s1 * s1);
    c = c1 * g;
    s = s1 * g;
  }
}

void AdditiveBlock::renderCycle(float* buffer, int n, int harmonics) const {
  if (n <= 0) return;
  std::fill_n(buffer, n, 0.0f);
  const int count = std::clamp(harmonics, 0, kHarmonics);
  const float step = kTwoPi / static_cast<float>(n);
  for (int h = 0; h < count; ++h)
    if (amplitudes_[static_cast<std::size_t>(h)] != 0.0f) addPartial(buffer, n, h, step);
  const float peak = peakOf(buffer, n);
  if (peak > 0.0f) {
    const float scale = 1.0f / peak;
    for (int i = 0; i < n; ++i) buffer[i] *= scale;
  }
}

void AdditiveBlock::buildMultisample(Multisample& ms) const {
  ms.clear();
  const int count = static_cast<int>(
      std::count_if(amplitudes_.begin(), amplitudes_.end(), [](float a) { return a != 0.0f; }));
  if (count == 0) return;
  auto zones = std::make_unique<SampleZone[]>(static_cast<std::size_t>(count));
  std::vector<float> work(kTableFrames, 0.0f);
  const std::array<uint8_t, 128>& allowance = harmonicsPerKey();
  // Keys are assigned from 127 downward. After each harmonic, every key still unassigned whose
  // allowance is at most h+1 gets the current zone. High keys, which allow few harmonics, thus map
  // to early zones holding fewer partials. For example, key 127 (allowance 1) maps to zone 0.
  int key = 127;
  int zone = -1;
  for (int h = 0; h < kHarmonics; ++h) {
    if (amplitudes_[static_cast<std::size_t>(h)] != 0.0f) {
      ++zone;
      // The buffer accumulates: zone j holds every non-zero harmonic up to the j-th.
      addPartial(work.data(), kTableFrames, h, 0.0015339808f);
      const float peak = peakOf(work.data(), kTableFrames);
      // Each zone is scaled to its own peak, so each table spans the full 16-bit range. Non-finite
      // values become 0.
      const float factor = peak > 0.0f ? 32767.5f / peak : 0.0f;
      std::unique_ptr<int16_t[]> table = SampleZone::allocate(kTableFrames);
      if (!table) {  // out of memory: no wave rather than a write through null
        ms.clear();
        return;
      }
      for (int i = 0; i < kTableFrames; ++i) {
        const float v = factor * work[static_cast<std::size_t>(i)];
        table[i] = std::isfinite(v) ? static_cast<int16_t>(std::clamp(v, -32767.0f, 32767.0f)) : 0;
      }
      zones[static_cast<std::size_t>(zone)].set(kTableFrames, 0, 10.7666015625f, std::move(table));
    }
    if (zone >= 0) {
      while (key >= 0 && allowance[static_cast<std::size_t>(key)] <= h + 1) {
        ms.keymap[static_cast<std::size_t>(key)] = static_cast<uint8_t>(zone);
        --key;
      }
    }
  }
  ms.setZones(count, std::move(zones));
}

// FNV-1a over the bytes of each sounding harmonic's index, amplitude and phase.
uint64_t AdditiveBlock::fingerprint() const {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](uint32_t word) {
    for (int b = 0; b < 4; ++b) {
      hash ^= (word >> (8 * b)) & 0xFFu;
      hash *= 1099511628211ull;
    }
  };
  for (int h = 0; h < kHarmonics; ++h) {
    const float amplitude = amplitudes_[static_cast<std::size_t>(h)];
    if (amplitude == 0.0f) continue;  // a silent harmonic's phase is never read
    mix(static_cast<uint32_t>(h));
    mix(std::bit_cast<uint32_t>(amplitude));
    mix(std::bit_cast<uint32_t>(phases_[static_cast<std::size_t>(h)]));
  }
  return hash;
}

void AdditiveBlock::analyzeSample(const int16_t* samples, int length) {
  if (!samples || length < 2) return;
  std::vector<float> input(kTableFrames), re(kTableFrames), im(kTableFrames);
  // The input cycle is resampled to kTableFrames points by linear interpolation. For example, when
  // length is half of kTableFrames the step is 0.5, and every other point lies midway between two
  // samples.
  const double step = static_cast<double>(length) / kTableFrames;
  const double scale = 0.000030518044f;  // 1 / 32767.5
  double p = 0.0;
  for (int i = 0; i < kTableFrames; ++i) {
    const int j = std::min(static_cast<int>(std::floor(p)), length - 1);
    // Past the last sample the cycle continues with its first.
    const double next = j + 1 < length ? samples[j + 1] : samples[0];
    const double value = samples[j] + (p - j) * (next - samples[j]);
    input[static_cast<std::size_t>(i)] = static_cast<float>(value * scale);
    p += step;
  }
  Fft fft;
  fft.setSize(kTableFrames).transform(input.data(), nullptr, re.data(), im.data());
  float largest = 0.0f;
  for (int h = 0; h < kHarmonics; ++h) {
    // FFT bin h+1 holds harmonic index h, and bin 0 (the offset) is skipped. The phase is
    // converted from radians to cycles and offset by half a cycle. The amplitudes are then scaled
    // so that the largest becomes 1.
    const double r = re[static_cast<std::size_t>(h + 1)];
    const double m = im[static_cast<std::size_t>(h + 1)];
    amplitudes_[static_cast<std::size_t>(h)] = static_cast<float>(std::sqrt(r * r + m * m));
    phases_[static_cast<std::size_t>(h)] = static_cast<float>(0.5 - std::atan2(r, m) * 0.15915493866300567);
    largest = std::max(largest, amplitudes_[static_cast<std::size_t>(h)]);
  }
  for (float& a : amplitudes_) a = largest > 0.0f ? a / largest : 0.0f;
}

}  // namespace morvo
