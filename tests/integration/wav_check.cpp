// Checks a rendered WAV (32-bit float, as morvo_host writes it): audible, finite, below full
// scale, and with --pitch HZ that its partials sit on HZ rather than a quarter tone or a
// semitone to either side. Prints what it measured; exit status 0 when every check passes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

// p[3] is widened before the 24-bit shift so a top byte of 0x80 or more does not overflow a signed
// int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Walks the RIFF chunks from byte 12, reading format, channels, rate and bits from "fmt " and
// returning at the first "data" chunk, which must be 32-bit float (format 3).
bool readWav(const char* path, std::vector<float>& mono, double& rate, int& channels) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return false;
  int bits = 0, format = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = le32(&b[at + 4]);
    const size_t body = at + 8;
    // A chunk whose declared size runs past the end of the file rejects it rather than reading
    // beyond.
    if (body + size > b.size()) return false;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      format = b[body] | b[body + 1] << 8;
      channels = b[body + 2] | b[body + 3] << 8;
      rate = le32(&b[body + 4]);
      bits = b[body + 14] | b[body + 15] << 8;
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      // A data chunk before any fmt chunk still has format 0 here and is refused.
      if (format != 3 || bits != 32 || channels < 1) return false;
      // For example 4800 data bytes in stereo give 600 frames; a partial frame at the end is
      // dropped.
      const size_t frames = size / 4 / static_cast<size_t>(channels);
      mono.assign(frames, 0.0f);
      for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
          float v;
          std::memcpy(&v, &b[body + (f * static_cast<size_t>(channels) + static_cast<size_t>(c)) * 4], 4);
          // Each frame keeps its channel of largest magnitude; once a NaN is stored, comparisons
          // with it are false, so it stays.
          if (!std::isfinite(v) || std::fabs(v) > std::fabs(mono[f])) mono[f] = v;  // keeps NaN and peaks
        }
      return true;
    }
    // Chunks are padded to even length, so an odd size skips one pad byte.
    at = body + size + (size & 1);
  }
  return false;
}

// Power at frequency f over the samples (Hann window).
double goertzel(const std::vector<float>& x, size_t from, size_t to, double f, double rate) {
  // w is the frequency in radians per sample; the recurrence s = x + 2cos(w)·s1 − s2 leaves the
  // power in s1² + s2² − k·s1·s2.
  const double w = 2.0 * std::numbers::pi * f / rate;
  const double k = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  const double n = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    // The Hann taper cuts leakage from nearby frequencies into the measured bin.
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / n);
    const double s = x[i] * hann + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Sums the power at the first six harmonics below Nyquist; at 48000 Hz a 5000 Hz fundamental gets
// four, since 25000 exceeds 24000.
double comb(const std::vector<float>& x, size_t from, size_t to, double f, double rate) {
  double sum = 0;
  for (int h = 1; h <= 6 && h * f < rate / 2; ++h) sum += goertzel(x, from, to, h * f, rate);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--pitch") == 0)) {
    std::fprintf(stderr, "usage: wav_check FILE.wav [--pitch HZ]\n");
    return 2;
  }
  std::vector<float> x;
  double rate = 0;
  int channels = 0;
  if (!readWav(argv[1], x, rate, channels) || x.empty() || rate <= 0) {
    std::printf("%s: not a 32-bit float WAV\n", argv[1]);
    return 1;
  }
  bool finite = true;
  double peak = 0, energy = 0;
  for (float v : x) {
    if (!std::isfinite(v)) {
      finite = false;
      continue;
    }
    peak = std::fmax(peak, std::fabs(v));
    energy += static_cast<double>(v) * v;
  }
  const double rms = std::sqrt(energy / static_cast<double>(x.size()));
  std::printf("peak %.4f rms %.5f finite %s", peak, rms, finite ? "yes" : "no");
  // The file must be finite, below 0.99 peak, and above both a peak and an RMS floor so silence
  // fails.
  bool ok = finite && peak < 0.99 && rms > 2e-4 && peak > 2e-3;
  if (argc == 4) {
    const double f0 = std::atof(argv[3]);
    // A stretch after the attack, where every program has settled on its pitch.
    const size_t from = static_cast<size_t>(0.1 * rate);
    // The window is clipped to the file; a file under 0.1 s gives from ≥ to, an energy of 0 and a
    // failing ratio.
    const size_t to = std::min(x.size(), static_cast<size_t>(0.6 * rate));
    const double at = from < to ? comb(x, from, to, f0, rate) : 0;
    double beside = 0;
    // 50 cents is a factor of exp2(50/1200), about 1.029.
    for (double cents : {-100.0, -50.0, 50.0, 100.0})
      beside = std::fmax(beside, comb(x, from, to, f0 * std::exp2(cents / 1200.0), rate));
    // No energy off pitch but some on it counts as a huge ratio; none on either counts as 0 and
    // fails.
    const double ratio = beside > 0 ? at / beside : (at > 0 ? 1e9 : 0);
    std::printf(" pitch %.1f Hz: %.1f times the energy a quarter tone or semitone off", f0, ratio);
    ok = ok && ratio > 2.0;
  }
  std::printf(" -> %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
